/*
 * Registers the program's support tools, REST clients and services with the service locator.
 * setupDI first waits for setupSupportDI, logger included, and then adds its own entries. Apart
 * from the timer, each entry goes through one helper, so a type is added with a single line.
 */
#include "app/di.h"

#include "app/api/auth_rest_client.h"
#include "app/api/payloads_rest_client.h"
#include "app/api/terminals_rest_client.h"

#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_debug.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/libs/ornelo_core/translate/translate.h"
#include "app/services/service_app_context.h"
#include "app/services/service_assets.h"
#include "app/services/service_auth.h"
#include "app/services/service_device.h"
#include "app/services/service_dish_images.h"
#include "app/services/service_display_scale.h"
#include "app/services/service_health.h"
#include "app/services/service_images.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "support/app/service_locator.h"
#include "support/libs/figma/tools_figma.h"
#include "support/libs/logger/logger.h"
#include "support/libs/translator/translator_service.h"
#include "support/tools/tools_device.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_mapper.h"
#include "support/tools/tools_storage.h"
#include "support/utils/utils_timer.h"

namespace {
// T needs a constructor without arguments, because the creator passes none. A service that depends
// on another has to find it by itself.
template <typename T> void lazy()
{
    ServiceLocator::instance().registerLazySingleton<T>([] { return std::make_shared<T>(); });
}
} // namespace

QCoro::Task<void> setupSupportDI()
{
    lazy<ToolsStorage>();
    lazy<ToolsDevice>();
    lazy<ToolsMapper>();
    lazy<ToolsFigma>();
    lazy<ToolsEventBus>();
    lazy<TranslatorService>();
    // The timer is registered as a factory because it needs a period and a callback, which only
    // the caller knows.
    ServiceLocator::instance().registerFactory<UtilsTimer, std::chrono::milliseconds, UtilsTimer::Callback>(
        std::function<std::shared_ptr<UtilsTimer>(std::chrono::milliseconds, UtilsTimer::Callback)>(
            [](std::chrono::milliseconds period, UtilsTimer::Callback callback) {
                auto timer = std::make_shared<UtilsTimer>(period, std::move(callback));
                // The timer is started before it is handed over, so the caller receives it already
                // running and its period counts from the request.
                timer->start();
                return timer;
            }));
    co_await registerLogger(false);
}

QCoro::Task<void> setupDI()
{
    // Waits until the support tools and the logger are registered, so the entries below are added
    // only after them.
    co_await setupSupportDI();
    lazy<Translate>();
    lazy<ServiceOrneloBuildConfig>();
    lazy<ServiceOrneloBaseUrl>();
    lazy<ServiceOrneloDesign>();
    // A static call, made once both the build configuration and the design service have their
    // entries. Keep it below those two lines.
    ServiceOrneloDesign::installBuildConfigHook();
    lazy<ServiceOrneloDebug>();
    lazy<ServiceAssets>();
    lazy<AuthRestClient>();
    lazy<PayloadsRestClient>();
    lazy<TerminalsRestClient>();
    lazy<ServiceAuth>();
    lazy<ServicePayloads>();
    lazy<ServiceTerminals>();
    lazy<ServiceRabbit>();
    lazy<ServiceAppContext>();
    lazy<ServiceImages>();
    lazy<ServiceDishImages>();
    lazy<ServiceDevice>();
    lazy<ServiceDisplayScale>();
    lazy<ServiceHealth>();
}
