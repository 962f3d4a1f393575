#include "views/service/dialog_status.h"

#include "app/app_translates.h"
#include "app/services/service_app_context.h"
#include "app/services/service_payloads.h"
#include "app/services/service_terminals.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_navigator.h"
#include "support/utils/utils_async.h"
#include "views/service/dialog_connect.h"
#include "views/service/staff_guard.h"
#include "views/widgets/widget_alert.h"
#include "views/widgets/widget_general_dialog.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString kConfirmed = u"true"_s;

bool isNavigatorMounted()
{
    ServiceLocator &locator = ServiceLocator::instance();
    return locator.isRegistered<ToolsNavigator>() && locator.get<ToolsNavigator>().layer();
}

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
    m_alert = new WidgetAlert(AppTranslatesText::toString(AppTranslates::connectSuccessTitle),
                              {.message = message(payload),
                               .buttonText = AppTranslatesText::toString(AppTranslates::connectSuccessAction),
                               .onButtonTap = [] { runDetached(_disconnect()); }},
                              this);
    layout->addWidget(m_alert);
}

DialogStatus::~DialogStatus() = default;

void DialogStatus::show()
{
    ToolsNavigatorRoute *route = WidgetGeneralDialog::open(
        [](QWidget *parent) -> QWidget * { return new DialogStatus(di<ServicePayloads>().getData(), parent); },
        u"status"_s, true);
    // Its button unpairs the display: never left on the guest's screen.
    StaffGuard::closeWhenIdle(route);
    StaffGuard::closeOnPayment(route);
}

QString DialogStatus::message(const std::optional<RootPayload> &payload)
{
    const QString terminalId = payload ? payload->payload.terminalInfo.terminal.id : QString();
    const QString restaurant = payload ? payload->payload.terminalInfo.restaurant.name : QString();
    return AppTranslatesText::fill(AppTranslatesText::toString(AppTranslates::connectSuccessMessage),
                                   {terminalId, restaurant})
        .trimmed();
}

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
    StaffGuard::closeWhenIdle(route);
    StaffGuard::closeOnPayment(route);
    const QVariant answer = co_await ToolsNavigator::waitFor(route);
    // A tap outside closes with true (not the text): that is no consent.
    if (answer.typeId() != QMetaType::QString || answer.toString() != kConfirmed || !isNavigatorMounted())
        co_return;

    logI(u"Unpairing from the terminal"_s);
    di<ServicePayloads>().clear();
    di<ServiceTerminals>().clear();
    di<ServiceAppContext>().clear();
    // The last guest's name, points and order go from the screen too, not
    // only from memory: the screens redraw from the now empty context.
    if (ServiceLocator::instance().isRegistered<ToolsEventBus>())
        di<ToolsEventBus>().post(EventAppContextChanged{});
    di<ToolsNavigator>().clearBackStack();
    DialogConnect::show(false);
}
