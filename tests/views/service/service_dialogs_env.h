/*
 * Builds one complete environment for a staff dialog test: settings, services, REST clients
 * pointed at a local server, the shipped build configuration and a window to show dialogs in. A
 * test creates a StaffWindow, feeds it payload or terminal data through pair() and the settings
 * PIN methods, and then looks at the navigator's top route to find what is shown. The order in the
 * constructor matters, as settings and factories must be in place before the first service is
 * looked up. The services are shared through the locator, so the data set here reaches the dialogs
 * without being passed to them.
 */
#pragma once

// The window with the design, the link services and the request framework's
// overlay and alerts, whose token, payload and terminals services are one
// HTTP receiver on loopback: what the staff dialogs run against.

#include "app/api/auth_rest_client.h"
#include "app/api/payloads_rest_client.h"
#include "app/api/terminals_rest_client.h"
#include "app/app_translates.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/models/connect_response.h"
#include "app/models/root_payload.h"
#include "app/services/service_app_context.h"
#include "app/services/service_auth.h"
#include "app/services/service_device.h"
#include "app/services/service_display_scale.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "app/ui/request_ui_widgets.h"
#include "configs/app_settings.h"
#include "support/fixtures.h"
#include "support/http_receiver.h"
#include "support/libs/rest/request_ui.h"
#include "support/tools/tools_storage.h"
#include "support/tools_window.h"
#include "views/widgets/designed/widget_app_button.h"
#include "views/widgets/designed/widget_app_button_secondary.h"
#include "views/widgets/widget_alert.h"
#include "views/widgets/widget_general_dialog.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace ServiceDialogsTest {

// Text that is not a JSON object gives an empty object here, not an error, so a broken fixture
// shows up only later as missing values.
inline QJsonObject fixtureObject(const QString &name)
{
    return QJsonDocument::fromJson(readFixture(QStringLiteral("link/") + name)).object();
}

// Inline variables, so the sources that include this header share one definition instead of
// clashing at link time.
inline const QString kAuthPath = QStringLiteral("/realms/master/protocol/openid-connect/token");
inline const QString kPayloadPath = QStringLiteral("/api/v1/payload/");

// Members are built in this order and destroyed in reverse: the window goes first, then the
// server, then the TestEnv.
struct StaffWindow {
    TestEnv env;
    HttpReceiver server;
    ToolsWindow window;

    StaffWindow()
    {
        // Set before any service is created, so a service that reads them at its start already
        // finds these values.
        AppSettings::instance().set(QStringLiteral("authPassword"), QStringLiteral("svc-Pa55-for-tests"));
        AppSettings::instance().set(QStringLiteral("defaultSettingsPin"), QStringLiteral("6152"));
        // Registering only stores a factory, so the order of these calls is free. The instance is
        // made when di() first asks for it.
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ServiceOrneloBaseUrl>([] { return std::make_shared<ServiceOrneloBaseUrl>(); });
        locator.registerLazySingleton<ServiceOrneloBuildConfig>(
            [] { return std::make_shared<ServiceOrneloBuildConfig>(); });
        locator.registerLazySingleton<ServiceOrneloDesign>([] { return std::make_shared<ServiceOrneloDesign>(); });
        locator.registerLazySingleton<ServiceDisplayScale>([] { return std::make_shared<ServiceDisplayScale>(); });
        locator.registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
        locator.registerLazySingleton<ServiceAuth>([] { return std::make_shared<ServiceAuth>(); });
        locator.registerLazySingleton<ServicePayloads>([] { return std::make_shared<ServicePayloads>(); });
        locator.registerLazySingleton<ServiceTerminals>([] { return std::make_shared<ServiceTerminals>(); });
        locator.registerLazySingleton<ServiceAppContext>([] { return std::make_shared<ServiceAppContext>(); });
        locator.registerLazySingleton<ServiceDevice>([] { return std::make_shared<ServiceDevice>(); });
        locator.registerLazySingleton<ServiceRabbit>([] { return std::make_shared<ServiceRabbit>(); });
        // The factories run after this constructor's locals may be gone, so they capture the
        // address by value. The server is a member and already has its port by now.
        const QString base = server.url().toString();
        locator.registerLazySingleton<AuthRestClient>([base] { return std::make_shared<AuthRestClient>(base); });
        locator.registerLazySingleton<PayloadsRestClient>(
            [base] { return std::make_shared<PayloadsRestClient>(base); });
        locator.registerLazySingleton<TerminalsRestClient>(
            [base] { return std::make_shared<TerminalsRestClient>(base); });
        RequestUi::install(std::make_shared<RequestUiWidgets>());

        // Read from the Qt resources built into the program. Without it there is no design to test
        // against, so the run stops at once instead of failing in each dialog.
        QFile shipped(QStringLiteral(":/assets/build_config.json"));
        if (!shipped.open(QIODevice::ReadOnly))
            qFatal("the shipped build configuration is missing");
        di<ServiceOrneloBuildConfig>().setBuildConfig(
            BuildConfig::fromJson(QJsonDocument::fromJson(shipped.readAll()).object()));
        // No build configuration hook is installed here, so the design service is told of the new
        // configuration by a direct call.
        di<ServiceOrneloDesign>().onBuildConfigUpdate();

        // Waited for before the init() calls below, so those services start with the storage
        // ready.
        QCoro::waitFor(di<ToolsStorage>().init());
        di<ServiceAuth>().init();
        di<ServicePayloads>().init();
        di<ServiceTerminals>().init();
        di<ServiceDevice>().init();
    }

