#include "app/app.h"

#include "app/app_resources.h"
#include "app/di.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_debug.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/libs/ornelo_core/tools/fonts_loader.h"
#include "app/libs/ornelo_core/translate/translate.h"
#include "app/services/link_watch.h"
#include "app/services/pairing.h"
#include "app/services/service_app_context.h"
#include "app/services/service_assets.h"
#include "app/services/service_auth.h"
#include "app/services/service_device.h"
#include "app/services/service_display_scale.h"
#include "app/services/service_health.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "app/ui/guest_application.h"
#include "app/ui/request_ui_widgets.h"
#include "app/ui/root_window.h"
#include "app/ui/screen_placement.h"
#include "app/ui/step_screenshots.h"
#include "configs/app_settings.h"
#include "support/app/app_console.h"
#include "support/app/app_paths.h"
#include "support/app/app_restart.h"
#include "support/app/app_support.h"
#include "support/app/app_watchdog.h"
#include "support/app/error_hooks.h"
#include "support/app/service_locator.h"
#include "support/app/single_instance.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/figma/tools_figma.h"
#include "support/libs/logger/logger.h"
#include "support/libs/rest/http_client.h"
#include "support/tools/tools_device.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_flushbar.h"
#include "support/tools/tools_navigator.h"
#include "support/tools/tools_progress_indicator.h"
#include "support/tools/tools_storage.h"
#include "support/tools/tools_systemd_notify.h"
#include "support/utils/utils_async.h"
#include "support/utils/utils_stack_trace.h"
#include "views/debug/widget_tools_figma.h"
#include "views/gallery/gallery.h"
#include "views/home/screen_home.h"
#include "views/home/widget_link_loss.h"
#include "views/widgets/designed/widget_app_progress_indicator.h"
#include "views/widgets/widget_general_dialog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <exception>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
AppOptions g_options;
bool g_restart = false;
// The command line as it came, before Qt took its own options out: a
// restart gives the new start the same.
std::vector<std::string> g_arguments;
RootWindow *g_root = nullptr;

// Exit codes besides 0; README lists them with the options.
constexpr int kExitStartupFailed = 1;
constexpr int kExitAlreadyRunning = 3;
constexpr int kExitStoreUnreadable = 4;
// Not even the guard of the data dir could be set up; starting again may do.
constexpr int kExitCannotStart = 5;

AppOptions parseCommandLine(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption settings(u"settings"_s, u"Read settings from FILE (INI)."_s, u"FILE"_s);
    const QCommandLineOption dataDir(
        u"data-dir"_s, u"Write everything (store, log file, image cache, crash queue) under DIR."_s, u"DIR"_s);
    const QCommandLineOption windowed(u"windowed"_s, u"Run in a window instead of full screen."_s);
    const QCommandLineOption logStderr(u"log-stderr"_s, u"Also write log lines to standard error."_s);
    const QCommandLineOption screenshot(u"screenshot"_s, u"Render the window to FILE (PNG) before exiting."_s,
                                        u"FILE"_s);
    const QCommandLineOption screenshotDir(
        u"screenshot-dir"_s,
        u"Write a PNG of the window to DIR after each new guest context, once it settled, and when the link-loss "
        u"state comes up."_s,
        u"DIR"_s);
    const QCommandLineOption quitAfter(u"quit-after"_s, u"Exit with code 0 after MS milliseconds."_s, u"MS"_s);
    const QCommandLineOption gallery(u"gallery"_s, u"Render every control and screen state to PNG files in DIR."_s,
                                     u"DIR"_s);
    const QCommandLineOption pairCode(u"pair-code"_s, u"Pair with the terminal that issued CODE, without the dialog."_s,
                                      u"CODE"_s);
    const QCommandLineOption startupReport(u"startup-report"_s,
                                           u"Print the time to the first frame and the resident memory to stdout."_s);
    // Qt's own "-platform NAME": QGuiApplication takes it out of the
    // arguments, but --help and --version are answered before there is one.
    QCommandLineOption platform(u"platform"_s, u"Qt platform plug-in."_s, u"NAME"_s);
    platform.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({settings, dataDir, windowed, logStderr, screenshot, screenshotDir, quitAfter, gallery, pairCode,
                       startupReport, platform});
    // Where the log file of this data dir is, for --help (process() below
    // reports any error in the arguments).
    parser.parse(app.arguments());
    const QString logFile =
        QDir::toNativeSeparators(Logger::logFilePathIn(AppPaths::documentsDirFor(parser.value(dataDir))));
    parser.setApplicationDescription(
        u"Guest-facing display for a restaurant point of sale\n\nLog file: %1\n%2"_s.arg(
            logFile, kLogFileByDefault ? u"(written unless the debug screen's log file switch is turned off)"_s
                                       : u"(written while the debug screen's log file switch is on; off by default)"_s));
    parser.process(app);

    AppOptions o;
    o.settingsPath = parser.value(settings);
    o.dataDir = parser.value(dataDir);
    o.windowed = parser.isSet(windowed);
    o.logStderr = parser.isSet(logStderr);
    o.screenshotPath = parser.value(screenshot);
    o.screenshotDir = parser.value(screenshotDir);
    bool ok = false;
    const int ms = parser.value(quitAfter).toInt(&ok);
    if (parser.isSet(quitAfter) && (!ok || ms < 0)) {
        std::fprintf(stderr, "--quit-after needs a number of milliseconds\n");
        std::exit(2);
    }
    o.quitAfterMs = parser.isSet(quitAfter) ? ms : -1;
    o.galleryDir = parser.value(gallery);
    o.pairCode = parser.value(pairCode);
    o.startupReport = parser.isSet(startupReport);
    return o;
}

