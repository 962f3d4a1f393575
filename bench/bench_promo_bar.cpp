// What the promotions bar costs a guest display:
//  1. a new guest context carrying 10 promotions and 8 recommended dishes
//     stored, ScreenHome rebuilt in place and a whole frame painted at
//     1920 x 1080 offscreen: p50 and p99 (target p99 <= 8 ms);
//  2. one automatic page change: the UI-thread work of each frame of the
//     500 ms slide, the frame that brings the next page in included
//     (target <= 4 ms a frame), and apart the loop's turn after it that
//     makes the page next in line; then the same changes through the bar's
//     own timer and slide with the loop painting the frames, an order
//     update before each, in each of the three presets (max and p99);
//  3. the CPU the bar uses while it waits between pages (target <= 1 % of a
//     core);
//  4. resident memory after 10 and after 1,000 contexts whose covers are all
//     different (no growth).
//
//     QT_QPA_PLATFORM=offscreen bench_promo_bar [frames] [contexts]

#include "bench_support.h"

#include "app/app_resources.h"
#include "app/models/app_context.h"
#include "app/services/service_app_context.h"
#include "app/services/service_images.h"
#include "views/widgets/carousel_pager.h"
#include "views/home/screen_home.h"
#include "views/promo/widget_promo_bar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVariantAnimation>

#include <sys/resource.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;
using namespace BenchSupport;

namespace {

QString coverUrl(int n)
{
    return u"https://bench.invalid/promo/%1.jpg"_s.arg(n);
}

// A cover the size terminals send, put in the image cache as if loaded.
void provideCover(int n)
{
    QImage image(800, 800, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 160, 200));
    QPainter painter(&image);
    painter.setBrush(QColor::fromHsv((n * 91) % 360, 200, 120));
    painter.drawEllipse(image.rect().adjusted(100, 100, -100, -100));
    painter.end();
    di<ServiceImages>().insert(coverUrl(n), image);
}

