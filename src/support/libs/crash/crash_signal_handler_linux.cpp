#include "support/libs/crash/crash_signal_handler.h"

#include <QDir>
#include <QFile>

#include <atomic>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <execinfo.h>
#define GD_HAVE_BACKTRACE 1
#endif

namespace {

// Everything the handler touches is prepared here, outside of it: the queue
// path as bytes, the release text, an alternate stack (a stack overflow leaves
// none to run on) and backtrace()'s lazily loaded unwinder.

constexpr size_t kPathCapacity = 4096;
char g_signalRelease[128] = {0};
volatile sig_atomic_t g_inFatalHandler = 0;
volatile sig_atomic_t g_fatalAlreadyReported = 0;
bool g_handlersInstalled = false;

void copyToBuffer(char *buffer, size_t capacity, const QByteArray &value)
{
    if (static_cast<size_t>(value.size()) + 1 > capacity) {
        buffer[0] = '\0';
        return;
    }
    std::memcpy(buffer, value.constData(), static_cast<size_t>(value.size()));
    buffer[value.size()] = '\0';
}

char g_signalDir[kPathCapacity] = {0}; // "<queue dir>/", or empty: no file
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kFatalSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
struct sigaction g_previousActions[kFatalSignalCount];
constexpr size_t kAltStackSize = 64 * 1024;
alignas(16) char g_altStack[kAltStackSize];

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "UNKNOWN";
    }
}

size_t cstrLength(const char *s)
{
    size_t n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

void writeText(int fd, const char *s)
{
    size_t left = cstrLength(s);
    while (left > 0) {
        const ssize_t n = ::write(fd, s, left);
        if (n <= 0)
            return;
        s += n;
        left -= static_cast<size_t>(n);
    }
}

// Decimal or hexadecimal digits into `out` (at least 2 + 16 + 1 bytes).
void formatNumber(char *out, unsigned long long value, unsigned base, int minDigits = 1)
{
    char digits[24];
    int n = 0;
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value != 0 && n < 23);
    while (n < minDigits && n < 23)
        digits[n++] = '0';
    int i = 0;
    if (base == 16) {
        out[i++] = '0';
        out[i++] = 'x';
    }
    while (n > 0)
        out[i++] = digits[--n];
    out[i] = '\0';
}

void writeNumber(int fd, unsigned long long value, unsigned base = 10)
{
    char buffer[32];
    formatNumber(buffer, value, base);
    writeText(fd, buffer);
}

unsigned long long nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000ULL
           + static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
}

// "<dir><ms>-<kind>-<pid>.crash", created new; -1 when it cannot be.
int openReport(const char *kind, unsigned long long ms)
{
    char path[kPathCapacity + 64];
    size_t at = 0;
    const auto append = [&path, &at](const char *text) {
        for (const char *p = text; *p != '\0' && at < sizeof(path) - 1; ++p)
            path[at++] = *p;
    };
    append(g_signalDir);
    char number[32];
    formatNumber(number, ms, 10, 13);
    append(number);
    append("-");
    append(kind);
    append("-");
    formatNumber(number, static_cast<unsigned long long>(::getpid()), 10);
    append(number);
    append(".crash");
    path[at] = '\0';
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// pid, time, release and the "backtrace:" line that the frames follow.
void writeReportTail(int fd, unsigned long long ms)
{
    writeText(fd, "\npid=");
    writeNumber(fd, static_cast<unsigned long long>(::getpid()));
    writeText(fd, "\ntime_ms=");
    writeNumber(fd, ms);
    writeText(fd, "\nrelease=");
    writeText(fd, g_signalRelease);
    writeText(fd, "\nbacktrace:\n");
}

void writeBacktrace(int fd)
{
#ifdef GD_HAVE_BACKTRACE
    void *frames[128];
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);
#else
    (void)fd;
#endif
}

void writeSignalReport(int sig, const siginfo_t *info)
{
    const unsigned long long ms = nowMs();
    const int fd = openReport("signal", ms);
    if (fd < 0)
        return;
    writeText(fd, "guest-display fatal signal report\nsignal=");
    writeNumber(fd, static_cast<unsigned long long>(sig));
    writeText(fd, "\nname=");
    writeText(fd, signalName(sig));
    if (info) {
        writeText(fd, "\ncode=");
        writeNumber(fd, static_cast<unsigned long long>(static_cast<unsigned>(info->si_code)));
        if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) {
            writeText(fd, "\naddress=");
            writeNumber(fd, reinterpret_cast<unsigned long long>(info->si_addr), 16);
        }
    }
    writeReportTail(fd, ms);
    writeBacktrace(fd);
    ::fsync(fd);
    ::close(fd);
}

