/*
 * Leaves a small text report on disk when the process dies from a fatal signal or, on Windows, an
 * unhandled exception, then lets the death go on as it would have. Normal code fills fixed global
 * buffers with the report directory and release text, and the handler reads them at crash time, so
 * it needs no heap or Qt. The directory may be set before or after installation, but while it is
 * empty no report file is written. Two flags shared with the handler stop a second report of the
 * same death. Both platforms write key=value lines followed by a backtrace.
 */
#include "support/libs/crash/crash_signal_handler.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#include <cwchar>
#include <string>
#else
#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#endif

#if defined(__GLIBC__)
#include <execinfo.h>
// Where this is not defined, the non-Windows report still ends with its "backtrace:" line, with no
// frames after it.
#define GD_HAVE_BACKTRACE 1
#endif

namespace {

// Everything the handler touches is prepared here, outside of it: the queue
// path as bytes, the release text, an alternate stack (a stack overflow leaves
// none to run on) and backtrace()'s lazily loaded unwinder.

constexpr size_t kPathCapacity = 4096;
char g_signalRelease[128] = {0};
// The flags are volatile sig_atomic_t because a signal can interrupt normal code at any point and
// the handler must still read a whole value.
volatile sig_atomic_t g_inFatalHandler = 0;
volatile sig_atomic_t g_fatalAlreadyReported = 0;
bool g_handlersInstalled = false;

// Copies all of the value or none of it: text that does not fit with its terminator leaves an
// empty string, since a cut path would name another directory. With the 128-byte release buffer,
// 127 bytes fit and 128 give an empty release.
void copyToBuffer(char *buffer, size_t capacity, const QByteArray &value)
{
    if (static_cast<size_t>(value.size()) + 1 > capacity) {
        buffer[0] = '\0';
        return;
    }
    std::memcpy(buffer, value.constData(), static_cast<size_t>(value.size()));
    buffer[value.size()] = '\0';
}

#ifndef Q_OS_WIN

char g_signalDir[kPathCapacity] = {0}; // "<queue dir>/", or empty: no file
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kFatalSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
// Filled by installHandlers() in the order of kFatalSignals, so one index serves both arrays.
struct sigaction g_previousActions[kFatalSignalCount];
// Must hold the frames of the handler and what it calls, including a path buffer of 4160 bytes and
// 128 frame pointers, plus whatever backtrace() uses.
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

// write() may accept part of the text, so this loops over the rest; an error drops the remainder,
// as the handler has no better way to report it.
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
    // The digits come out lowest first and are copied back in reverse: 255 in base 16 is stored as
    // "f", "f" and ends as "0xff". The longest 64-bit value takes 20 decimal digits, so the limit
    // of 23 cuts nothing off in base 10 or 16.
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

void writeSignalReport(int sig, const siginfo_t *info)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ULL
                                  + static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;

    // The directory takes at most 4095 bytes, and the rest at most 20 + 8 + 20 + 6 plus the
    // terminator, which the extra 64 bytes cover.
    char path[kPathCapacity + 64];
    size_t at = 0;
    for (const char *p = g_signalDir; *p != '\0' && at < kPathCapacity; ++p)
        path[at++] = *p;
    char number[32];
    // Padding to 13 digits keeps the time prefix at one width, so file names sort by time as plain
    // text.
    formatNumber(number, ms, 10, 13);
    for (const char *p = number; *p != '\0'; ++p)
        path[at++] = *p;
    for (const char *p = "-signal-"; *p != '\0'; ++p)
        path[at++] = *p;
    formatNumber(number, static_cast<unsigned long long>(::getpid()), 10);
    for (const char *p = number; *p != '\0'; ++p)
        path[at++] = *p;
    for (const char *p = ".crash"; *p != '\0'; ++p)
        path[at++] = *p;
    path[at] = '\0';

    // O_EXCL makes open fail rather than overwrite a report with the same millisecond and pid;
    // mode 0600 keeps the file to its owner.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeText(fd, "guest-display fatal signal report\nsignal=");
    writeNumber(fd, static_cast<unsigned long long>(sig));
    writeText(fd, "\nname=");
    writeText(fd, signalName(sig));
    if (info) {
        writeText(fd, "\ncode=");
        // Going through unsigned keeps a negative si_code at 32 bits: -6 is written as 4294967290.
        writeNumber(fd, static_cast<unsigned long long>(static_cast<unsigned>(info->si_code)));
        // si_addr holds a fault address for these four signals; SIGABRT has none, so its report
        // lacks the line.
        if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) {
            writeText(fd, "\naddress=");
            writeNumber(fd, reinterpret_cast<unsigned long long>(info->si_addr), 16);
        }
    }
    writeText(fd, "\npid=");
    writeNumber(fd, static_cast<unsigned long long>(::getpid()));
    writeText(fd, "\ntime_ms=");
    writeNumber(fd, ms);
    writeText(fd, "\nrelease=");
    writeText(fd, g_signalRelease);
    writeText(fd, "\nbacktrace:\n");
#ifdef GD_HAVE_BACKTRACE
    void *frames[128];
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);
#endif
    ::fsync(fd);
    ::close(fd);
}

