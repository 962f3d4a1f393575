#pragma once

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

class EventBusSubscriberBase;
class QTimer;

// Whether what the guest sees may no longer be the terminal's: the broker
// link has been down for longer than the grace period, and no context has
// been applied since it came back. A link back within the grace period
// leaves nothing behind; once stale, only a context applied while listening
// (the subscribe that follows every reconnect, or a message) makes the
// screen current again. One log line each way.
//
// Reads the listener's link state and clock (ServiceRabbit) and the context
// changes on the event bus; the owner shows the state where it matters.
class LinkWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinkWatch)
public:
    // The grace period comes from the settings (linkLossGraceSeconds).
    explicit LinkWatch(QObject *parent = nullptr);
    ~LinkWatch() override;

    bool isStale() const { return m_stale; }
    // Whether the context applied last only caught up with the terminal:
    // the first one since the listener started or came back (the subscribe
    // answer that follows every reconnect), or one applied while it was
    // down. What it changed happened while nobody was watching, so the
    // screen shows it without marking it as new.
    bool isCatchUp() const { return m_catchUp; }
    std::chrono::seconds grace() const { return m_grace; }
    // Seam for tests and tools; also re-checks at once.
    void setGrace(std::chrono::seconds grace);
    // Fires when the grace period of the current outage may be over; tests
    // drive it by hand with the listener's clock moved on.
    QTimer *graceTimer() const { return m_timer; }

    void onLinkStateChanged();
    void onContextApplied();
    // Turns stale once the grace period has passed without a link.
    void check();

Q_SIGNALS:
    void staleChanged(bool stale);

private:
    void _setStale(bool stale);

    std::chrono::seconds m_grace;
    QTimer *m_timer = nullptr;
    bool m_stale = false;
    bool m_catchUp = false;
    // No context applied since the listener last started listening.
    bool m_awaitingFirst = true;
    std::optional<std::chrono::steady_clock::time_point> m_staleSince;
    std::shared_ptr<EventBusSubscriberBase> m_contextSubscription;
};
