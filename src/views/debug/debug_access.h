#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class EventBusSubscriberBase;
class QTimer;

// The display faces the guest, so its diagnostic screens (the guest's data,
// the logs, the debug screen that can unpair the display) open only for
// staff: the settings PIN first, with the PIN dialog's own rules and
// lock-out. The right PIN opens a staff session, which ends after
// kSessionIdle without a touch or as soon as the guest screen moves on to
// another order; when it ends, the diagnostic screens still open close.
//
// One per process, kept in the registry; the clock is StaffGuard's, which
// tests replace.
class DebugAccess final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DebugAccess)
public:
    static constexpr std::chrono::minutes kSessionIdle{5};

    DebugAccess();
    ~DebugAccess() override;

    static DebugAccess &instance();
    // The routes of the diagnostic screens, closed when the session ends.
    static bool isDebugRoute(const QString &routeName);

    bool isSessionOpen() const;
    // Completes with true when staff may go on: a session is open, or the
    // right PIN was just entered. A second ask while the PIN dialog is
    // already open gives false.
    QCoro::Task<bool> ensureStaff();
    // Ends the session (if any) and closes the diagnostic screens.
    void endSession(const QString &reason);
    // Ends the session when it went idle; the session's timer runs it, tests
    // call it after moving the clock.
    void checkIdle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openSession();
    void onContextChanged();
    static std::optional<QString> currentOrderKey();

    bool m_open = false;
    bool m_asking = false;
    std::chrono::steady_clock::time_point m_lastTouch{};
    std::optional<QString> m_orderKey;
    QTimer *m_idleTimer = nullptr;
    std::shared_ptr<EventBusSubscriberBase> m_contextSubscription;
};
