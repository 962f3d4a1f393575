/*
 * Shows staff the pairing and the state of two links, the broker's and the platform's, and carries
 * out the unpairing. The broker line is re-read once a second because it contains running times,
 * while the platform line follows a signal. The alert's button starts the static coroutine
 * _disconnect(), which asks for consent, stops the broker listener, empties the stores and only
 * then opens the connect dialog. Services are looked up in the locator when they are needed; those
 * tested with isRegistered() may be absent, and their part is then skipped or hidden.
 */
#include "views/service/dialog_status.h"

#include "app/app_translates.h"
#include "app/services/service_app_context.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_navigator.h"
#include "support/utils/utils_async.h"
#include "views/order/order_style.h"
#include "views/order/widget_order_text.h"
#include "views/service/dialog_connect.h"
#include "views/service/service_dialog_style.h"
#include "views/service/staff_guard.h"
#include "views/widgets/widget_alert.h"
#include "views/widgets/widget_design_text.h"
#include "views/widgets/widget_general_dialog.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The confirming button's result. _disconnect() compares both the type and the text of the answer
// with it, so it has to stay a QString.
const QString kConfirmed = u"true"_s;

// True only when a navigator is registered and has a layer to put dialogs on. _disconnect() asks
// twice, before opening the confirmation and again after the wait, because the window can go away
// in between.
bool isNavigatorMounted()
{
    ServiceLocator &locator = ServiceLocator::instance();
    return locator.isRegistered<ToolsNavigator>() && locator.get<ToolsNavigator>().layer();
}

// Empty while nothing is paired. _disconnect() has to read it before the stores are cleared, as
// the name comes from the held payload.
QString restaurantName()
{
    const std::optional<RootPayload> &payload = di<ServicePayloads>().getData();
    return payload ? payload->payload.terminalInfo.restaurant.name : QString();
}

} // namespace

DialogStatus::DialogStatus(const std::optional<RootPayload> &payload, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"DialogStatus"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The tap handler captures nothing: the coroutine is static and runs detached, so it can go on
    // after this dialog has been closed by the idle or payment guard.
    m_alert = new WidgetAlert(AppTranslatesText::toString(AppTranslates::connectSuccessTitle),
                              {.message = message(payload),
                               .buttonText = AppTranslatesText::toString(AppTranslates::connectSuccessAction),
                               .onButtonTap = [] { runDetached(_disconnect()); }},
                              this);
    layout->addWidget(m_alert);
    m_link = new WidgetOrderText(this);
    m_link->setObjectName(u"DialogStatus_link"_s);
    m_link->setMaxLines(0);
    m_link->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_link->setContentsMargins(16, 0, 16, 16);
    layout->addWidget(m_link);
    m_linkTimer = new QTimer(this);
    m_linkTimer->setObjectName(u"DialogStatus_linkTimer"_s);
    m_linkTimer->setInterval(1000);
    connect(m_linkTimer, &QTimer::timeout, this, &DialogStatus::updateLink);
    m_linkTimer->start();
    // The timer first fires after a full second, so this call fills the line at once.
    updateLink();
    // The platform's side (token, connect, subscription), apart from the
    // broker: shown while the connection sequence cannot get through.
    // Wrapped like the other staff texts: a long line breaks inside the
    // dialog instead of stretching it or running off its edge.
    auto *platform = new WidgetDesignText(u"DialogStatus_platformLink"_s, WidgetDesignText::LineHeight::Uncut, this);
    auto *platformRow = new QHBoxLayout;
    platformRow->setContentsMargins(16, 0, 16, 16);
    platformRow->addWidget(platform);
    layout->addLayout(platformRow);
    if (ServiceLocator::instance().isRegistered<ServiceTerminals>()) {
        // Sets the text and the visibility together; the line shows only in the failing state. It
        // is run once by hand below, since the signal reports later changes only.
        const auto update = [platform] {
            const ServiceTerminals &terminals = di<ServiceTerminals>();
            platform->set(terminals.linkStatusText(), OrderStyle::modifierStyle(), WidgetGeneralDialog::inkColor());
            platform->setVisible(terminals.linkState() == ServiceTerminals::LinkState::failing);
        };
        update();
        // The label is the connection's context object: Qt drops the connection when the label is
        // destroyed, so the captured pointer is not used after that.
        connect(&di<ServiceTerminals>(), &ServiceTerminals::linkStateChanged, platform, update);
    } else {
        platform->hide();
    }
}

void DialogStatus::updateLink()
{
    const QString text = linkText();
    m_link->set(text, OrderStyle::modifierStyle(), WidgetGeneralDialog::inkColor());
    // The text is empty when no broker service is registered; hiding the line then keeps the
    // layout from reserving room for it.
    m_link->setVisible(!text.isEmpty());
}

// Minutes and seconds are padded to two digits, hours are not and appear only from one hour on. 65
// s gives "01:05"; 3665 s gives 1 hour, 61 % 60 = 1 minute and 5 seconds, so "1:01:05". A negative
// duration counts as zero.
QString DialogStatus::durationText(std::chrono::seconds duration)
{
    const qint64 total = std::max<qint64>(0, duration.count());
    const qint64 hours = total / 3600;
    const QString minutesSeconds =
        u"%1:%2"_s.arg((total / 60) % 60, 2, 10, QChar(u'0')).arg(total % 60, 2, 10, QChar(u'0'));
    return hours > 0 ? QString::number(hours) + u':' + minutesSeconds : minutesSeconds;
}

