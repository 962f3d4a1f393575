#include "support/libs/crash/crash_signal_handler.h"

#include <QDir>

#include <csignal>
#include <cstring>
#include <cwchar>
#include <string>

#include <windows.h>

namespace {

// Everything the handlers touch is prepared here, outside of them: the queue
// path as wide characters and the release text.

constexpr size_t kPathCapacity = 4096;
wchar_t g_signalDirW[kPathCapacity] = {0}; // "<queue dir>\", or empty: no file
char g_signalRelease[128] = {0};
volatile LONG g_inFatalHandler = 0;
volatile LONG g_fatalAlreadyReported = 0;
bool g_handlersInstalled = false;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
// Room for the exception filter when the fault is a stack overflow.
constexpr ULONG kStackGuarantee = 64 * 1024;
// What abort() exits with on Windows.
constexpr int kAbortExitCode = 3;

void writeText(HANDLE file, const char *s)
{
    DWORD written = 0;
    WriteFile(file, s, static_cast<DWORD>(std::strlen(s)), &written, nullptr);
}

void writeStderr(const char *s)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE)
        writeText(err, s);
}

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

void formatDecimal(char *out, unsigned long long value)
{
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    int i = 0;
    while (n > 0)
        out[i++] = tmp[--n];
    out[i] = '\0';
}

unsigned long long nowMs()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (ticks - 116444736000000000ULL) / 10000ULL;
}

// "<dir><ms>-<kind>-<pid>.crash", created new; INVALID_HANDLE_VALUE when it cannot be.
HANDLE openReport(const wchar_t *kind, unsigned long long ms)
{
    wchar_t path[kPathCapacity + 64];
    size_t at = 0;
    const auto appendWide = [&path, &at](const wchar_t *text) {
        for (const wchar_t *p = text; *p != 0 && at < kPathCapacity + 63; ++p)
            path[at++] = *p;
    };
    const auto appendNumber = [&appendWide](unsigned long long value, int minDigits) {
        wchar_t digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n < minDigits && n < 23)
            digits[n++] = L'0';
        wchar_t text[24];
        int i = 0;
        while (n > 0)
            text[i++] = digits[--n];
        text[i] = 0;
        appendWide(text);
    };
    appendWide(g_signalDirW);
    appendNumber(ms, 13);
    appendWide(L"-");
    appendWide(kind);
    appendWide(L"-");
    appendNumber(GetCurrentProcessId(), 1);
    appendWide(L".crash");
    path[at] = 0;
    return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void writeNumber(HANDLE file, unsigned long long value)
{
    char number[32];
    formatDecimal(number, value);
    writeText(file, number);
}

void writeReportTail(HANDLE file, unsigned long long ms)
{
    writeText(file, "\npid=");
    writeNumber(file, GetCurrentProcessId());
    writeText(file, "\ntime_ms=");
    writeNumber(file, ms);
    writeText(file, "\nrelease=");
    writeText(file, g_signalRelease);
    writeText(file, "\nbacktrace:\n");
}

void writeBacktrace(HANDLE file)
{
    void *frames[62];
    const USHORT count = CaptureStackBackTrace(0, 62, frames, nullptr);
    char number[32];
    for (USHORT i = 0; i < count; ++i) {
        formatHex(number, reinterpret_cast<unsigned long long>(frames[i]));
        writeText(file, "[");
        writeText(file, number);
        writeText(file, "]\n");
    }
}

// One report per death: the first fault wins, a second one while writing is
// not reported again.
bool claimReport()
{
    return InterlockedExchange(&g_inFatalHandler, 1) == 0 && !g_fatalAlreadyReported;
}

