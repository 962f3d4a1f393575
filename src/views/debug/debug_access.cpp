/*
 * Gates the diagnostic screens behind a staff session. ensureStaff() asks for the PIN unless a
 * session is open, and openSession() then installs an application-wide event filter that keeps
 * m_lastTouch current and starts the idle timer. The timer's check and a change of order on the
 * guest screen both lead to endSession(), which stops the watching and closes the diagnostic
 * routes. Every time stamp comes from StaffGuard's clock, so stamps and limit stay comparable when
 * that clock is replaced.
 */
#include "views/debug/debug_access.h"

#include "app/services/service_app_context.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_navigator.h"
#include "views/service/dialog_settings_pin.h"
#include "views/service/staff_guard.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

DebugAccess::DebugAccess()
{
    m_idleTimer = new QTimer(this);
    m_idleTimer->setObjectName(u"DebugAccess_idleTimer"_s);
    // The limit is polled, so the screens can stay up a few seconds past it: with the last touch
    // at 0:00, isSessionOpen() is false from 5:00, while the closing tick may come at 5:04.
    m_idleTimer->setInterval(std::chrono::seconds(5));
    connect(m_idleTimer, &QTimer::timeout, this, &DebugAccess::checkIdle);
    ServiceLocator &locator = ServiceLocator::instance();
    // Subscribes once, at construction, so the bus has to be registered before the first
    // instance() call for order changes to end a session.
    if (locator.isRegistered<ToolsEventBus>())
        m_contextSubscription = locator.get<ToolsEventBus>().subscribe<EventAppContextChanged>(
            this, [this](const EventAppContextChanged &) { onContextChanged(); });
}

DebugAccess::~DebugAccess()
{
    if (m_contextSubscription)
        m_contextSubscription->unsubscribe();
    // qApp is null once the application object is gone, which can happen before the registry
    // releases this object.
    if (qApp)
        qApp->removeEventFilter(this);
}

DebugAccess &DebugAccess::instance()
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (!locator.isRegistered<DebugAccess>())
        locator.registerLazySingleton<DebugAccess>([] { return std::make_shared<DebugAccess>(); });
    return locator.get<DebugAccess>();
}

bool DebugAccess::isDebugRoute(const QString &routeName)
{
    return routeName == u"ScreenDebug"_s || routeName == u"ScreenDebugData"_s || routeName == u"ScreenLogs"_s;
}

bool DebugAccess::isSessionOpen() const
{
    // The comparison is strict: at exactly kSessionIdle the session counts as closed. m_open alone
    // may still be true until checkIdle() runs, so outside callers need this method.
    return m_open && StaffGuard::instance().now() - m_lastTouch < kSessionIdle;
}

QCoro::Task<bool> DebugAccess::ensureStaff()
{
    // Settles an expired session first, so that m_open can be trusted below.
    checkIdle();
    if (m_open) {
        m_lastTouch = StaffGuard::instance().now();
        co_return true;
    }
    ServiceLocator &locator = ServiceLocator::instance();
    // The event loop keeps running while the PIN dialog is awaited, so a second tap can arrive
    // here; m_asking turns it away instead of stacking another dialog.
    if (m_asking || !locator.isRegistered<ToolsNavigator>())
        co_return false;
    // A PIN dialog already open (from the settings icon) is where the tap leads.
    for (const ToolsNavigatorRoute *route : locator.get<ToolsNavigator>().routes())
        if (route->name() == u"settings_pin"_s)
            co_return false;
    m_asking = true;
    // The object can be destroyed while the coroutine is suspended. The guarded pointer shows
    // that, and no member may be touched after the await until it has been checked.
    QPointer<DebugAccess> self(this);
    const bool accepted = co_await DialogSettingsPin::show();
    if (!self)
        co_return false;
    // Cleared before the result is looked at, so a cancelled dialog does not block the next ask.
    m_asking = false;
    if (!accepted)
        co_return false;
    openSession();
    co_return true;
}

void DebugAccess::openSession()
{
    m_open = true;
    m_lastTouch = StaffGuard::instance().now();
    // Remembers the order the session started with. With no open order this is nullopt, and the
    // first order to appear then ends the session.
    m_orderKey = currentOrderKey();
    qApp->installEventFilter(this);
    m_idleTimer->start();
    logI(u"Staff session for the diagnostic screens opened"_s);
}

void DebugAccess::endSession(const QString &reason)
{
    // Only the log line depends on this. The closing below also runs without a session, so
    // diagnostic screens left open go in either case.
    const bool wasOpen = m_open;
    m_open = false;
    m_idleTimer->stop();
    if (qApp)
        qApp->removeEventFilter(this);
    ServiceLocator &locator = ServiceLocator::instance();
    if (locator.isRegistered<ToolsNavigator>()) {
        // Topmost first, so each close leaves the stack below intact; a
        // screen's own dialogs (the logs' save dialog) close before the
        // screen, never under it.
        const QList<ToolsNavigatorRoute *> routes = locator.get<ToolsNavigator>().routes();
        for (auto it = routes.crbegin(); it != routes.crend(); ++it) {
            ToolsNavigatorRoute *route = *it;
            if (!isDebugRoute(route->name()) || route->isFinished())
                continue;
            if (QWidget *content = route->content())
                for (QDialog *dialog : content->findChildren<QDialog *>())
                    if (dialog->isVisible())
                        dialog->reject();
            route->close();
        }
    }
    if (wasOpen)
        logI(u"Staff session for the diagnostic screens ended: %1"_s.arg(reason));
}

void DebugAccess::checkIdle()
{
    if (m_open && !isSessionOpen())
        endSession(u"no touch for 5 minutes"_s);
}

// Only observes: the base class returns false, so each event still reaches its target. One press
// may pass through for several objects, which just repeats the stamp.
bool DebugAccess::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        if (m_open)
            m_lastTouch = StaffGuard::instance().now();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

std::optional<QString> DebugAccess::currentOrderKey()
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (!locator.isRegistered<ServiceAppContext>())
        return std::nullopt;
    const std::optional<AppContext> &context = locator.get<ServiceAppContext>().payload();
    // An order counts only while orderOpened is present and true; a missing flag reads as not
    // opened.
    if (!context || !context->order || !context->orderOpened.value_or(false))
        return std::nullopt;
    // Both parts identify the order: id "a1" with number 7 gives "a1#7", and the same id with
    // number 8 counts as another order.
    return context->order->id + u'#' + QString::number(context->order->number);
}

void DebugAccess::onContextChanged()
{
    if (!m_open)
        return;
    // No key means no open order, and that keeps the session. m_orderKey is left alone, so "a1#7"
    // closing and reopening changes nothing, while "b2#8" ends the session.
    const std::optional<QString> key = currentOrderKey();
    // Another order on the guest screen: someone new stands in front of it.
    if (key && key != m_orderKey)
        endSession(u"the guest screen shows a new order"_s);
}