void onFatalSignal(int sig, siginfo_t *info, void * /*context*/)
{
    int index = -1;
    for (int i = 0; i < kFatalSignalCount; ++i)
        if (kFatalSignals[i] == sig)
            index = i;

    // A second fatal signal raised while reporting skips straight to the hand-over below, so a
    // crash inside the report code cannot loop.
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
    // An ignored signal is turned into the default action too, so the process ends instead of
    // carrying on after a fatal fault. An earlier real handler is kept with its own flags and
    // mask.
    if (index < 0 || next.sa_handler == SIG_IGN || ((next.sa_flags & SA_SIGINFO) == 0 && next.sa_handler == SIG_DFL)) {
        next = {};
        next.sa_handler = SIG_DFL;
        sigemptyset(&next.sa_mask);
    }
    ::sigaction(sig, &next, nullptr);
    ::raise(sig);
}

void installHandlers()
{
#ifdef GD_HAVE_BACKTRACE
    // The first call loads libgcc's unwinder (and allocates); do it now, not
    // inside the handler.
    void *warmUp[4];
    ::backtrace(warmUp, 4);
#endif
    // sigaltstack acts on the calling thread, so it matters which thread runs the installation.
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
        // SA_ONSTACK moves the handler to the alternate stack, and SA_SIGINFO supplies the
        // siginfo_t that the code and address lines come from.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigaction(kFatalSignals[i], &action, &g_previousActions[i]);
    }
}

#else // Q_OS_WIN

wchar_t g_signalDirW[kPathCapacity] = {0};
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

void writeTextW(HANDLE file, const char *s)
{
    DWORD written = 0;
    WriteFile(file, s, static_cast<DWORD>(std::strlen(s)), &written, nullptr);
}

// A 64-bit value has at most 16 hex digits, so tmp cannot overflow; the do loop still gives "0x0"
// for zero.
void formatHex(char *out, unsigned long long value)
{
    static const char digits[] = "0123456789abcdef";
    char tmp[17];
    int n = 0;
    do {
        tmp[n++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    int i = 0;
    out[i++] = '0';
    out[i++] = 'x';
    while (n > 0)
        out[i++] = tmp[--n];
    out[i] = '\0';
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS *pointers)
{
    if (!g_inFatalHandler && !g_fatalAlreadyReported && g_signalDirW[0] != 0) {
        g_inFatalHandler = 1;
        FILETIME ft;
        GetSystemTimeAsFileTime(&ft);
        // FILETIME arrives as two 32-bit halves counting units of 100 ns, so 10,000 of them make
        // one millisecond.
        const unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        const unsigned long long ms = (ticks - 116444736000000000ULL) / 10000ULL;
        wchar_t path[kPathCapacity + 64];
        _snwprintf_s(path, _countof(path), _TRUNCATE, L"%ls%013llu-signal-%lu.crash", g_signalDirW, ms,
                     static_cast<unsigned long>(GetCurrentProcessId()));
        // CREATE_NEW fails if the name already exists, leaving the earlier report as it is.
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char number[32];
            const DWORD code = pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode : 0;
            // There is no signal number here, so signal is 0 and the exception code goes into the
            // name: 0xC0000005 gives "EXCEPTION_0xc0000005".
            writeTextW(file, "guest-display fatal signal report\nsignal=0\nname=EXCEPTION_");
            formatHex(number, code);
            writeTextW(file, number);
            writeTextW(file, "\ntime_ms=");
            _snprintf_s(number, sizeof(number), _TRUNCATE, "%llu", ms);
            writeTextW(file, number);
            writeTextW(file, "\nrelease=");
            writeTextW(file, g_signalRelease);
            writeTextW(file, "\nbacktrace:\n");
            void *frames[62];
            const USHORT count = CaptureStackBackTrace(0, 62, frames, nullptr);
            for (USHORT i = 0; i < count; ++i) {
                formatHex(number, reinterpret_cast<unsigned long long>(frames[i]));
                writeTextW(file, "[");
                writeTextW(file, number);
                writeTextW(file, "]\n");
            }
            FlushFileBuffers(file);
            CloseHandle(file);
        }
    }
    // A filter that was there before still decides the outcome; without one, the system's normal
    // handling of the crash goes on.
    return g_previousFilter ? g_previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

void installHandlers()
{
    g_previousFilter = SetUnhandledExceptionFilter(&onUnhandledException);
}

#endif

} // namespace

void CrashSignalHandler::install()
{
    // A second installation would save this file's own handler as the previous one, and the
    // hand-over would then lead back to itself.
    if (g_handlersInstalled)
        return;
    g_handlersInstalled = true;
    installHandlers();
}

// For a caller that has already recorded this death: the handler still runs and passes the signal
// or exception on, but writes no report file.
void CrashSignalHandler::markFatalReported()
{
    g_fatalAlreadyReported = 1;
}

// Stores the directory with its trailing separator, so the handler can append a file name
// directly. An empty or too long directory leaves the buffer empty, which turns report files off
// while the handlers stay installed.
void CrashSignalHandler::setReportDir(const QString &dir, const QString &release)
{
#ifdef Q_OS_WIN
    const std::wstring wide = dir.isEmpty() ? std::wstring() : QDir::toNativeSeparators(dir + u'/').toStdWString();
    if (wide.size() + 1 > kPathCapacity) {
        g_signalDirW[0] = 0;
    } else {
        std::wmemcpy(g_signalDirW, wide.c_str(), wide.size());
        g_signalDirW[wide.size()] = 0;
    }
#else
    copyToBuffer(g_signalDir, kPathCapacity, dir.isEmpty() ? QByteArray() : QFile::encodeName(dir + u'/'));
#endif
    copyToBuffer(g_signalRelease, sizeof(g_signalRelease), release.toUtf8());
}