    // The destructor's body runs before the members are destroyed, so both services are disposed
    // of while the server and the window still exist.
    ~StaffWindow()
    {
        di<ServiceTerminals>().onDispose();
        di<ServiceRabbit>().onDispose();
    }

    ToolsNavigator &navigator() { return window.navigator(); }
    // Gives an empty string when no route is open, so a test can compare it without a null check.
    QString topRoute() { return navigator().top() ? navigator().top()->name() : QString(); }
    QStringList routeNames()
    {
        QStringList names;
        for (const ToolsNavigatorRoute *route : navigator().routes())
            names << route->name();
        return names;
    }
    // The top dialog's content when it is a `T`, or a `T` inside it.
    template <class T> T *top()
    {
        // Null at any step gives null: no route, a route that is not a general dialog, or a dialog
        // without content. The content itself is tried first, then its whole subtree. The dialog
        // keeps ownership, so the pointer must not be used once the dialog has closed.
        const ToolsNavigatorRoute *route = navigator().top();
        auto *page = route ? qobject_cast<WidgetGeneralDialog *>(route->content()) : nullptr;
        if (!page || !page->content())
            return nullptr;
        if (auto *content = qobject_cast<T *>(page->content()))
            return content;
        return page->content()->findChild<T *>();
    }
    // A tap on the veil, outside every dialog frame.
    void tapOutside() { window.tapAt(QPoint(4, 4)); }

    void pair()
    {
        // Puts the payload in directly, without a request to the server.
        di<ServicePayloads>().setData(RootPayload::fromJson(fixtureObject(QStringLiteral("root_payload.json"))));
    }
    // A connect answer whose terminal configuration has this settings PIN
    // (none: the configuration gives none).
    void useSettingsPin(const std::optional<QString> &pin)
    {
        // No PIN becomes Undefined and not a JSON null, because null would leave the key in the
        // answer with an empty value.
        useSettingsPinValue(pin ? QJsonValue(*pin) : QJsonValue(QJsonValue::Undefined));
    }
    // The same with any JSON value as the terminal sends it (undefined: the
    // key is left out).
    void useSettingsPinValue(const QJsonValue &pin)
    {
        // QJsonObject hands out nested objects as copies. The change is made on the innermost one
        // and then written back outwards, data into config and config into answer; without those
        // two inserts the PIN would be lost.
        QJsonObject answer = fixtureObject(QStringLiteral("connect_response.json"));
        QJsonObject config = answer.value(QStringLiteral("config")).toObject();
        QJsonObject data = config.value(QStringLiteral("data")).toObject();
        if (pin.isUndefined())
            data.remove(QStringLiteral("settings_pin"));
        else
            data.insert(QStringLiteral("settings_pin"), pin);
        config.insert(QStringLiteral("data"), data);
        answer.insert(QStringLiteral("config"), config);
        di<ServiceTerminals>().setData(ConnectResponse::fromJson(answer));
    }
};

// The alert on top, when the top dialog is one.
inline WidgetAlert *topAlert(StaffWindow &w)
{
    return w.top<WidgetAlert>();
}

// A null alert is accepted and gives null, so the result of topAlert() can be passed straight in.
// The buttons are found by object name, and null also means that the alert has no such button.
inline QWidget *alertButton(WidgetAlert *alert, bool main)
{
    return alert ? alert->findChild<QWidget *>(main ? QStringLiteral("WidgetAlert_button")
                                                    : QStringLiteral("WidgetAlert_secondaryButton"))
                 : nullptr;
}

} // namespace ServiceDialogsTest