// Context `n` with its own 10 covers starting at `firstCover`.
AppContext context(int n, int firstCover)
{
    AppContext context;
    context.orderOpened = true;
    context.currentIikoScreen = u"OrderEditScreen"_s;
    Order order;
    order.id = u"order-%1"_s.arg(n);
    order.number = n;
    for (int i = 0; i < 6; ++i)
        order.orderItems.append(
            OrderItem{0,
                      ProductItem{u"Позиция %1 заказа %2"_s.arg(i).arg(n), Decimal(1), Decimal(100 + i), {}},
                      std::nullopt,
                      {}});
    order.client = Client{u"Анастасия"_s, {}, {}, {}, {}};
    for (int i = 0; i < 10; ++i)
        order.loyalty.promotions.append(
            Promotion{u"!code!SALE%1!code! Акция @GENERAL@№%1@GENERAL@ для заказа %2"_s.arg(i).arg(n),
                      {u"скидка"_s, u"хит"_s},
                      coverUrl(firstCover + i)});
    for (int i = 0; i < 8; ++i)
        order.loyalty.recommendations.append(
            Recommendation{u"Блюдо %1 1 290 ₽"_s.arg(i), {}, {}, Decimal(1290 + n), Decimal(250), u"г"_s});
    context.order = order;
    return context;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The ease-in-out the bar slides with, at t in 0..1.
double eased(double t)
{
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef __GLIBC__
    // The allocator as the app sets it at start: without it glibc raises its
    // mmap threshold past the first freed frame buffer, keeps the covers in a
    // heap it trims only now and then, and the memory line reads how that heap
    // happens to lie rather than what the bar holds.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    initAppResources();
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    const int contexts = argc > 2 ? std::max(20, std::atoi(argv[2])) : 1000;
    registerDisplayServices();
    for (int i = 0; i < 20; ++i)
        provideCover(i);

    QWidget window;
    window.setFixedSize(1920, 1080);
    auto *screen = new ScreenHome(&window);
    screen->setCheckConfigOnShow(false);
    screen->setGeometry(window.rect());
    di<ServiceAppContext>().setContext(context(0, 0));
    window.show();
    QCoreApplication::processEvents();
    WidgetPromoBar *bar = screen->promotionBar();

    // 1. A new context to a painted frame.
    // Thread CPU time: on a shared machine the wall clock also counts the
    // time other processes had the core.
    // Painted into one frame kept throughout, as a window's backing store is:
    // a new screen-sized buffer each time would be measured page by page.
    QPixmap frame(window.size());
    std::vector<double> frameMs;
    for (int i = 0; i < frames + 20; ++i) {
        const double start = threadCpuMs();
        di<ServiceAppContext>().setContext(context(i + 1, (i % 2) * 10));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.render(&frame);
        const double painted = threadCpuMs() - start;
        if (frame.isNull() || !bar->isVisible() || bar->allItems().size() != 12) {
            std::fprintf(stderr, "the bar was not shown with its 12 pages\n");
            return 1;
        }
        if (i >= 20)
            frameMs.push_back(painted);
        QCoreApplication::processEvents();
    }
    std::printf("promotions bar, new context with 10 promotions and 8 dishes, 1920x1080 offscreen, %d updates\n",
                frames);
    std::printf("  context -> rebuild+layout+paint (UI-thread CPU): p50 %.2f ms  p99 %.2f ms  max %.2f ms  (target p99 "
                "<= 8 ms)\n",
                percentile(frameMs, 0.5), percentile(frameMs, 0.99), percentile(frameMs, 1.0));

    // 2. Page changes, frame by frame: 30 frames of 500 ms at 60 Hz, each
    // moved and repainted, over every page of the bar in turn.
    std::vector<double> slideMs;
    std::vector<double> firstMs;
    std::vector<double> waitMs;
    const int n = int(bar->allItems().size());
    for (int turn = 0; turn < 3 * n; ++turn) {
        const double from = std::floor(bar->pager()->page());
        for (int f = 1; f <= 30; ++f) {
            const double start = threadCpuMs();
            bar->pager()->jumpTo(from + eased(f / 30.0));
            bar->repaint();
            const double used = threadCpuMs() - start;
            (f == 1 ? firstMs : slideMs).push_back(used);
        }
        // The wait between turns: the loop runs and the bar makes the page
        // next in line, on a turn of its own while nothing moves.
        const double start = threadCpuMs();
        QCoreApplication::processEvents();
        waitMs.push_back(threadCpuMs() - start);
    }
    std::printf("one automatic page change, 30 frames of the 500 ms slide, %d changes\n", 3 * n);
    std::printf("  UI-thread work a frame: p50 %.2f ms  p99 %.2f ms  max %.2f ms; first frame: "
                "p50 %.2f ms  max %.2f ms  (target <= 4 ms)\n",
                percentile(slideMs, 0.5), percentile(slideMs, 0.99), percentile(slideMs, 1.0), percentile(firstMs, 0.5),
                percentile(firstMs, 1.0));
    std::printf("  after the slide, the loop's turn that makes the next page (no frame moves): p50 %.2f ms  max "
                "%.2f ms\n",
                percentile(waitMs, 0.5), percentile(waitMs, 1.0));

    // 2b. The same page changes as the guest sees them, in every preset: the
    // bar's own timer tick and slide, frames moved and painted by the event
    // loop. A frame's work is the thread's CPU from one step of the slide to
    // the next (the move, then its paint); the last one ends after its paint.
    for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s}) {
        di<ServiceOrneloDesign>().setDesignConfigType(preset);
        QCoreApplication::processEvents();
        std::vector<double> liveMs;
        std::vector<double> worstMs;
        for (int turn = 0; turn < 3 * n; ++turn) {
            // An order that changes between turns, as a cashier adds to it.
            di<ServiceAppContext>().setContext(context(5000 + turn, (turn % 2) * 10));
            QCoreApplication::processEvents();
            std::vector<double> marks;
            auto *slide = bar->pager()->findChild<QVariantAnimation *>();
            const QMetaObject::Connection mark = QObject::connect(
                slide, &QVariantAnimation::valueChanged, bar, [&marks] { marks.push_back(threadCpuMs()); });
            bar->pager()->onAutoScrollTick();
            while (bar->pager()->isSliding())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QObject::disconnect(mark);
            // The last frame's paint, before the loop's turn that readies
            // the next page (measured apart above).
            bar->repaint();
            marks.push_back(threadCpuMs());
            QCoreApplication::processEvents();
            double worst = 0;
            for (size_t i = 1; i < marks.size(); ++i) {
                liveMs.push_back(marks[i] - marks[i - 1]);
                worst = std::max(worst, marks[i] - marks[i - 1]);
            }
            worstMs.push_back(worst);
        }
        std::printf("one automatic page change through the bar's timer and slide, %s, %d changes\n",
                    qPrintable(preset), 3 * n);
        std::printf("  UI-thread work a frame: p50 %.2f ms  p99 %.2f ms  max %.2f ms  (target <= 4 ms)\n",
                    percentile(liveMs, 0.5), percentile(liveMs, 0.99), percentile(liveMs, 1.0));
        std::printf("  worst frame of a change: p50 %.2f ms  max %.2f ms\n", percentile(worstMs, 0.5),
                    percentile(worstMs, 1.0));
    }
    di<ServiceOrneloDesign>().setDesignConfigType(std::nullopt);
    QCoreApplication::processEvents();

    // 3. Waiting between pages.
    bar->pager()->startAutoScroll();
    spin(200);
    bar->pager()->startAutoScroll();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    spin(CarouselPager::kPeriodMs - 300);
    const double cpuUsed = cpuSeconds() - cpuBefore;
    const double wallUsed = double(wall.elapsed()) / 1000.0;
    std::printf("  waiting between pages: %.3f %% of a core over %.1f s  (target <= 1 %%)\n",
                100.0 * cpuUsed / wallUsed, wallUsed);

    // 4. Memory over contexts with covers never seen before.
    long after10 = 0;
    for (int i = 0; i < contexts; ++i) {
        for (int c = 0; c < 10; ++c)
            provideCover(100 + i * 10 + c);
        di<ServiceAppContext>().setContext(context(1000 + i, 100 + i * 10));
        bar->pager()->jumpTo(std::floor(bar->pager()->page()) + 1);
        bar->repaint();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        if (i + 1 == 10)
            after10 = residentKb();
    }
    const long afterAll = residentKb();
    std::printf("resident memory: after 10 contexts %ld kB, after %d contexts %ld kB (%+ld kB)\n", after10, contexts,
                afterAll, afterAll - after10);
    return 0;
}