// --help and --version need no display server, so they are answered before
// the GUI application (which aborts without one) exists.
bool asksForHelpOrVersion(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "--help-all" || arg == "--version" || arg == "-v")
            return true;
    }
    return false;
}

qint64 residentKb()
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QElapsedTimer &processClock()
{
    static QElapsedTimer t;
    return t;
}

// Reports the first frame the window paints.
class FirstFrameProbe final : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window paints its whole tree while handling its update request;
        // the frame is out once that event has been handled.
        if (event->type() == QEvent::UpdateRequest && !m_done) {
            m_done = true;
            QMetaObject::invokeMethod(this, &FirstFrameProbe::report, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void report()
    {
        const qint64 ms = processClock().elapsed();
        logI(u"first frame after %1 ms"_s.arg(ms));
        if (g_options.startupReport)
            std::printf("first_frame_ms=%lld\n", static_cast<long long>(ms)), std::fflush(stdout);
        for (auto &then : std::exchange(m_then, {}))
            then();
    }
    bool m_done = false;

public:
    // What waits for the first frame (the service manager, unattended pairing).
    std::vector<std::function<void()>> m_then;
};

// The tools that draw live in the widgets library, which the registry's own
// library (without widgets) cannot reach, so they are registered here, right
// after the rest of the support tools.
void registerWidgetTools()
{
    ServiceLocator &locator = ServiceLocator::instance();
    locator.registerLazySingleton<ToolsFlushbar>([] { return std::make_shared<ToolsFlushbar>(); });
    locator.registerLazySingleton<ToolsNavigator>([] { return std::make_shared<ToolsNavigator>(); });
    locator.registerLazySingleton<ToolsProgressIndicator>([] { return std::make_shared<ToolsProgressIndicator>(); });
}

// Runs the start-up sequence to its end; the caller spins the event loop
// until *ready, so the flags outlive the task. *exitCode stays 0 on success.
QCoro::Task<void> runInit(std::shared_ptr<ConfigProduct> config, bool *ready, int *exitCode)
{
    try {
        co_await App::init(std::move(config), g_options);
    } catch (const StoreUnreadableError &e) {
        // Starting without it would make a new terminal id and lose the
        // pairing; the file is left for someone to fix.
        std::fprintf(stderr,
                     "guest-display: cannot read the store file %s (%s). It was left as it is: make it readable "
                     "for this user, or move it away to start unpaired.\n",
                     qPrintable(e.path()), qPrintable(e.reason()));
        *exitCode = kExitStoreUnreadable;
    } catch (const std::exception &e) {
        reportUnhandledError(QString::fromUtf8(e.what()), currentStackTrace());
        *exitCode = kExitStartupFailed;
    }
    *ready = true;
}

// One program per data dir (see SingleInstance); the second one says who
// holds it and changes nothing.
int guardDataDir(SingleInstance &instance)
{
    switch (instance.acquire()) {
    case SingleInstance::Result::acquired:
        return 0;
    case SingleInstance::Result::taken:
        if (instance.holderPid() > 0)
            std::fprintf(stderr,
                         "guest-display: another guest-display (pid %lld on %s) already uses the data dir %s; this "
                         "one exits and changes nothing.\n",
                         static_cast<long long>(instance.holderPid()), qPrintable(QSysInfo::machineHostName()),
                         qPrintable(AppPaths::dataDir()));
        else
            std::fprintf(stderr,
                         "guest-display: another guest-display already uses the data dir %s; this one exits and "
                         "changes nothing.\n",
                         qPrintable(AppPaths::dataDir()));
        return kExitAlreadyRunning;
    case SingleInstance::Result::failed:
        break;
    }
    std::fprintf(stderr, "guest-display: cannot guard the data dir %s against a second program (%s); this one exits.\n",
                 qPrintable(AppPaths::dataDir()), qPrintable(instance.error()));
    return kExitCannotStart;
}

// What the guest sees now, for the health port.
QString screenShown(const RootWindow *root)
{
    // The busy overlay covers everything, dialogs included.
    if (ServiceLocator::instance().isRegistered<ToolsProgressIndicator>() && di<ToolsProgressIndicator>().isShown())
        return u"busy"_s;
    if (ServiceLocator::instance().isRegistered<ToolsNavigator>() && di<ToolsNavigator>().depth() > 0)
        return u"dialog"_s;
    const auto *home = root ? root->findChild<ScreenHome *>() : nullptr;
    if (!home)
        return {};
    switch (home->currentLayout()) {
    case ScreenHome::Layout::idle:
        return u"idle"_s;
    case ScreenHome::Layout::order:
        return u"order"_s;
    case ScreenHome::Layout::payment:
        return u"payment"_s;
    }
    return {};
}

// What a picture of the window shows, for the line that names it.
QString pictureText(const RootWindow *root)
{
    const auto *home = root ? root->findChild<ScreenHome *>() : nullptr;
    const bool linkLoss = home && home->linkLoss() && home->linkLoss()->isVisible();
    return u"screen [%1] link-loss [%2]"_s.arg(screenShown(root), linkLoss ? u"shown"_s : u"hidden"_s);
}

// Fleet roll-out: the flag is the staff's confirmation of the pairing. Once
// the payload is kept, the home screen's connection sequence takes over, as
// after any start of a paired display: one connect, one broker connection,
// one subscription.
QCoro::Task<void> pairByFlag(QString code, QPointer<ScreenHome> home)
{
    std::optional<QString> failure;
    try {
        failure = co_await Pairing::takePayload(std::move(code));
    } catch (const std::exception &e) {
        reportUnhandledError(QString::fromUtf8(e.what()), currentStackTrace());
        failure = QString::fromUtf8(e.what());
    }
    if (failure) {
        std::fprintf(stderr, "guest-display: pairing failed: %s\n", qPrintable(*failure));
        QCoreApplication::exit(2);
        co_return;
    }
    std::fprintf(stdout, "guest-display: paired\n");
    std::fflush(stdout);
    if (home)
        co_await home->checkConfig();
}

// The watchdog's test from the outside: the UI loop stops for good MS
// milliseconds after the first frame, as a loop stuck in a call that never
// returns.
// An environment variable read once at start, never an option: nobody at the
// display can reach it.
void freezeForTests(QObject *context)
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("GD_TEST_FREEZE_UI_AFTER_MS", &ok);
    if (!ok || ms < 0)
        return;
    QTimer::singleShot(ms, context, [] {
        logW(u"freezing the UI loop for the watchdog's test"_s);
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    });
}

