// What marking a change costs the order column, at 1920 x 1080 offscreen on
// an order of 30 positions:
//
// - a context that changes one position: the rows are updated in place, the
//   changed one starts its highlight, and the whole frame is laid out and
//   painted (p50, p99, worst; like a full update, it has one 16 ms frame);
// - each frame of the highlight's fade: the highlight's next value and the
//   repaint of its band, which is all the UI thread does per frame while it
//   fades (p50, p99, worst), and, with the real animation running for the
//   whole fade, the UI thread's CPU time per painted frame.
//
//     QT_QPA_PLATFORM=offscreen bench_order_highlight [updates]

#include "bench_support.h"

#include "app/app_resources.h"
#include "app/models/app_context.h"
#include "app/services/service_app_context.h"
#include "views/order/widget_order.h"
#include "views/order/widget_order_item.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QPixmap>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;
using namespace BenchSupport;

namespace {

// Counts the frames the positions' list paints.
class PaintCounter final : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

void report(const char *what, const std::vector<double> &ms)
{
    std::printf("  %-34s p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", what, percentile(ms, 0.5), percentile(ms, 0.99),
                percentile(ms, 1.0));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    initAppResources();
    QApplication app(argc, argv);
    const int updates = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    registerDisplayServices();

    AppContext base = AppContext::fromJson(QJsonDocument::fromJson(fixture(u"context/order_30.json"_s)).object());
    if (!base.order || base.order->orderItems.size() != 30) {
        std::fprintf(stderr, "the fixture is not an order of 30 positions\n");
        return 1;
    }
    if (base.order->id.isEmpty())
        base.order->id = u"4d2c1a30-0000-4000-8000-000000004521"_s;
    // The same order twice, one position apart in quantity: every update is
    // a change the guest is shown.
    AppContext contexts[2] = {base, base};
    const int changed = 17;
    contexts[1].order->orderItems[changed].primary.quantity += Decimal(1);

    QWidget window;
    window.setFixedSize(1920, 1080);
    auto *columns = new QHBoxLayout(&window);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(new QWidget(&window), 540);
    auto *order = new WidgetOrder(false, &window);
    columns->addWidget(order, 484);
    di<ServiceAppContext>().setContext(contexts[0]);
    order->rebuild();
    window.show();
    QCoreApplication::processEvents();

    std::vector<double> frameMs;
    std::vector<double> frameCpuMs;
    QElapsedTimer clock;
    int highlighted = 0;
    for (int i = 0; i < updates + 20; ++i) {
        clock.start();
        const double cpuStart = threadCpuMs();
        di<ServiceAppContext>().setContext(contexts[(i + 1) % 2]);
        order->rebuild();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QPixmap frame = window.grab();
        const qint64 painted = clock.nsecsElapsed();
        const double cpu = threadCpuMs() - cpuStart;
        if (frame.isNull()) {
            std::fprintf(stderr, "the frame was not painted\n");
            return 1;
        }
        highlighted += order->rows()[changed]->highlight() > 0 ? 1 : 0;
        if (i >= 20) {
            frameMs.push_back(double(painted) / 1e6);
            frameCpuMs.push_back(cpu);
        }
        QCoreApplication::processEvents();
    }
    if (highlighted != updates + 20) {
        std::fprintf(stderr, "a changed position was not highlighted\n");
        return 1;
    }

    // The fade, frame by frame: the value a 60 Hz frame would take, and the
    // band's repaint as the window's update would run it.
    WidgetOrderItem *row = order->rows()[changed];
    QWidget *list = order->list()->widget();
    std::vector<double> fadeMs;
    std::vector<double> fadeCpuMs;
    const int frames = WidgetOrderItem::kHighlightMs / 16;
    for (int pass = 0; pass < std::max(1, updates / frames); ++pass) {
        for (int f = 0; f <= frames; ++f) {
            clock.start();
            const double cpuStart = threadCpuMs();
            row->flash(f * 16);
            list->repaint(0, row->y(), list->width(), row->height());
            fadeMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            fadeCpuMs.push_back(threadCpuMs() - cpuStart);
        }
    }
    row->stopHighlight();
    QCoreApplication::processEvents();

    // The real animation on the real event loop, for the whole fade.
    PaintCounter counter;
    list->installEventFilter(&counter);
    QCoreApplication::processEvents();
    counter.paints = 0;
    const double loopStart = threadCpuMs();
    row->flash();
    QElapsedTimer wall;
    wall.start();
    // The loop sleeps between frames, as the program's does.
    QEventLoop loop;
    QTimer::singleShot(WidgetOrderItem::kHighlightMs + 100, &loop, &QEventLoop::quit);
    loop.exec();
    const double loopCpu = threadCpuMs() - loopStart;
    list->removeEventFilter(&counter);

    std::printf("order column, one position of 30 changed, 1920x1080 offscreen, %d updates\n", updates);
    report("update+layout+paint (wall):", frameMs);
    report("update+layout+paint (CPU):", frameCpuMs);
    std::printf("highlight fade, %d frames per pass\n", frames + 1);
    report("per frame, value+band (wall):", fadeMs);
    report("per frame, value+band (CPU):", fadeCpuMs);
    std::printf("  real animation: %d frames painted in %.0f ms, UI thread CPU %.3f ms per frame\n", counter.paints,
                double(wall.elapsed()), counter.paints > 0 ? loopCpu / counter.paints : 0.0);
    return 0;
}
