/*
 * Keeps the count and the lock for wrong PINs, and closes staff dialogs that are left idle or
 * overtaken by a payment. The PIN state lives in one registered instance and is measured against a
 * replaceable clock. The two closing helpers are static and attach to a route already opened, so
 * they are called after the dialog is shown; a null route is ignored.
 */
#include "views/service/staff_guard.h"

#include "app/services/service_app_context.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_navigator.h"
#include "views/widgets/widget_general_dialog.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

StaffGuard::StaffGuard() : m_clock([] { return std::chrono::steady_clock::now(); }) {}

StaffGuard &StaffGuard::instance()
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (!locator.isRegistered<StaffGuard>())
        locator.registerLazySingleton<StaffGuard>([] { return std::make_shared<StaffGuard>(); });
    return locator.get<StaffGuard>();
}

// An empty function brings back the steady clock, so now() always has something to call.
void StaffGuard::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); });
}

// The count is not reset when a lock runs out, so one more wrong PIN locks again at once. The
// fifth wrong PIN locks for 30 s, the sixth for 60, then 120, 240 and 480; the next doubling, 960,
// is capped at 900 s.
void StaffGuard::onWrongPin()
{
    ++m_wrongInARow;
    if (m_wrongInARow < kWrongTriesBeforeLock) {
        logW(u"Wrong settings PIN entered (%1 in a row)"_s.arg(m_wrongInARow));
        return;
    }
    // Taken before the doubling, since both the deadline and the log line need the length of this
    // lock.
    const std::chrono::milliseconds lock = m_nextLock;
    m_lockedUntil = now() + lock;
    m_nextLock = std::min(m_nextLock * 2, kMaxLock);
    logW(u"Wrong settings PIN entered (%1 in a row): PIN entry locked for %2 s"_s.arg(m_wrongInARow)
             .arg(std::chrono::duration_cast<std::chrono::seconds>(lock).count()));
}

void StaffGuard::onRightPin()
{
    if (m_wrongInARow > 0)
        logI(u"Settings PIN accepted after %1 wrong in a row"_s.arg(m_wrongInARow));
    m_wrongInARow = 0;
    m_nextLock = kFirstLock;
    m_lockedUntil = {};
}

// Rounding up keeps a last fraction of a millisecond from reading as unlocked. A deadline already
// past, or never set, gives zero.
std::chrono::milliseconds StaffGuard::lockRemaining() const
{
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(m_lockedUntil - now());
    return std::max(rest, std::chrono::milliseconds::zero());
}

void StaffGuard::closeWhenIdle(ToolsNavigatorRoute *route, std::function<bool()> mayClose)
{
    // Content that is not a WidgetGeneralDialog is left without an idle limit.
    auto *page = route ? qobject_cast<WidgetGeneralDialog *>(route->content()) : nullptr;
    if (!page)
        return;
    StaffGuard &guard = instance();
    page->closeWhenIdle(guard.idleTimeout(), guard.clock(), std::move(mayClose));
}

void StaffGuard::closeOnPayment(ToolsNavigatorRoute *route)
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (!route || !locator.isRegistered<ToolsEventBus>())
        return;
    // The handler may find the route gone or already finished, so it tests both before closing.
    QPointer<ToolsNavigatorRoute> guarded(route);
    // Owned by the route: the subscription ends with it.
    locator.get<ToolsEventBus>().subscribe<EventAppContextChanged>(route, [guarded](const EventAppContextChanged &) {
        if (!guarded || guarded->isFinished() || !isPaymentShown())
            return;
        logI(u"Closing the dialog [%1]: the terminal shows the payment prompt"_s.arg(guarded->name()));
        guarded->close();
    });
}

// Without a service or a held context there is no payment to show. An order not marked as opened
// counts only when there are no greeting pictures.
bool StaffGuard::isPaymentShown()
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (!locator.isRegistered<ServiceAppContext>())
        return false;
    const ServiceAppContext &held = locator.get<ServiceAppContext>();
    const std::optional<AppContext> &context = held.payload();
    if (!context)
        return false;
    // As the home screen chooses: the idle pictures win over a closed order.
    if (!context->orderOpened.value_or(false) && !held.getGreetingPromoImages().isEmpty())
        return false;
    return context->isPaymentScreen() || (context->order && context->order->isPayed());
}
