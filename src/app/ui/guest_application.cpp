#include "app/ui/guest_application.h"

#include "support/libs/logger/logger.h"
#include "support/utils/utils_async.h"
#include "support/utils/utils_stack_trace.h"

#include <QSocketNotifier>

#include <cstdio>
#include <exception>

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>

#include <windows.h>
#endif
#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

#ifdef Q_OS_UNIX
namespace {

// [0] is read by the event loop, [1] written by the handler. Never closed:
// a signal may come in while the application object is going away.
int g_stopPipe[2] = {-1, -1};

// Async-signal-safe only: write(), sigaction(), errno.
void onStopSignalRaised(int sig)
{
    const int savedErrno = errno;
    // The next one of either kind takes the default action: the process ends
    // even when the loop is stuck and never reads this byte.
    struct sigaction dfl {
    };
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGTERM, &dfl, nullptr);
    ::sigaction(SIGINT, &dfl, nullptr);
    const char byte = static_cast<char>(sig);
    // Non-blocking: with the pair full the loop has a byte to read already.
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
    errno = savedErrno;
}

const char *stopSignalName(int sig)
{
    return sig == SIGINT ? "SIGINT" : "SIGTERM";
}

} // namespace
#endif

#ifdef Q_OS_WIN
// Windows' SIGTERM: another program asks this one to end by posting WM_CLOSE
// to its main thread (QProcess::terminate() does, as launchers and installers
// do). It comes with no window, so nothing would handle it: the display,
// drawn offscreen or not, would go on until killed.
class GuestApplication::StopMessageFilter final : public QAbstractNativeEventFilter
{
public:
    explicit StopMessageFilter(GuestApplication *app) : m_app(app) {}
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const auto *msg = static_cast<const MSG *>(message);
        if (eventType != "windows_generic_MSG" || msg->message != WM_CLOSE || msg->hwnd != nullptr)
            return false;
        m_app->stopOn("WM_CLOSE");
        return true;
    }

private:
    GuestApplication *m_app;
};
#else
// Elsewhere the stop signals do it.
class GuestApplication::StopMessageFilter final
{
};
#endif

GuestApplication::GuestApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    installStopSignals();
}

GuestApplication::~GuestApplication()
{
#ifdef Q_OS_WIN
    removeNativeEventFilter(m_stopFilter.get());
#endif
}

bool GuestApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        reportUnhandledError(QString::fromUtf8(e.what()), currentStackTrace());
    } catch (...) {
        reportUnhandledError(u"unknown exception"_s, currentStackTrace());
    }
    // The event counts as not handled; the loop goes on with the next one.
    return false;
}

void GuestApplication::installStopSignals()
{
#ifdef Q_OS_UNIX
    if (g_stopPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_stopPipe) != 0) {
        g_stopPipe[0] = g_stopPipe[1] = -1;
        std::fprintf(stderr,
                     "guest-display: no socket pair for SIGTERM/SIGINT (errno %d); they end the program "
                     "without a clean stop\n",
                     errno);
        return;
    }
    m_stopNotifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, this);
    connect(m_stopNotifier, &QSocketNotifier::activated, this, &GuestApplication::onStopSignal);
    for (const int sig : {SIGTERM, SIGINT}) {
        struct sigaction action {
        };
        action.sa_handler = &onStopSignalRaised;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(sig, &action, nullptr);
    }
#elif defined(Q_OS_WIN)
    m_stopFilter = std::make_unique<StopMessageFilter>(this);
    installNativeEventFilter(m_stopFilter.get());
#endif
}

void GuestApplication::stopOn(const char *what)
{
    m_stopRequested = true;
    logI(u"stopping on %1"_s.arg(QLatin1StringView(what)));
    quit();
}

void GuestApplication::onStopSignal()
{
#ifdef Q_OS_UNIX
    char bytes[16];
    const ssize_t n = ::read(g_stopPipe[0], bytes, sizeof bytes);
    if (n <= 0)
        return;
    stopOn(stopSignalName(bytes[0]));
#endif
}