// The restart's test from the outside: back to the shipped configuration MS
// milliseconds after the first frame, as the debug screen asks for it. Taken
// out of the environment, so the new start does not restart again.
void restartForTests(QObject *context)
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("GD_TEST_RESTART_AFTER_MS", &ok);
    qunsetenv("GD_TEST_RESTART_AFTER_MS");
    if (!ok || ms < 0)
        return;
    QTimer::singleShot(ms, context, [] {
        logW(u"starting again for the restart's test"_s);
        App::restart();
    });
}

// Work still in flight when the loop ends (a broker connect retrying, a
// request out) is ended and given a moment to unwind, so that no coroutine
// stays suspended past the window and services it refers to.
void drainInFlightWork()
{
    constexpr auto kDrainLimit = std::chrono::milliseconds(2000);
    HttpClient::abortAllTransfers();
    if (ServiceLocator::instance().isCreated<ServiceRabbit>())
        di<ServiceRabbit>().onDispose();
    if (detachedTasksRunning() == 0)
        return;
    logI(u"Ending %1 tasks in flight before exit"_s.arg(detachedTasksRunning()));
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
        if (detachedTasksRunning() == 0)
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(kDrainLimit, &loop, &QEventLoop::quit);
    loop.exec();
    if (const int left = detachedTasksRunning(); left > 0)
        logW(u"%1 tasks were still running at exit"_s.arg(left));
}
} // namespace