// A frozen UI thread is asked, by a signal, to write its own stack into the
// report the watchdog holds open; a thread stuck where no signal reaches it
// leaves the report without frames.
// Lock-free atomics: safe in a signal handler and ordered between the threads.
pthread_t g_uiThread{};
std::atomic<bool> g_uiThreadKnown{false};
std::atomic<int> g_stackFd{-1};
std::atomic<bool> g_stackWritten{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void onStackRequest(int /*sig*/)
{
    const int fd = g_stackFd.load();
    if (fd >= 0)
        writeBacktrace(fd);
    g_stackWritten.store(true);
}

void onFatalSignal(int sig, siginfo_t *info, void * /*context*/)
{
    int index = -1;
    for (int i = 0; i < kFatalSignalCount; ++i)
        if (kFatalSignals[i] == sig)
            index = i;

    if (!g_inFatalHandler) {
        g_inFatalHandler = 1;
        writeText(STDERR_FILENO, "guest-display: fatal signal ");
        writeText(STDERR_FILENO, signalName(sig));
        writeText(STDERR_FILENO, "\n");
        if (g_signalDir[0] != '\0' && !g_fatalAlreadyReported)
            writeSignalReport(sig, info);
    }

    // Hand the signal on to whoever had it before (the default action, most
    // often): the signal stays blocked while this handler runs, so the raise
    // takes effect as soon as it returns; a fault re-executes and lands there
    // anyway.
    struct sigaction next {
    };
    if (index >= 0)
        next = g_previousActions[index];
    if (index < 0 || next.sa_handler == SIG_IGN || ((next.sa_flags & SA_SIGINFO) == 0 && next.sa_handler == SIG_DFL)) {
        next = {};
        next.sa_handler = SIG_DFL;
        sigemptyset(&next.sa_mask);
    }
    ::sigaction(sig, &next, nullptr);
    ::raise(sig);
}

void warmUpBacktrace();

void installHandlers()
{
    warmUpBacktrace();
    stack_t altStack{};
    altStack.ss_sp = g_altStack;
    altStack.ss_size = kAltStackSize;
    altStack.ss_flags = 0;
    ::sigaltstack(&altStack, nullptr);

    for (int i = 0; i < kFatalSignalCount; ++i) {
        struct sigaction action {
        };
        action.sa_sigaction = &onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigaction(kFatalSignals[i], &action, &g_previousActions[i]);
    }
}

void warmUpBacktrace()
{
#ifdef GD_HAVE_BACKTRACE
    // The first call loads libgcc's unwinder (and allocates); do it now, not
    // inside a handler.
    void *warmUp[4];
    ::backtrace(warmUp, 4);
#endif
}

} // namespace

void CrashSignalHandler::install()
{
    if (g_handlersInstalled)
        return;
    g_handlersInstalled = true;
    installHandlers();
}

void CrashSignalHandler::markFatalReported()
{
    g_fatalAlreadyReported = 1;
}

void CrashSignalHandler::setReportDir(const QString &dir, const QString &release)
{
    copyToBuffer(g_signalDir, kPathCapacity, dir.isEmpty() ? QByteArray() : QFile::encodeName(dir + u'/'));
    copyToBuffer(g_signalRelease, sizeof(g_signalRelease), release.toUtf8());
}

void CrashSignalHandler::markUiThread()
{
    warmUpBacktrace();
    g_uiThread = ::pthread_self();
    g_uiThreadKnown.store(true);
    struct sigaction action {
    };
    action.sa_handler = &onStackRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGRTMIN, &action, nullptr);
}

void CrashSignalHandler::writeFrozenReport(int seconds)
{
    if (g_signalDir[0] == '\0')
        return;
    const unsigned long long ms = nowMs();
    const int fd = openReport("frozen", ms);
    if (fd < 0)
        return;
    writeText(fd, "guest-display fatal signal report\nsignal=0\nname=UI_LOOP_FROZEN\nfrozen_s=");
    writeNumber(fd, static_cast<unsigned long long>(seconds > 0 ? seconds : 0));
    writeReportTail(fd, ms);
    if (g_uiThreadKnown.load() && !::pthread_equal(g_uiThread, ::pthread_self())) {
        g_stackWritten.store(false);
        g_stackFd.store(fd);
        if (::pthread_kill(g_uiThread, SIGRTMIN) == 0) {
            // A second is plenty for a thread that can take a signal at all.
            const timespec step{0, 10 * 1000 * 1000};
            for (int i = 0; i < 100 && !g_stackWritten.load(); ++i)
                ::nanosleep(&step, nullptr);
        }
        g_stackFd.store(-1);
    }
    ::fsync(fd);
    ::close(fd);
}

void CrashSignalHandler::endProcessNow(int exitCode)
{
    ::_exit(exitCode);
}
