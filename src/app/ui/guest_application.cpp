#include "app/ui/guest_application.h"

#include "support/libs/logger/logger.h"
#include "support/utils/utils_async.h"
#include "support/utils/utils_stack_trace.h"

#include <QSocketNotifier>

#include <cstdio>
#include <exception>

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

GuestApplication::GuestApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    installStopSignals();
}

GuestApplication::~GuestApplication() = default;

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
#endif
}

void GuestApplication::onStopSignal()
{
#ifdef Q_OS_UNIX
    char bytes[16];
    const ssize_t n = ::read(g_stopPipe[0], bytes, sizeof bytes);
    if (n <= 0)
        return;
    m_stopRequested = true;
    logI(u"stopping on %1"_s.arg(QLatin1StringView(stopSignalName(bytes[0]))));
    quit();
#endif
}