void App::restart()
{
    g_restart = true;
    QCoreApplication::quit();
}

const AppOptions &App::options()
{
    return g_options;
}

RootWindow *App::instanceApp()
{
    if (!g_root) {
        g_root = new RootWindow();
        g_root->setWindowTitle(u"Guest display"_s);
        g_root->setHome(new ScreenHome);
        di<ToolsNavigator>().attach(g_root->navigatorLayer());
        di<ToolsFlushbar>().attach(g_root->toastLayer());
        di<ToolsProgressIndicator>().attach(g_root->progressLayer());
        // The layout overlay over every screen, above the notifications.
        new WidgetToolsFigma(g_root, g_root->progressLayer());
        RequestUi::install(std::make_shared<RequestUiWidgets>());
        QObject::connect(g_root, &RootWindow::resized, g_root,
                         [](QSize size, qreal ratio) { di<ServiceDisplayScale>().init(size, ratio); });
    }
    return g_root;
}

QWidget *App::buildProgressDialog(QWidget *parent)
{
    auto *tone = new QWidget(parent);
    tone->setObjectName(u"App_progressDialog"_s);
    tone->setAutoFillBackground(true);
    QPalette palette = tone->palette();
    const auto configured = di<ServiceOrneloDesign>().designConfig().preloaderTone;
    palette.setColor(QPalette::Window, configured ? *configured : WidgetGeneralDialog::veilColor());
    tone->setPalette(palette);
    auto *layout = new QVBoxLayout(tone);
    auto *indicator = new WidgetAppProgressIndicator(tone);
    indicator->setObjectName(u"WidgetAppProgressIndicator"_s);
    layout->addWidget(indicator, 0, Qt::AlignCenter);
    return tone;
}

QCoro::Task<void> App::init(std::shared_ptr<ConfigProduct> config, AppOptions options)
{
    Q_UNUSED(options);
    // 1
    AppSupport::color_flushbar_message = QColor(0x8F, 0xC0, 0x56);
    // 2
    ServiceLocator::instance().registerSingleton<Config>(config);
    // 3: from here on the logger exists
    co_await setupDI();
    registerWidgetTools();
    logI(u"guest-display %1 starting, data dir [%2]"_s.arg(QStringLiteral(GD_VERSION), AppPaths::dataDir()));
    AppSettings::instance().logSummary();
    // The shipped faces, before any widget measures text.
    FontsLoader::installBundledFonts();
    // 4, 5
    ErrorHooks::install();
    // 6
    di<ToolsDevice>().lockScreenLandscape();
    di<ToolsDevice>().setStatusBarDark();
    // 7: no service reads storage before this
    co_await AppSupport::init();
    // 8: the window is made full screen by App::start once the sequence ends
    // 9
    di<ToolsProgressIndicator>().setDialogBuilder(&App::buildProgressDialog);
    // 10
    co_await di<Translate>().init();
    // 11
    co_await di<ServiceOrneloBuildConfig>().init();
    // 12
    co_await di<ServiceAssets>().init();
    // 13
    di<ToolsFigma>().init();
    // 14
    di<ServiceAuth>().init();
    // 15
    di<ServiceDevice>().init();
    co_await di<ServiceDevice>().getDeviceName();
    // 16
    di<ServicePayloads>().init();
    // 17
    di<ServiceTerminals>().init();
    // 18
    di<ServiceAppContext>();
    // 19: the icon is there on every start, whatever was stored before
    di<ServiceOrneloDebug>().setDebugEnabled();
    di<ServiceOrneloDebug>().isDebugLocked = false;
    logI(u"start-up sequence finished"_s);
}

