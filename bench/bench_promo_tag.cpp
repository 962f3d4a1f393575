// What one repaint of a promotion page costs, at the size the bar gives it on
// a 1920 x 1080 display, for a tag of a few letters and for a tag of a
// megabyte as a terminal once sent (read from the message's JSON, as the
// display reads it). The page is repainted on every frame of a slide, so a
// repaint must stay well under a frame.
//
//     QT_QPA_PLATFORM=offscreen bench_promo_tag [--benchmark_filter=...]

#include "bench_support.h"

#include "app/app_resources.h"
#include "app/models/app_context.h"
#include "views/promo/widget_promo.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPixmap>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace BenchSupport;

namespace {

Promotion promotionWithTag(const QString &tag)
{
    const QJsonObject promotion{{u"name"_s, u"Два кофе по цене одного"_s}, {u"tags"_s, QJsonArray{tag, u"хит"_s}}};
    const QJsonObject context{
        {u"order"_s, QJsonObject{{u"loyalty"_s, QJsonObject{{u"promotions"_s, QJsonArray{promotion}}}}}}};
    return AppContext::fromJson(context).order->loyalty.promotions.first();
}

void repaint(benchmark::State &state, const QString &tag)
{
    WidgetPromo page;
    page.resize(500, 500);
    page.setPromotion(promotionWithTag(tag), false);
    QPixmap target(page.size());
    page.render(&target); // the first paint lays the page out
    for (auto _ : state) {
        page.render(&target);
        benchmark::DoNotOptimize(target);
    }
}

void BM_RepaintShortTag(benchmark::State &state)
{
    repaint(state, u"скидка"_s);
}
BENCHMARK(BM_RepaintShortTag)->Unit(benchmark::kMillisecond);

void BM_RepaintMegabyteTag(benchmark::State &state)
{
    repaint(state, QString(1024 * 1024, u'Ж'));
}
BENCHMARK(BM_RepaintMegabyteTag)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    initAppResources();
    registerDisplayServices();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
