#include "app/app.h"

#include "app/ui/root_window.h"
#include "configs/app_settings.h"
#include "support/app/app_paths.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace {
AppOptions g_options;
RootWindow *g_root = nullptr;

AppOptions parseCommandLine(const QApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Guest-facing display for a restaurant point of sale"_s);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption settings(u"settings"_s, u"Read settings from FILE (INI)."_s, u"FILE"_s);
    const QCommandLineOption dataDir(u"data-dir"_s,
                                     u"Write everything (store, log file, image cache, crash queue) under DIR."_s,
                                     u"DIR"_s);
    const QCommandLineOption windowed(u"windowed"_s, u"Run in a window instead of full screen."_s);
    const QCommandLineOption logStderr(u"log-stderr"_s, u"Also write log lines to standard error."_s);
    const QCommandLineOption screenshot(u"screenshot"_s, u"Render the window to FILE (PNG) and exit."_s,
                                       u"FILE"_s);
    const QCommandLineOption quitAfter(u"quit-after"_s, u"Exit after MS milliseconds (with --screenshot: shoot first)."_s,
                                       u"MS"_s);
    const QCommandLineOption gallery(u"gallery"_s, u"Render every control and screen state to PNG files in DIR."_s,
                                     u"DIR"_s);
    const QCommandLineOption pairCode(u"pair-code"_s, u"Pair with the terminal that issued CODE, without the dialog."_s,
                                      u"CODE"_s);
    parser.addOptions({settings, dataDir, windowed, logStderr, screenshot, quitAfter, gallery, pairCode});
    parser.process(app);

    AppOptions o;
    o.settingsPath = parser.value(settings);
    o.dataDir = parser.value(dataDir);
    o.windowed = parser.isSet(windowed);
    o.logStderr = parser.isSet(logStderr);
    o.screenshotPath = parser.value(screenshot);
    bool ok = false;
    const int ms = parser.value(quitAfter).toInt(&ok);
    o.quitAfterMs = parser.isSet(quitAfter) && ok ? ms : -1;
    o.galleryDir = parser.value(gallery);
    o.pairCode = parser.value(pairCode);
    return o;
}
} // namespace

const AppOptions &App::options()
{
    return g_options;
}

RootWindow *App::instanceApp()
{
    if (!g_root)
        g_root = new RootWindow();
    return g_root;
}

QWidget *App::buildProgressDialog(QWidget *parent)
{
    return new QWidget(parent);
}

QCoro::Task<void> App::init(std::shared_ptr<ConfigProduct> config, AppOptions options)
{
    Q_UNUSED(options);
    ServiceLocator::instance().registerSingleton<Config>(config);
    co_await registerLogger(false);
    logI(u"start"_s);
}

int App::start(int argc, char **argv, std::shared_ptr<ConfigProduct> config)
{
    QApplication::setApplicationName(u"guest-display"_s);
    QApplication::setOrganizationName(u"guest-display"_s);
    QApplication::setApplicationVersion(QStringLiteral(GD_VERSION));
    QApplication app(argc, argv);
    g_options = parseCommandLine(app);

    AppPaths::setDataDir(g_options.dataDir);
    Logger::instance().setDocumentsDir(AppPaths::documentsDir());
    Logger::instance().setMirrorToStderr(g_options.logStderr);
    AppSettings::instance().load(AppSettings::resolvePath(g_options.settingsPath));

    bool ready = false;
    auto task = init(config, g_options);
    task.then([&ready]() { ready = true; });
    while (!ready)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    RootWindow *root = instanceApp();
    if (g_options.windowed || !g_options.screenshotPath.isEmpty())
        root->resize(1920, 1080), root->show();
    else
        root->showFullScreen();

    if (g_options.quitAfterMs >= 0) {
        QTimer::singleShot(g_options.quitAfterMs, &app, [root] {
            if (!g_options.screenshotPath.isEmpty())
                root->grab().save(g_options.screenshotPath, "PNG");
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