namespace {
// Screen-sized pictures (8 MB each at 1920 x 1080) come and go with every
// idle screen and dialog fade. glibc would raise its mmap threshold after
// the first such buffer is freed and take the next ones from the heap, which
// it then keeps grown for the rest of the day: a fixed threshold keeps every
// buffer of 256 kB and more in its own mapping, returned when freed.
//
// Each thread that allocates (broker, pictures, network, D-Bus) would get an
// arena of its own, each keeping its own free memory; two are enough for a
// program whose threads mostly wait.
void tuneAllocator()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    mallopt(M_ARENA_MAX, 2);
#endif
}

// The patterns this program matches are few and short and run on short texts
// (log lines, dish names). Compiling them to machine code would keep the
// regex compiler and its code buffers in memory all day to save microseconds.
// A setting made outside the program still wins.
void interpretRegexes()
{
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
}

// Start-up, pairing and every screen built leave freed memory in the middle
// of the heap, which glibc keeps (it only gives back the top). Once the
// screen has been still for a while, the free pages go back to the system.
constexpr int kTrimAfterMs = 3000;

void trimHeapWhenSettled(RootWindow *root)
{
#ifdef __GLIBC__
    auto *settle = new QTimer(root);
    settle->setSingleShot(true);
    settle->setInterval(kTrimAfterMs);
    QObject::connect(settle, &QTimer::timeout, root, [] { malloc_trim(0); });
    auto restart = [settle] { settle->start(); };
    di<ToolsEventBus>().subscribe<EventAppContextChanged>(root,
                                                          [restart](const EventAppContextChanged &) { restart(); });
    QObject::connect(&di<ToolsNavigator>(), &ToolsNavigator::stackChanged, settle, restart);
    settle->start();
#else
    Q_UNUSED(root);
#endif
}
} // namespace

