// The design functions every screen calls on every build (configSwitch and
// textSwitch, target: at most 50 ns a call), and a full design rebuild from
// the shipped build configuration, as start-up and the debug switches run it.
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_display_scale.h"
#include "support/app/app_paths.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

template <typename T>
void lazy()
{
    ServiceLocator::instance().registerLazySingleton<T>([] { return std::make_shared<T>(); });
}

// The registry as start-up leaves it, with the shipped configuration applied
// (classic, dark) and the window scaled.
struct Fixture {
    QTemporaryDir dir;
    Fixture()
    {
        ServiceLocator::instance().reset();
        AppPaths::setDataDir(dir.path());
        Logger::instance().registerLogger(false);
        lazy<ToolsStorage>();
        lazy<ToolsEventBus>();
        lazy<ServiceOrneloBuildConfig>();
        lazy<ServiceOrneloBaseUrl>();
        lazy<ServiceOrneloDesign>();
        lazy<ServiceDisplayScale>();
        QCoro::waitFor(di<ToolsStorage>().init());
        di<ServiceDisplayScale>().init(QSizeF(1920, 1080), 1.0);
        ServiceOrneloDesign::installBuildConfigHook();
        if (!QCoro::waitFor(di<ServiceOrneloBuildConfig>().initFromFile()) || !isDark())
            std::abort();
    }
    ~Fixture()
    {
        ServiceOrneloBuildConfig::setOnConfigApplied({});
        ServiceLocator::instance().reset();
    }
};

void BM_ConfigSwitchColour(benchmark::State &state)
{
    Fixture f;
    for (auto _ : state) {
        QColor fill = configSwitch([](const DesignConfigBasic &c) { return c.colorGeneralFF1E1E; },
                                   [](const DesignConfigClassic &c) { return c.colorGeneralD1B155; },
                                   [](const DesignConfigModern &c) { return c.colorSecondaryFFDC60; });
        benchmark::DoNotOptimize(fill);
    }
}
BENCHMARK(BM_ConfigSwitchColour);

void BM_ConfigSwitchValue(benchmark::State &state)
{
    Fixture f;
    for (auto _ : state) {
        double size = dividerSize();
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_ConfigSwitchValue);

void BM_TextSwitch(benchmark::State &state)
{
    Fixture f;
    for (auto _ : state) {
        TextStyle style = textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleSmall14,
                                     &DesignConfigModern::styleMedium20);
        benchmark::DoNotOptimize(style);
    }
}
BENCHMARK(BM_TextSwitch);

// Logging included: each rebuild writes its "результат" lines, redacted.
void BM_RebuildShippedConfiguration(benchmark::State &state)
{
    Fixture f;
    ServiceOrneloDesign &design = di<ServiceOrneloDesign>();
    for (auto _ : state) {
        bool rebuilt = design.onBuildConfigUpdate();
        benchmark::DoNotOptimize(rebuilt);
        state.PauseTiming();
        Logger::instance().cache().clear(); // keep the cache trim from skewing the figures
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RebuildShippedConfiguration)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
