/*
 * Keeps one flag, stale, from two inputs. A lost link leads to check(), which measures the outage
 * on the listener's own clock and either sets the flag or arms a single-shot timer that runs
 * check() again. A link that returns stops the timer but leaves a set flag alone;
 * onContextApplied() clears it, and only while the listener is listening.
 */
#include "app/services/link_watch.h"

#include "app/services/service_rabbit.h"
#include "configs/app_settings.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Looked up on each call; null means no listener is registered, which the methods below treat as
// nothing to watch.
ServiceRabbit *listener()
{
    ServiceLocator &locator = ServiceLocator::instance();
    return locator.isRegistered<ServiceRabbit>() ? &locator.get<ServiceRabbit>() : nullptr;
}

} // namespace

LinkWatch::LinkWatch(QObject *parent) : QObject(parent), m_grace(AppSettings::instance().linkLossGraceSeconds())
{
    m_timer = new QTimer(this);
    m_timer->setObjectName(u"LinkWatch_grace"_s);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &LinkWatch::check);
    if (ServiceRabbit *rabbit = listener())
        connect(rabbit, &ServiceRabbit::linkStateChanged, this, &LinkWatch::onLinkStateChanged);
    if (ServiceLocator::instance().isRegistered<ToolsEventBus>())
        m_contextSubscription = di<ToolsEventBus>().subscribe<EventAppContextChanged>(
            this, [this](const EventAppContextChanged &) { onContextApplied(); });
    // Picks up an outage that began before the signal was connected.
    onLinkStateChanged();
}

LinkWatch::~LinkWatch()
{
    m_timer->stop();
    if (m_contextSubscription)
        m_contextSubscription->unsubscribe();
}

void LinkWatch::setGrace(std::chrono::seconds grace)
{
    m_grace = grace;
    check();
}

void LinkWatch::onLinkStateChanged()
{
    ServiceRabbit *rabbit = listener();
    // Stays set after the link returns, so the first context applied then still counts as catching
    // up.
    if (rabbit && !rabbit->isListening())
        m_awaitingFirst = true;
    if (!rabbit || rabbit->isListening()) {
        // Back before the grace period ended: nothing was shown, nothing to undo.
        m_timer->stop();
        return;
    }
    check();
}

void LinkWatch::onContextApplied()
{
    ServiceRabbit *rabbit = listener();
    const bool listening = !rabbit || rabbit->isListening();
    // Must be worked out before the reset below. After an outage the first context gives true and
    // clears m_awaitingFirst, the second gives false; while the link is down every context gives
    // true.
    m_catchUp = !listening || m_awaitingFirst;
    if (listening)
        m_awaitingFirst = false;
    if (m_stale && rabbit && rabbit->isListening())
        _setStale(false);
}

void LinkWatch::check()
{
    ServiceRabbit *rabbit = listener();
    if (!rabbit || rabbit->isListening() || m_stale)
        return;
    const std::optional<std::chrono::steady_clock::time_point> lostAt = rabbit->linkLostAt();
    if (!lostAt)
        return;
    const auto down = rabbit->now() - *lostAt;
    if (down >= m_grace) {
        m_timer->stop();
        _setStale(true);
        return;
    }
    // Rounded up so the timer does not fire just short of the limit: 2.0004 s left becomes 2001
    // ms.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_grace - down);
    m_timer->start(left);
}

void LinkWatch::_setStale(bool stale)
{
    m_stale = stale;
    ServiceRabbit *rabbit = listener();
    if (stale) {
        // Kept for the log line on recovery, which is written when the link is already back.
        m_staleSince = rabbit ? rabbit->linkLostAt() : std::nullopt;
        logI(u"Link to the terminal down for more than %1 s: the order on screen may be out of date"_s.arg(
            m_grace.count()));
    } else {
        const auto down = rabbit && m_staleSince ? rabbit->now() - *m_staleSince : std::chrono::seconds(0);
        logI(u"Fresh context applied after the link to the terminal came back (%1 s after it was lost)"_s.arg(
            std::chrono::duration_cast<std::chrono::seconds>(down).count()));
        m_staleSince.reset();
    }
    Q_EMIT staleChanged(stale);
}
