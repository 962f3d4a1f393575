#pragma once

#include "configs/config_product.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

class QWidget;
class RootWindow;

// What the command line asked for.
struct AppOptions {
    QString settingsPath;
    QString dataDir;
    bool windowed = false;
    bool logStderr = false;
    QString screenshotPath;
    QString screenshotDir; // a picture after each new guest context
    int quitAfterMs = -1;
    QString galleryDir;
    QString pairCode;
    bool startupReport = false;
};

class App final
{
public:
    // Parses the command line, runs the start-up sequence, starts the crash
    // reporter and shows the root window. Returns the process exit code.
    static int start(int argc, char **argv, std::shared_ptr<ConfigProduct> config);
    // The start-up sequence; each step finishes before the next begins.
    static QCoro::Task<void> init(std::shared_ptr<ConfigProduct> config, AppOptions options);
    // The root view; created once.
    static RootWindow *instanceApp();
    static QWidget *buildProgressDialog(QWidget *parent);
    static const AppOptions &options();
    // Ends the loop and starts the program again with the same arguments,
    // in place (AppRestart), once this run has let go of its data dir (the
    // shipped configuration is read at start-up only).
    static void restart();
};