void writeFatalReport(const char *name, unsigned long long code, const void *address)
{
    if (g_signalDirW[0] == 0)
        return;
    const unsigned long long ms = nowMs();
    HANDLE file = openReport(L"signal", ms);
    if (file == INVALID_HANDLE_VALUE)
        return;
    char number[32];
    writeText(file, "guest-display fatal signal report\nsignal=");
    writeText(file, std::strcmp(name, "SIGABRT") == 0 ? "22" : "0");
    writeText(file, "\nname=");
    writeText(file, name);
    if (code != 0) {
        formatHex(number, code);
        writeText(file, number);
    }
    if (address) {
        writeText(file, "\naddress=");
        formatHex(number, reinterpret_cast<unsigned long long>(address));
        writeText(file, number);
    }
    writeReportTail(file, ms);
    writeBacktrace(file);
    FlushFileBuffers(file);
    CloseHandle(file);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS *pointers)
{
    const EXCEPTION_RECORD *record = pointers ? pointers->ExceptionRecord : nullptr;
    if (claimReport()) {
        writeStderr("guest-display: fatal exception\n");
        writeFatalReport("EXCEPTION_", record ? record->ExceptionCode : 0, record ? record->ExceptionAddress : nullptr);
    }
    if (g_previousFilter) {
        const LONG next = g_previousFilter(pointers);
        if (next != EXCEPTION_CONTINUE_SEARCH)
            return next;
    }
    // Ends the process with the exception's code. Searching on would hand
    // it to Windows Error Reporting, whose dialog would keep the dead
    // program on screen, and its restart away, until someone closes it.
    return EXCEPTION_EXECUTE_HANDLER;
}

// abort(), std::terminate() and failed asserts come here, not to the
// exception filter. Returning would let the runtime show its message box.
void onAbort(int /*sig*/)
{
    if (claimReport()) {
        writeStderr("guest-display: fatal signal SIGABRT\n");
        writeFatalReport("SIGABRT", 0, nullptr);
    }
    TerminateProcess(GetCurrentProcess(), kAbortExitCode);
}

void copyToBuffer(char *buffer, size_t capacity, const QByteArray &value)
{
    if (static_cast<size_t>(value.size()) + 1 > capacity) {
        buffer[0] = '\0';
        return;
    }
    std::memcpy(buffer, value.constData(), static_cast<size_t>(value.size()));
    buffer[value.size()] = '\0';
}

} // namespace

void CrashSignalHandler::install()
{
    if (g_handlersInstalled)
        return;
    g_handlersInstalled = true;
    // No "program has stopped working" or "cannot find the disk" boxes: an
    // unattended display has nobody to answer them.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ULONG guarantee = kStackGuarantee;
    SetThreadStackGuarantee(&guarantee);
    g_previousFilter = SetUnhandledExceptionFilter(&onUnhandledException);
    std::signal(SIGABRT, &onAbort);
}

void CrashSignalHandler::markFatalReported()
{
    g_fatalAlreadyReported = 1;
}

void CrashSignalHandler::setReportDir(const QString &dir, const QString &release)
{
    const std::wstring wide = dir.isEmpty() ? std::wstring() : QDir::toNativeSeparators(dir + u'/').toStdWString();
    if (wide.size() + 1 > kPathCapacity) {
        g_signalDirW[0] = 0;
    } else {
        std::wmemcpy(g_signalDirW, wide.c_str(), wide.size());
        g_signalDirW[wide.size()] = 0;
    }
    copyToBuffer(g_signalRelease, sizeof(g_signalRelease), release.toUtf8());
}

// Another thread's stack cannot be walked without the debugging library;
// the report names the freeze and its length.
void CrashSignalHandler::markUiThread() {}

void CrashSignalHandler::writeFrozenReport(int seconds)
{
    if (g_signalDirW[0] == 0)
        return;
    const unsigned long long ms = nowMs();
    HANDLE file = openReport(L"frozen", ms);
    if (file == INVALID_HANDLE_VALUE)
        return;
    writeText(file, "guest-display fatal signal report\nsignal=0\nname=UI_LOOP_FROZEN\nfrozen_s=");
    writeNumber(file, static_cast<unsigned long long>(seconds > 0 ? seconds : 0));
    writeReportTail(file, ms);
    FlushFileBuffers(file);
    CloseHandle(file);
}

void CrashSignalHandler::endProcessNow(int exitCode)
{
    // ExitProcess would run the libraries' detach code, which may wait on a
    // lock the frozen thread holds.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
    for (;;)
        Sleep(INFINITE);
}
