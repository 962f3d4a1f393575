// Memory over many view cycles: a page of controls pushed, an alert and a
// dialog of controls opened over it, all popped again, 10,000 times in a
// real window (offscreen). Resident memory and the heap in use after 100
// cycles and after 10,000 must stay flat (target: growth under 2 MB, which
// is allocator noise, not a view kept alive).
#include "app/app.h"
#include "app/app_resources.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_display_scale.h"
#include "app/ui/root_window.h"
#include "support/app/app_paths.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_flushbar.h"
#include "support/tools/tools_navigator.h"
#include "support/tools/tools_progress_indicator.h"
#include "views/widgets/designed/widget_animated_counter.h"
#include "views/widgets/designed/widget_app_button.h"
#include "views/widgets/designed/widget_app_divider.h"
#include "views/widgets/designed/widget_app_field.h"
#include "views/widgets/designed/widget_app_icon.h"
#include "views/widgets/designed/widget_app_progress_indicator.h"
#include "views/widgets/designed/widget_barcode.h"
#include "views/widgets/designed/widget_shimmer_placeholder.h"
#include "views/widgets/designed/widget_slider_indicator.h"
#include "views/widgets/widget_alert.h"
#include "views/widgets/widget_general_dialog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

template <typename T> void lazy()
{
    ServiceLocator::instance().registerLazySingleton<T>([] { return std::make_shared<T>(); });
}

// The second field of statm counts resident pages: 12800 pages of 4096 bytes give 50 MB. The
// result is -1 when the file cannot be opened.
double residentMb()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Counts what malloc has handed out and not yet got back, so unlike the resident figure it does
// not include freed memory that the allocator keeps.
double heapMb()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// The `co_return` is what makes this a coroutine, giving the button an action of the task type
// that finishes without doing anything.
QCoro::Task<void> noAction()
{
    co_return;
}

// The layout makes `page` the parent of each control, so deleting the page deletes them all. With
// a null parent the caller must pass the page to an owner. The signature also lets the dialog use
// this function as its builder.
QWidget *controlsPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    WidgetAppField::Options options;
    options.hint = u"Код"_s;
    layout->addWidget(new WidgetAppField(options));
    layout->addWidget(new WidgetAppIcon(u"assets/icons/settings.32.svg"_s, 32));
    layout->addWidget(new WidgetAppProgressIndicator);
    layout->addWidget(new WidgetShimmerPlaceholder(h(60)));
    auto *counter = new WidgetAnimatedCounter(1500, TextStyle{});
    // Differs from the value it was built with, so the page is torn down with a counter that has
    // just changed.
    counter->setValue(1200);
    layout->addWidget(counter);
    layout->addWidget(new WidgetSliderIndicator(4, 1));
    layout->addWidget(new WidgetAppDivider);
    layout->addWidget(new WidgetBarcode(u"https://example.ru/loyalty/4815162342"_s, 96));
    layout->addWidget(new WidgetAppButton(u"Принять"_s, h(50), &noAction));
    return page;
}

// Runs the event loop by hand until the navigator layer is hidden. Nothing here calls `exec()`,
// and `processEvents()` alone does not carry out `deleteLater()` requests made at this level, so
// they are sent explicitly; without that, closed views would pile up and look like a leak. A layer
// that stays visible is given up after 5 seconds, and the cycle count goes on.
void settle(RootWindow &root)
{
    QDeadlineTimer deadline(5000);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (root.navigatorLayer()->isVisible() && !deadline.hasExpired());
    // Picks up deletions requested while the loop's last batch was being deleted, so they do not
    // carry over into a measurement.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void cycle(RootWindow &root)
{
    ToolsNavigator &navigator = di<ToolsNavigator>();
    navigator.pushRoute(controlsPage(nullptr), u"controls"_s, ToolsNavigatorRoute::Transition::fade);
    auto *alert = new WidgetAlert(u"Нет связи"_s, {.message = u"Повторите попытку"_s,
                                                   .debugMessage = u"HTTP 502"_s,
                                                   .isError = true,
                                                   .secondaryButtonText = u"Отмена"_s});
    alert->open();
    WidgetGeneralDialog::open(&controlsPage, u"controls_dialog"_s);
    // Lets the three views handle their first events before they are closed; otherwise they could
    // be removed without having been shown.
    QCoreApplication::processEvents();
    navigator.clearBackStack();
    settle(root);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin in the QApplication constructor, so this must come first. A
    // value that is already set is kept, which allows a run on a visible display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initAppResources();
    QTemporaryDir dir;
    AppPaths::setDataDir(dir.path());
    Logger::instance().setDocumentsDir(AppPaths::documentsDir());
    Logger::instance().registerLogger(false);

    lazy<ToolsEventBus>();
    lazy<ToolsNavigator>();
    lazy<ToolsFlushbar>();
    lazy<ToolsProgressIndicator>();
    lazy<ServiceOrneloBaseUrl>();
    lazy<ServiceOrneloBuildConfig>();
    lazy<ServiceOrneloDesign>();
    lazy<ServiceDisplayScale>();
    QFile shipped(u":/assets/build_config.json"_s);
    if (!shipped.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the shipped build configuration is missing\n");
        return 1;
    }
    di<ServiceOrneloBuildConfig>().setBuildConfig(
        BuildConfig::fromJson(QJsonDocument::fromJson(shipped.readAll()).object()));
    // Called by hand once the configuration is stored, since this program does not install the
    // hook that links the two services.
    di<ServiceOrneloDesign>().onBuildConfigUpdate();

    RootWindow root;
    root.resize(1920, 1080);
    root.show();
    di<ServiceDisplayScale>().init(QSizeF(root.size()), 1.0);
    // The layers must be attached before the first cycle, which pushes into the navigator and then
    // waits on this same layer.
    di<ToolsNavigator>().attach(root.navigatorLayer());
    di<ToolsFlushbar>().attach(root.toastLayer());
    di<ToolsProgressIndicator>().attach(root.progressLayer());
    QCoreApplication::processEvents();

    // The growth line needs at least 100 cycles, because the baselines stay 0 until the hundredth.
    const int total = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    QElapsedTimer clock;
    clock.start();
    double rssAt100 = 0;
    double heapAt100 = 0;
    for (int i = 1; i <= total; ++i) {
        cycle(root);
        if (i == 100 || i == 1000 || i == total) {
            // Hands free heap pages back to the system first, so that the resident figure reflects
            // memory in use more than what the allocator holds in reserve.
            malloc_trim(0);
            const double rss = residentMb();
            const double heap = heapMb();
            if (i == 100) {
                rssAt100 = rss;
                heapAt100 = heap;
            }
            // The time is an average since the first cycle, not since the previous row: 12000 ms
            // at cycle 1000 prints 12.00.
            std::printf("after %5d cycles: resident %.1f MB, heap in use %.2f MB, %.2f ms a cycle, %lld widgets\n", i,
                        rss, heap, double(clock.elapsed()) / i,
                        static_cast<long long>(QApplication::allWidgets().size()));
            std::fflush(stdout);
        }
    }
    // Both figures are read again here, so they can differ slightly from the last row. The sign is
    // always printed, and a minus means memory shrank.
    std::printf("growth from 100 to %d cycles: resident %+.2f MB, heap in use %+.2f MB (target: under 2 MB)\n", total,
                residentMb() - rssAt100, heapMb() - heapAt100);
    return 0;
}
