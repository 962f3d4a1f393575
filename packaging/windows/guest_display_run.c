// guest-display-run.exe: what the logon task starts. It runs guest-display.exe
// from its own folder with the arguments it was given, and starts it again
// whenever it ends with a code other than 0: a crash, a frozen UI loop that
// the program's watchdog ended (10), a failed start, or the program asking to
// be started anew (11, at once). Task Scheduler's own "restart on failure" does not see a
// program's exit code; it only covers a task that could not be started.
//
// The display runs in a job that ends with this process, so ending the task
// (schtasks /End, an upgrade) ends the display too.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shlobj.h>
#include <stdio.h>
#include <wchar.h>

enum { TEXT_MAX = 32768 };

// A failure is followed by a new start after 5 s; once the program has failed
// within a minute of its start twice in a row, after a minute, so a program
// that cannot start does not spin.
static const DWORD kQuickRestartMs = 5000;
// The program asks to be started again at once (back to the shipped
// configuration from the debug screen): no failure, no pause.
static const DWORD kExitStartAgain = 11;
static const DWORD kSlowRestartMs = 60000;
static const ULONGLONG kRanLongEnoughMs = 60000;
static const LONGLONG kLogLimitBytes = 1 << 20;

// %LOCALAPPDATA%\guest-display\guest-display-run.log, one line a restart; at
// 1 MiB it moves to .old, so it never grows without end.
static void logLine(const wchar_t *text)
{
    wchar_t *local = NULL;
    if (SHGetKnownFolderPath(&FOLDERID_LocalAppData, 0, NULL, &local) != S_OK)
        return;
    wchar_t dir[MAX_PATH], path[MAX_PATH], old[MAX_PATH];
    swprintf(dir, MAX_PATH, L"%ls\\guest-display", local);
    CoTaskMemFree(local);
    CreateDirectoryW(dir, NULL);
    swprintf(path, MAX_PATH, L"%ls\\guest-display-run.log", dir);
    swprintf(old, MAX_PATH, L"%ls\\guest-display-run.log.old", dir);
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (GetFileAttributesExW(path, GetFileExInfoStandard, &info) &&
        (((LONGLONG)info.nFileSizeHigh << 32) | info.nFileSizeLow) > kLogLimitBytes)
        MoveFileExW(path, old, MOVEFILE_REPLACE_EXISTING);

    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t line[1024];
    int n = swprintf(line, 1024, L"%04u-%02u-%02u %02u:%02u:%02u %ls\r\n", t.wYear, t.wMonth, t.wDay, t.wHour,
                     t.wMinute, t.wSecond, text);
    char utf8[4096];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line, n, utf8, sizeof utf8, NULL, NULL);
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(file, utf8, (DWORD)bytes, &written, NULL);
    CloseHandle(file);
}

// The arguments of this process's command line, after its program name.
static const wchar_t *ownArguments(void)
{
    const wchar_t *p = GetCommandLineW();
    if (*p == L'"') {
        p = wcschr(p + 1, L'"');
        p = p ? p + 1 : L"";
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show)
{
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;

    wchar_t program[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, program, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return 1;
    wchar_t *slash = wcsrchr(program, L'\\');
    if (!slash)
        return 1;
    wcscpy(slash + 1, L"guest-display.exe");
    static wchar_t line[TEXT_MAX];
    swprintf(line, TEXT_MAX, L"\"%ls\" %ls", program, ownArguments());

    HANDLE job = CreateJobObjectW(NULL, NULL);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {0};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job)
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    wchar_t text[1024];
    int quickFailures = 0;
    for (;;) {
        STARTUPINFOW si = {.cb = sizeof si};
        PROCESS_INFORMATION pi;
        const ULONGLONG started = GetTickCount64();
        DWORD code = 0;
        static wchar_t attempt[TEXT_MAX];
        wcscpy(attempt, line); // CreateProcessW may write into its command line
        if (CreateProcessW(program, attempt, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL, &si, &pi)) {
            if (job)
                AssignProcessToJobObject(job, pi.hProcess);
            ResumeThread(pi.hThread);
            CloseHandle(pi.hThread);
            WaitForSingleObject(pi.hProcess, INFINITE);
            GetExitCodeProcess(pi.hProcess, &code);
            CloseHandle(pi.hProcess);
            if (code == 0)
                return 0;
            if (code == kExitStartAgain) {
                logLine(L"guest-display.exe asked to be started again");
                quickFailures = 0;
                continue;
            }
            swprintf(text, 1024, L"guest-display.exe ended with exit code %lu", code);
        } else {
            swprintf(text, 1024, L"could not start %ls (error %lu)", program, GetLastError());
        }
        quickFailures = GetTickCount64() - started < kRanLongEnoughMs ? quickFailures + 1 : 0;
        const DWORD pause = quickFailures >= 2 ? kSlowRestartMs : kQuickRestartMs;
        wchar_t withPause[1200];
        swprintf(withPause, 1200, L"%ls; starting it again in %lu s", text, pause / 1000);
        logLine(withPause);
        Sleep(pause);
    }
}
