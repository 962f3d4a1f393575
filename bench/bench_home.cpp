// What the home screen costs a guest display:
//  1. a new guest context of 30 positions (with an identified guest) stored,
//     ScreenHome rebuilt in place, laid out and a whole frame painted at
//     1920 x 1080 offscreen: p50 and p99 (target p99 <= 8 ms);
//  2. the CPU the idle carousel uses while it waits between slides, over
//     10 s (target <= 1 % of a core);
//  3. resident memory after 100 and after 10,000 context updates (no growth).
//
//     QT_QPA_PLATFORM=offscreen bench_home [frames] [idle-seconds] [updates]

#include "bench_support.h"

#include "app/app_resources.h"
#include "app/libs/ornelo_core/models/build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/models/app_context.h"
#include "app/services/service_app_context.h"
#include "app/services/service_display_scale.h"
#include "app/services/service_images.h"
#include "support/app/service_locator.h"
#include "support/tools/tools_event_bus.h"
#include "views/home/screen_home.h"
#include "views/home/widget_idle.h"
#include "views/widgets/carousel_pager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QPixmap>
#include <QTimer>
#include <QVariantAnimation>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;
using namespace BenchSupport;

namespace {

AppContext variant(const AppContext &base, int n)
{
    AppContext context = base;
    context.orderOpened = true;
    for (OrderItem &item : context.order->orderItems) {
        item.primary.name += u" "_s + QString::number(n);
        item.primary.price += Decimal(n);
    }
    Client client;
    client.name = u"Анастасия-Александра Константиновна Преображенская "_s + QString::number(n);
    context.order->client = client;
    context.order->loyalty.bonusEarnEnabled = true;
    context.order->loyalty.clientPointsTotal = 1000 + n;
    context.order->loyalty.clientGreetingMessage = u"Рады видеть вас снова"_s;
    return context;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `ms`, sleeping while nothing happens (a loop of
// processEvents with a time limit would never sleep and count its own spinning).
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    initAppResources();
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const int updates = argc > 3 ? std::max(200, std::atoi(argv[3])) : 10000;
    registerDisplayServices();

    const AppContext base = AppContext::fromJson(QJsonDocument::fromJson(fixture(u"context/order_30.json"_s)).object());
    if (!base.order || base.order->orderItems.size() != 30) {
        std::fprintf(stderr, "the fixture is not an order of 30 positions\n");
        return 1;
    }
    const AppContext contexts[2] = {variant(base, 1), variant(base, 2)};

    QWidget window;
    window.setFixedSize(1920, 1080);
    auto *screen = new ScreenHome(&window);
    screen->setCheckConfigOnShow(false);
    screen->setGeometry(window.rect());
    di<ServiceAppContext>().setContext(contexts[0]);
    window.show();
    QCoreApplication::processEvents();

    // 1. A new context to a painted frame.
    std::vector<double> frameMs;
    frameMs.reserve(size_t(frames));
    QElapsedTimer clock;
    for (int i = 0; i < frames + 20; ++i) {
        clock.start();
        di<ServiceAppContext>().setContext(contexts[i % 2]);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QPixmap frame = window.grab();
        const qint64 painted = clock.nsecsElapsed();
        if (frame.isNull()) {
            std::fprintf(stderr, "the frame was not painted\n");
            return 1;
        }
        if (i >= 20)
            frameMs.push_back(double(painted) / 1e6);
        QCoreApplication::processEvents();
    }
    std::printf("home screen, new context of 30 positions with a guest, 1920x1080 offscreen, %d updates\n", frames);
    std::printf("  context -> rebuild+layout+paint: p50 %.2f ms  p99 %.2f ms  max %.2f ms  (target p99 <= 8 ms)\n",
                percentile(frameMs, 0.5), percentile(frameMs, 0.99), percentile(frameMs, 1.0));

    // 2. The idle carousel waiting between slides.
    AppContext idle;
    idle.orderOpened = false;
    for (int i = 0; i < 3; ++i) {
        const QString url = u"https://bench.invalid/idle/%1.jpg"_s.arg(i);
        QImage picture(1920, 1080, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 90, 180, 200));
        di<ServiceImages>().insert(url, picture);
        idle.greetingPromoImages << url;
    }
    di<ServiceAppContext>().setContext(idle);
    spin(200);
    // Measure one whole wait: the slide that may have begun is over first.
    WidgetIdle *carousel = screen->idle();
    carousel->pager()->startAutoScroll();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const int waitMs = std::min(idleSeconds * 1000, CarouselPager::kPeriodMs - 200);
    spin(waitMs);
    double cpuUsed = cpuSeconds() - cpuBefore;
    double wallUsed = double(wall.elapsed()) / 1000.0;
    // Longer runs include slides; report them apart.
    double cpuWithSlides = 0;
    double wallWithSlides = 0;
    if (idleSeconds * 1000 > waitMs) {
        const double before = cpuSeconds();
        QElapsedTimer w2;
        w2.start();
        spin(idleSeconds * 1000);
        cpuWithSlides = cpuSeconds() - before;
        wallWithSlides = double(w2.elapsed()) / 1000.0;
    }
    std::printf("idle carousel, 3 pictures at 1920x1080\n");
    std::printf("  between slides: %.3f %% of a core over %.1f s  (target <= 1 %%)\n", 100.0 * cpuUsed / wallUsed,
                wallUsed);
    if (wallWithSlides > 0)
        std::printf("  including slides: %.3f %% of a core over %.1f s\n", 100.0 * cpuWithSlides / wallWithSlides,
                    wallWithSlides);

    // The slides themselves, frame by frame: the thread's CPU from one step of
    // the slide to the next (the move, then its paint).
    {
        std::vector<double> liveMs;
        auto *slide = carousel->pager()->findChild<QVariantAnimation *>();
        for (int turn = 0; turn < 12; ++turn) {
            spin(100);
            std::vector<double> marks;
            const QMetaObject::Connection mark = QObject::connect(slide, &QVariantAnimation::valueChanged, carousel,
                                                                  [&marks] { marks.push_back(threadCpuMs()); });
            carousel->pager()->onAutoScrollTick();
            while (carousel->pager()->isSliding())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QObject::disconnect(mark);
            QCoreApplication::processEvents();
            marks.push_back(threadCpuMs());
            for (size_t i = 1; i < marks.size(); ++i)
                liveMs.push_back(marks[i] - marks[i - 1]);
        }
        std::printf("  a frame of the 500 ms slide (UI-thread CPU): p50 %.2f ms  p99 %.2f ms  max %.2f ms  (target <= "
                    "4 ms)\n",
                    percentile(liveMs, 0.5), percentile(liveMs, 0.99), percentile(liveMs, 1.0));
    }

    // 3. Memory over many updates.
    qint64 after100 = 0;
    for (int i = 0; i < updates; ++i) {
        di<ServiceAppContext>().setContext(contexts[i % 2]);
        if (i % 50 == 0) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        if (i + 1 == 100) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            after100 = residentKb();
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    const qint64 afterAll = residentKb();
    std::printf("resident memory: after 100 updates %lld kB, after %d updates %lld kB (%+lld kB)\n",
                static_cast<long long>(after100), updates, static_cast<long long>(afterAll),
                static_cast<long long>(afterAll - after100));
    return 0;
}
