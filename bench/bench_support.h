#pragma once

// What the benchmark programs share: the test fixtures, the display's
// services at 1920 x 1080, percentiles and the process's resident memory.

#include "app/libs/ornelo_core/models/build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_app_context.h"
#include "app/services/service_display_scale.h"
#include "app/services/service_images.h"
#include "support/app/service_locator.h"
#include "support/tools/tools_event_bus.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QSizeF>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

// bench/source_dir.cpp
const char *benchSourceDir();

namespace BenchSupport {

// A file under tests/fixtures/ (GD_SOURCE_DIR overrides the source tree the
// bench was built from). A missing fixture ends the program.
inline QByteArray fixture(const QString &relativePath)
{
    QString root = qEnvironmentVariable("GD_SOURCE_DIR");
    if (root.isEmpty())
        root = QString::fromUtf8(benchSourceDir());
    QFile f(root + QStringLiteral("/tests/fixtures/") + relativePath);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fixture missing: %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
    return f.readAll();
}

// The services the guest screens read, with the shipped build configuration
// and a 1920 x 1080 display.
inline void registerDisplayServices()
{
    ServiceLocator &locator = ServiceLocator::instance();
    locator.registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
    locator.registerLazySingleton<ServiceOrneloBaseUrl>([] { return std::make_shared<ServiceOrneloBaseUrl>(); });
    locator.registerLazySingleton<ServiceOrneloBuildConfig>(
        [] { return std::make_shared<ServiceOrneloBuildConfig>(); });
    locator.registerLazySingleton<ServiceOrneloDesign>([] { return std::make_shared<ServiceOrneloDesign>(); });
    locator.registerLazySingleton<ServiceAppContext>([] { return std::make_shared<ServiceAppContext>(); });
    locator.registerLazySingleton<ServiceDisplayScale>([] { return std::make_shared<ServiceDisplayScale>(); });
    locator.registerLazySingleton<ServiceImages>([] { return std::make_shared<ServiceImages>(); });
    QFile shipped(QStringLiteral(":/assets/build_config.json"));
    if (!shipped.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the shipped build configuration is missing\n");
        std::exit(1);
    }
    di<ServiceOrneloBuildConfig>().setBuildConfig(
        BuildConfig::fromJson(QJsonDocument::fromJson(shipped.readAll()).object()));
    di<ServiceDisplayScale>().init(QSizeF(1920, 1080), 1.0);
}

// The value below which a share `p` (0..1) of the samples lie, rounded to
// the nearest sample.
inline double percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    const auto at = std::min(samples.size() - 1, size_t(p * double(samples.size() - 1) + 0.5));
    return samples[at];
}

// CPU time of this thread: on a shared machine the wall clock also counts
// the time other processes had the core.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Resident memory of this process in kB; -1 when it cannot be read.
inline long residentKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

} // namespace BenchSupport