int App::start(int argc, char **argv, std::shared_ptr<ConfigProduct> config)
{
    processClock().start();
    AppConsole::attachToParent();
    g_arguments.assign(argv, argv + argc);
    tuneAllocator();
    interpretRegexes();
    initAppResources();
    QApplication::setApplicationName(u"guest-display"_s);
    QApplication::setOrganizationName(u"guest-display"_s);
    QApplication::setApplicationVersion(QStringLiteral(GD_VERSION));
    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication core(argc, argv);
        parseCommandLine(core); // prints the answer and exits
    }
    GuestApplication app(argc, argv);
    g_options = parseCommandLine(app);

    // The gallery only draws: it has no business with the store, log and
    // caches of the display installed for this user.
    std::optional<QTemporaryDir> galleryData;
    if (!g_options.galleryDir.isEmpty() && g_options.dataDir.isEmpty()) {
        galleryData.emplace();
        if (!galleryData->isValid()) {
            std::fprintf(stderr, "guest-display: no temporary folder for the gallery: %s\n",
                         qPrintable(galleryData->errorString()));
            return kExitStartupFailed;
        }
        g_options.dataDir = galleryData->path();
    }

    AppPaths::setDataDir(g_options.dataDir);
    // Before anything is written to the data dir.
    SingleInstance dataDirGuard(AppPaths::dataDir());
    if (const int refused = guardDataDir(dataDirGuard))
        return refused;
    Logger::instance().setDocumentsDir(AppPaths::documentsDir());
    Logger::instance().setMirrorToStderr(g_options.logStderr);
    AppSettings::instance().load(AppSettings::resolvePath(g_options.settingsPath));

    // From the start-up sequence on; the gallery only draws, for a person who
    // waits for it.
    std::optional<AppWatchdog> watchdog;
    if (const int seconds = AppSettings::instance().watchdogSeconds(); seconds > 0 && g_options.galleryDir.isEmpty())
        watchdog.emplace(std::chrono::seconds(seconds));

    bool ready = false;
    int initExit = 0;
    auto task = runInit(config, &ready, &initExit);
    while (!ready)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (initExit != 0)
        return initExit;
    // Stopped while starting: quit() had no loop to end yet.
    if (app.stopRequested())
        return 0;
    // The gallery instead of the guest screens: every view state to PNG files.
    if (!g_options.galleryDir.isEmpty())
        return Gallery::run(g_options.galleryDir);

    // The reporter starts after the sequence, so its hooks wrap those above.
    CrashReporter::start(AppSettings::instance().crashReporterAddress());

    RootWindow *root = instanceApp();
    trimHeapWhenSettled(root);
    // Pairing by flag runs the sequence itself, once the payload is there.
    auto *home = root->findChild<ScreenHome *>();
    if (!g_options.pairCode.isEmpty() && home)
        home->setCheckConfigOnShow(false);
    auto *probe = new FirstFrameProbe(root);
    root->installEventFilter(probe);
    if (!g_options.screenshotDir.isEmpty()) {
        auto *steps = new StepScreenshots(root, g_options.screenshotDir, root);
        steps->setDescribe([root] { return pictureText(root); });
        // Pictured as it comes up over an order (the home screen has placed
        // it by now); it goes only with a fresh context, which is pictured
        // anyway.
        if (home)
            QObject::connect(home->linkWatch(), &LinkWatch::staleChanged, steps, [home, steps](bool stale) {
                if (stale && home->linkLoss() && home->linkLoss()->isVisible())
                    steps->captureSoon();
            });
    }
    const bool windowed =
        g_options.windowed || !g_options.screenshotDir.isEmpty() || QGuiApplication::platformName() == u"offscreen"_s;
    if (windowed)
        root->resize(1920, 1080);
    auto *placement = new ScreenPlacement(root, AppSettings::instance().screen(), !windowed, root);
    placement->place();

    if (const QString listen = AppSettings::instance().healthListen(); !listen.isEmpty()) {
        ServiceHealth &health = di<ServiceHealth>();
        health.setScreenProbe([root] { return screenShown(root); });
        health.start(listen);
    }

    // The service counts as started once the guest sees something; from
    // then on the UI loop beats the watchdog.
    auto *systemd = new ToolsSystemdNotify(&app);
    probe->m_then.push_back([systemd] { systemd->ready(); });
    // The home screen's debug overlay is in the first frame: from here on the
    // log file follows its stored switch.
    probe->m_then.push_back([] { runDetached(di<ServiceOrneloDebug>().syncLogFile()); });
    // A restart is no stop: the unit goes on with the same process.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, systemd,
                     [systemd] { g_restart ? systemd->reloading() : systemd->stopping(); });
    probe->m_then.push_back([&app] {
        freezeForTests(&app);
        restartForTests(&app);
    });
    // After the first frame: pairing never holds it back.
    if (!g_options.pairCode.isEmpty())
        probe->m_then.push_back([home] { runDetached(pairByFlag(g_options.pairCode, home)); });

    if (g_options.quitAfterMs >= 0) {
        QTimer::singleShot(g_options.quitAfterMs, &app, [root] {
            const QRect g = root->geometry();
            logI(u"window at %1,%2 size %3x%4 on screen [%5]"_s.arg(g.x())
                     .arg(g.y())
                     .arg(g.width())
                     .arg(g.height())
                     .arg(root->screen() ? root->screen()->name() : u"none"_s));
            if (!g_options.screenshotPath.isEmpty()) {
                if (!root->grab().save(g_options.screenshotPath, "PNG"))
                    logE(u"could not write the screenshot [%1]"_s.arg(g_options.screenshotPath));
            }
            if (g_options.startupReport)
                std::printf("rss_kb=%lld\n", static_cast<long long>(residentKb())), std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    const int code = app.exec();
    drainInFlightWork();
    if (watchdog)
        watchdog->stop();
    // The window and the services go while the application still exists:
    // routes hold animations that must not outlive it.
    delete std::exchange(g_root, nullptr);
    ServiceLocator::instance().reset();
    if (g_restart) {
        dataDirGuard.release();
        logI(u"starting again in place"_s);
        return AppRestart::replaceProcess(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(),
                                          g_arguments);
    }
    return code;
}
