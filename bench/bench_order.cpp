// What a new guest context costs the order column: the context of 30
// positions is stored, WidgetOrder rebuilds in place, lays out and paints a
// whole frame at 1920 x 1080 (offscreen). Prints p50, p99 and the worst of
// many updates; the display has one frame (16 ms) for it.
//
//     QT_QPA_PLATFORM=offscreen bench_order [updates]

#include "bench_support.h"

#include "app/app_resources.h"
#include "app/libs/ornelo_core/models/build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/models/app_context.h"
#include "app/services/service_app_context.h"
#include "app/services/service_display_scale.h"
#include "support/app/service_locator.h"
#include "support/tools/tools_event_bus.h"
#include "views/order/widget_order.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;
using namespace BenchSupport;

namespace {

// Two contexts that differ in every price and name, as consecutive updates of
// a real order do, so no text survives from one update to the next.
AppContext variant(const AppContext &base, int n)
{
    AppContext context = base;
    for (OrderItem &item : context.order->orderItems) {
        item.primary.name += u" "_s + QString::number(n);
        item.primary.price += Decimal(n);
    }
    context.order->discountAmount += Decimal(n);
    context.order->loyalty.orderPointsEarned += n;
    return context;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    initAppResources();
    QApplication app(argc, argv);
    const int updates = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    registerDisplayServices();

    const AppContext base = AppContext::fromJson(QJsonDocument::fromJson(fixture(u"context/order_30.json"_s)).object());
    if (!base.order || base.order->orderItems.size() != 30) {
        std::fprintf(stderr, "the fixture is not an order of 30 positions\n");
        return 1;
    }
    const AppContext contexts[2] = {variant(base, 1), variant(base, 2)};

    // The order layout as the home screen lays it out on a wide window.
    QWidget window;
    window.setFixedSize(1920, 1080);
    auto *columns = new QHBoxLayout(&window);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(new QWidget(&window), 540);
    auto *order = new WidgetOrder(false, &window);
    columns->addWidget(order, 484);
    di<ServiceAppContext>().setContext(contexts[0]);
    window.show();
    QCoreApplication::processEvents();

    std::vector<double> frameMs;
    std::vector<double> rebuildMs;
    std::vector<double> frameCpuMs;
    frameMs.reserve(size_t(updates));
    rebuildMs.reserve(size_t(updates));
    QElapsedTimer clock;
    for (int i = 0; i < updates + 20; ++i) {
        clock.start();
        const double cpuStart = threadCpuMs();
        di<ServiceAppContext>().setContext(contexts[i % 2]);
        order->rebuild();
        const qint64 rebuilt = clock.nsecsElapsed();
        // Layout as the event loop would run it, then the whole frame.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QPixmap frame = window.grab();
        const qint64 painted = clock.nsecsElapsed();
        const double cpu = threadCpuMs() - cpuStart;
        if (frame.isNull()) {
            std::fprintf(stderr, "the frame was not painted\n");
            return 1;
        }
        // The first updates warm the caches of fonts and glyphs.
        if (i >= 20) {
            rebuildMs.push_back(double(rebuilt) / 1e6);
            frameMs.push_back(double(painted) / 1e6);
            frameCpuMs.push_back(cpu);
        }
        // Let the scroll animation and deferred deletions run between updates.
        QCoreApplication::processEvents();
    }

    std::printf("order column, new context of 30 positions, 1920x1080 offscreen, %d updates\n", updates);
    std::printf("  rebuild only:          p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", percentile(rebuildMs, 0.5),
                percentile(rebuildMs, 0.99), percentile(rebuildMs, 1.0));
    std::printf("  rebuild+layout+paint:  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", percentile(frameMs, 0.5),
                percentile(frameMs, 0.99), percentile(frameMs, 1.0));
    std::printf("  the same, CPU time:    p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", percentile(frameCpuMs, 0.5),
                percentile(frameCpuMs, 0.99), percentile(frameCpuMs, 1.0));
    return 0;
}