QString DialogStatus::linkText()
{
    if (!ServiceLocator::instance().isRegistered<ServiceRabbit>())
        return {};
    const ServiceRabbit &rabbit = di<ServiceRabbit>();
    // The clock is read once, so both spans are measured from the same instant. With no recorded
    // loss the time lost is zero. The time lost is cut to whole seconds and the wait is rounded
    // up: 65.9 s lost reads 01:05, 11.2 s to go reads 00:12.
    const auto now = rabbit.now();
    const auto lostAt = rabbit.linkLostAt().value_or(now);
    const auto next = rabbit.nextRetryAt();
    // Rounded up: "in 00:00" would read as a promise already broken.
    return linkText(int(rabbit.linkState()), std::chrono::duration_cast<std::chrono::seconds>(now - lostAt),
                    next ? std::optional(std::chrono::ceil<std::chrono::seconds>(*next - now)) : std::nullopt);
}

// The state travels as an int and is turned back into the enum here, so the header manages without
// the broker service's type. The durations are ignored for listening and unpaired; a value outside
// the three cases would get the reconnecting text.
QString DialogStatus::linkText(int state, std::chrono::seconds lostFor, std::optional<std::chrono::seconds> retryIn)
{
    switch (ServiceRabbit::LinkState(state)) {
    case ServiceRabbit::LinkState::listening:
        return AppTranslatesText::toString(AppTranslates::linkStateListening);
    case ServiceRabbit::LinkState::unpaired:
        return AppTranslatesText::toString(AppTranslates::linkStateUnpaired);
    case ServiceRabbit::LinkState::reconnecting:
        break;
    }
    const QString lost = AppTranslatesText::fill(AppTranslatesText::toString(AppTranslates::linkStateReconnecting),
                                                 {durationText(lostFor)});
    // No retry time means an attempt is running now, which has its own wording without a
    // countdown.
    const QString retry = retryIn
                              ? AppTranslatesText::fill(AppTranslatesText::toString(AppTranslates::linkStateNextRetry),
                                                        {durationText(*retryIn)})
                              : AppTranslatesText::toString(AppTranslates::linkStateRetrying);
    return lost + u'\n' + retry;
}

DialogStatus::~DialogStatus() = default;

void DialogStatus::show()
{
    // The payload is read inside the factory, when the dialog is built. The route is kept because
    // both guards below act on it.
    ToolsNavigatorRoute *route = WidgetGeneralDialog::open(
        [](QWidget *parent) -> QWidget * { return new DialogStatus(di<ServicePayloads>().getData(), parent); },
        u"status"_s, true);
    // Its button unpairs the display: never left on the guest's screen.
    StaffGuard::closeWhenIdle(route);
    StaffGuard::closeOnPayment(route);
}

// The order of the arguments matters: terminal id first, restaurant second. Unpaired, both are
// empty, and trimming removes blanks this leaves at the ends of the text.
QString DialogStatus::message(const std::optional<RootPayload> &payload)
{
    const QString terminalId = payload ? payload->payload.terminalInfo.terminal.id : QString();
    const QString restaurant = payload ? payload->payload.terminalInfo.restaurant.name : QString();
    return AppTranslatesText::fill(AppTranslatesText::toString(AppTranslates::connectSuccessMessage),
                                   {terminalId, restaurant})
        .trimmed();
}

// Unpairs after consent. The order is part of the contract: the listener is stopped and awaited
// before the stores are emptied, the change event is posted once they are empty, so listeners
// redraw from nothing, and the connect dialog comes last.
QCoro::Task<void> DialogStatus::_disconnect()
{
    if (!isNavigatorMounted())
        co_return;
    const QString message =
        AppTranslatesText::fill(AppTranslatesText::toString(AppTranslates::disconnectMessage), {restaurantName()})
            .trimmed();
    auto *alert = new WidgetAlert(AppTranslatesText::toString(AppTranslates::disconnectTitle),
                                  {.message = message,
                                   .buttonText = AppTranslatesText::toString(AppTranslates::disconnectAccept),
                                   .secondaryButtonText = AppTranslatesText::toString(AppTranslates::buttonCancel),
                                   .onButtonTapResult = kConfirmed});
    ToolsNavigatorRoute *route = alert->open();
    // The confirmation needs its own guards, as those set in show() cover only the status dialog's
    // route.
    StaffGuard::closeWhenIdle(route);
    StaffGuard::closeOnPayment(route);
    // Execution is suspended here until the confirmation closes, and the alert is not touched
    // afterwards. The type test that follows is essential: a QVariant holding the bool true also
    // converts to the text "true", so comparing texts alone would take a tap outside for consent.
    const QVariant answer = co_await ToolsNavigator::waitFor(route);
    // A tap outside closes with true (not the text): that is no consent.
    if (answer.typeId() != QMetaType::QString || answer.toString() != kConfirmed || !isNavigatorMounted())
        co_return;

    logI(u"Unpairing from the terminal"_s);
    // The old terminal's queue must not keep a consumer, nor the link pass
    // for live, once nothing is paired.
    if (ServiceLocator::instance().isRegistered<ServiceRabbit>())
        co_await di<ServiceRabbit>().stopListen();
    di<ServicePayloads>().clear();
    di<ServiceTerminals>().clear();
    di<ServiceAppContext>().clear();
    // The last guest's name, points and order go from the screen too, not
    // only from memory: the screens redraw from the now empty context.
    if (ServiceLocator::instance().isRegistered<ToolsEventBus>())
        di<ToolsEventBus>().post(EventAppContextChanged{});
    // Has to come before the connect dialog is opened, so that the new route is not among those
    // being cleared.
    di<ToolsNavigator>().clearBackStack();
    DialogConnect::show(false);
}
