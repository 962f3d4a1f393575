// Custom actions of the installer: the kiosk user, the permissions of the
// settings and the scheduled task that starts the display at that user's logon.
//
// The user name reaches the task's XML and the folder's permissions, never a
// command line; it is checked before anything is installed, so a bad name
// refuses the install with a message and changes nothing.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <aclapi.h>
#include <msi.h>
#include <msiquery.h>
#include <sddl.h>
#include <shlobj.h>
#include <wchar.h>

#define TASK_NAME L"guest-display"
#define DATA_SUBDIR L"guest-display"
#define SETTINGS_FILE L"guest-display.ini"
#define TASK_FILE L"guest-display-task.xml"
#define LAUNCHER_EXE L"guest-display-run.exe"
#define SAVED_KEY L"SOFTWARE\\guest-display"
#define SAVED_VALUE L"KioskUser"
// What the deferred actions get from the immediate one, one field a line.
#define DATA_SEPARATOR L'\n'

enum { TEXT_MAX = 4096 };

static void logLine(MSIHANDLE install, INSTALLMESSAGE kind, const wchar_t *text)
{
    MSIHANDLE record = MsiCreateRecord(0);
    MsiRecordSetStringW(record, 0, text);
    MsiProcessMessage(install, kind, record);
    MsiCloseHandle(record);
}

static void logInfo(MSIHANDLE install, const wchar_t *text)
{
    logLine(install, INSTALLMESSAGE_INFO, text);
}

// Shown to the person installing (or written to the log of a silent install).
static UINT refuse(MSIHANDLE install, const wchar_t *text)
{
    logLine(install, (INSTALLMESSAGE)(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), text);
    return ERROR_INSTALL_FAILURE;
}

static BOOL isNameChar(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' || c == L'_' ||
           c == L'-';
}

static BOOL isNamePart(const wchar_t *s, size_t n, size_t max)
{
    if (n == 0 || n > max)
        return FALSE;
    for (size_t i = 0; i < n; ++i)
        if (!isNameChar(s[i]))
            return FALSE;
    return TRUE;
}

// A Windows user name with an optional DOMAIN\ prefix: letters, digits, '.',
// '_' and '-' only, so it can stand in XML and be looked up as it is.
static BOOL isValidUserName(const wchar_t *user)
{
    const wchar_t *slash = wcschr(user, L'\\');
    if (!slash)
        return isNamePart(user, wcslen(user), 20);
    return isNamePart(user, (size_t)(slash - user), 64) && isNamePart(slash + 1, wcslen(slash + 1), 20);
}

static BOOL getProperty(MSIHANDLE install, const wchar_t *name, wchar_t *out, DWORD size)
{
    DWORD n = size;
    out[0] = 0;
    return MsiGetPropertyW(install, name, out, &n) == ERROR_SUCCESS;
}

static void readSavedUser(wchar_t *out, DWORD size)
{
    DWORD bytes = size * sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, SAVED_KEY, SAVED_VALUE, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, NULL, out,
                     &bytes) != ERROR_SUCCESS)
        out[0] = 0;
}

static BOOL lookUpUser(const wchar_t *user, BYTE *sid, DWORD sidSize)
{
    wchar_t domain[256];
    DWORD domainSize = 256;
    SID_NAME_USE use;
    return LookupAccountNameW(NULL, user, sid, &sidSize, domain, &domainSize, &use) && use == SidTypeUser;
}

// Immediate: settles the kiosk user (the property, else the one of the
// installed version), refuses an unusable one, and hands the deferred actions
// what they need.
UINT __stdcall GdCheckKioskUser(MSIHANDLE install)
{
    wchar_t user[TEXT_MAX], text[TEXT_MAX];
    getProperty(install, L"KIOSKUSER", user, TEXT_MAX);
    if (!user[0]) {
        readSavedUser(user, TEXT_MAX);
        if (user[0]) {
            swprintf(text, TEXT_MAX, L"guest-display: the kiosk user of the installed version: %ls", user);
            logInfo(install, text);
        }
    }
    if (!user[0])
        return refuse(install, L"guest-display: no kiosk user given. Name the Windows user whose logon starts the "
                               L"display, for example: msiexec /i guest-display.msi KIOSKUSER=kiosk");
    if (!isValidUserName(user))
        return refuse(install, L"guest-display: KIOSKUSER is not a Windows user name (letters, digits, '.', '_' "
                               L"and '-', with an optional DOMAIN\\ prefix); nothing was installed.");
    BYTE sid[SECURITY_MAX_SID_SIZE];
    if (!lookUpUser(user, sid, sizeof sid)) {
        swprintf(text, TEXT_MAX, L"guest-display: there is no Windows user %ls (KIOSKUSER); nothing was installed.",
                 user);
        return refuse(install, text);
    }
    MsiSetPropertyW(install, L"KIOSKUSER", user);

    wchar_t dataRoot[MAX_PATH], installDir[TEXT_MAX], data[TEXT_MAX];
    getProperty(install, L"CommonAppDataFolder", dataRoot, MAX_PATH);
    getProperty(install, L"INSTALLDIR", installDir, TEXT_MAX);
    swprintf(data, TEXT_MAX, L"%ls%lc%ls%lc%ls", user, DATA_SEPARATOR, dataRoot, DATA_SEPARATOR, installDir);
    MsiSetPropertyW(install, L"GdInstallTask", data);
    return ERROR_SUCCESS;
}

// Splits CustomActionData into its fields, in place.
static int splitData(MSIHANDLE install, wchar_t *data, DWORD size, wchar_t **fields, int max)
{
    if (!getProperty(install, L"CustomActionData", data, size))
        return 0;
    int n = 0;
    wchar_t *p = data;
    while (n < max) {
        fields[n++] = p;
        p = wcschr(p, DATA_SEPARATOR);
        if (!p)
            break;
        *p++ = 0;
    }
    return n;
}

static void joinPath(wchar_t *out, size_t size, const wchar_t *dir, const wchar_t *name)
{
    size_t n = wcslen(dir);
    swprintf(out, size, L"%ls%ls%ls", dir, (n && dir[n - 1] != L'\\') ? L"\\" : L"", name);
}

// Runs a program of System32 with fixed arguments and gives its exit code
// (or -1 when it could not run or did not end within a minute).
static long runSystemTool(MSIHANDLE install, const wchar_t *tool, const wchar_t *arguments)
{
    wchar_t system[MAX_PATH], line[TEXT_MAX], text[TEXT_MAX];
    GetSystemDirectoryW(system, MAX_PATH);
    swprintf(line, TEXT_MAX, L"\"%ls\\%ls\" %ls", system, tool, arguments);
    swprintf(text, TEXT_MAX, L"guest-display: running %ls", line);
    logInfo(install, text);
    STARTUPINFOW si = {.cb = sizeof si};
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi))
        return -1;
    DWORD code = (DWORD)-1;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (long)code;
}

static void appendEscaped(wchar_t *out, size_t size, const wchar_t *s)
{
    size_t n = wcslen(out);
    for (; *s && n + 8 < size; ++s) {
        const wchar_t *entity = *s == L'&' ? L"&amp;" : *s == L'<' ? L"&lt;" : *s == L'>' ? L"&gt;" : NULL;
        if (entity) {
            wcscpy(out + n, entity);
            n += wcslen(entity);
        } else {
            out[n++] = *s;
        }
    }
    out[n] = 0;
}

static void append(wchar_t *out, size_t size, const wchar_t *s)
{
    wcsncat(out, s, size - wcslen(out) - 1);
}

// Task Scheduler 1.2 XML, UTF-16 as Task Scheduler itself writes it. The task
// runs the launcher, which starts the display again after any failure:
// RestartOnFailure alone covers only a task that could not be started.
static BOOL writeTaskXml(const wchar_t *path, const wchar_t *user, const wchar_t *installDir)
{
    static wchar_t xml[16384];
    wchar_t launcher[TEXT_MAX];
    joinPath(launcher, TEXT_MAX, installDir, LAUNCHER_EXE);
    xml[0] = 0;
    const size_t size = sizeof xml / sizeof xml[0];
    append(xml, size,
           L"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
           L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
           L"  <RegistrationInfo>\r\n"
           L"    <Description>Shows the guest display at the logon of its kiosk user and starts it again when it "
           L"fails.</Description>\r\n"
           L"    <URI>\\" TASK_NAME L"</URI>\r\n"
           L"  </RegistrationInfo>\r\n"
           L"  <Triggers>\r\n"
           L"    <LogonTrigger>\r\n"
           L"      <Enabled>true</Enabled>\r\n"
           L"      <UserId>");
    appendEscaped(xml, size, user);
    append(xml, size,
           L"</UserId>\r\n"
           L"    </LogonTrigger>\r\n"
           L"  </Triggers>\r\n"
           L"  <Principals>\r\n"
           L"    <Principal id=\"Author\">\r\n"
           L"      <UserId>");
    appendEscaped(xml, size, user);
    append(xml, size,
           L"</UserId>\r\n"
           L"      <LogonType>InteractiveToken</LogonType>\r\n"
           L"      <RunLevel>LeastPrivilege</RunLevel>\r\n"
           L"    </Principal>\r\n"
           L"  </Principals>\r\n"
           L"  <Settings>\r\n"
           L"    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
           L"    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
           L"    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
           L"    <AllowHardTerminate>true</AllowHardTerminate>\r\n"
           L"    <StartWhenAvailable>false</StartWhenAvailable>\r\n"
           L"    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\r\n"
           L"    <IdleSettings>\r\n"
           L"      <StopOnIdleEnd>false</StopOnIdleEnd>\r\n"
           L"      <RestartOnIdle>false</RestartOnIdle>\r\n"
           L"    </IdleSettings>\r\n"
           L"    <AllowStartOnDemand>true</AllowStartOnDemand>\r\n"
           L"    <Enabled>true</Enabled>\r\n"
           L"    <Hidden>false</Hidden>\r\n"
           L"    <RunOnlyIfIdle>false</RunOnlyIfIdle>\r\n"
           L"    <WakeToRun>false</WakeToRun>\r\n"
           L"    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\r\n"
           // A task's default priority (7) is below normal: too low for the
           // program in front of the guest.
           L"    <Priority>4</Priority>\r\n"
           L"    <RestartOnFailure>\r\n"
           L"      <Interval>PT1M</Interval>\r\n"
           L"      <Count>999</Count>\r\n"
           L"    </RestartOnFailure>\r\n"
           L"  </Settings>\r\n"
           L"  <Actions Context=\"Author\">\r\n"
           L"    <Exec>\r\n"
           L"      <Command>\"");
    appendEscaped(xml, size, launcher);
    append(xml, size, L"\"</Command>\r\n      <WorkingDirectory>");
    appendEscaped(xml, size, installDir);
    append(xml, size,
           L"</WorkingDirectory>\r\n"
           L"    </Exec>\r\n"
           L"  </Actions>\r\n"
           L"</Task>\r\n");

    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD bytes = (DWORD)(wcslen(xml) * sizeof(wchar_t)), written = 0;
    BOOL ok = WriteFile(file, xml, bytes, &written, NULL) && written == bytes;
    CloseHandle(file);
    return ok;
}

// The settings hold the service account's password: administrators and the
// system may change them, the kiosk user may only read them, nobody else
// sees them. Inherited rights of ProgramData (every user may add files there)
// are cut off.
static DWORD restrictToKioskUser(const wchar_t *path, BOOL folder, PSID kiosk)
{
    BYTE adminsSid[SECURITY_MAX_SID_SIZE], systemSid[SECURITY_MAX_SID_SIZE];
    DWORD n = sizeof adminsSid;
    CreateWellKnownSid(WinBuiltinAdministratorsSid, NULL, adminsSid, &n);
    n = sizeof systemSid;
    CreateWellKnownSid(WinLocalSystemSid, NULL, systemSid, &n);
    const DWORD inherit = folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : NO_INHERITANCE;
    EXPLICIT_ACCESSW access[3] = {
        {GENERIC_ALL,
         SET_ACCESS,
         inherit,
         {NULL, NO_MULTIPLE_TRUSTEE, TRUSTEE_IS_SID, TRUSTEE_IS_GROUP, (LPWSTR)adminsSid}},
        {GENERIC_ALL,
         SET_ACCESS,
         inherit,
         {NULL, NO_MULTIPLE_TRUSTEE, TRUSTEE_IS_SID, TRUSTEE_IS_USER, (LPWSTR)systemSid}},
        {GENERIC_READ | GENERIC_EXECUTE,
         SET_ACCESS,
         inherit,
         {NULL, NO_MULTIPLE_TRUSTEE, TRUSTEE_IS_SID, TRUSTEE_IS_USER, (LPWSTR)kiosk}},
    };
    PACL acl = NULL;
    DWORD error = SetEntriesInAclW(3, access, NULL, &acl);
    if (error != ERROR_SUCCESS)
        return error;
    error =
        SetNamedSecurityInfoW((LPWSTR)path, SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, NULL, NULL, acl, NULL);
    LocalFree(acl);
    return error;
}

// Deferred, as the system: permissions of the settings, the task's XML, the task.
// A failure fails the install, which rolls back whole.
UINT __stdcall GdInstallTask(MSIHANDLE install)
{
    wchar_t data[TEXT_MAX], text[TEXT_MAX], dataDir[TEXT_MAX], path[TEXT_MAX];
    wchar_t *f[3];
    if (splitData(install, data, TEXT_MAX, f, 3) != 3)
        return refuse(install, L"guest-display: the task's data is missing.");
    const wchar_t *user = f[0], *dataRoot = f[1], *installDir = f[2];
    BYTE sid[SECURITY_MAX_SID_SIZE];
    if (!isValidUserName(user) || !lookUpUser(user, sid, sizeof sid)) {
        swprintf(text, TEXT_MAX, L"guest-display: there is no Windows user %ls (KIOSKUSER).", user);
        return refuse(install, text);
    }
    joinPath(dataDir, TEXT_MAX, dataRoot, DATA_SUBDIR);
    CreateDirectoryW(dataDir, NULL);
    DWORD error = restrictToKioskUser(dataDir, TRUE, sid);
    joinPath(path, TEXT_MAX, dataDir, SETTINGS_FILE);
    if (error == ERROR_SUCCESS)
        error = restrictToKioskUser(path, FALSE, sid);
    if (error != ERROR_SUCCESS) {
        swprintf(text, TEXT_MAX, L"guest-display: could not set the permissions of %ls (error %lu).", path, error);
        return refuse(install, text);
    }

    joinPath(path, TEXT_MAX, dataDir, TASK_FILE);
    if (!writeTaskXml(path, user, installDir)) {
        swprintf(text, TEXT_MAX, L"guest-display: could not write %ls (error %lu).", path, GetLastError());
        return refuse(install, text);
    }
    wchar_t arguments[TEXT_MAX];
    swprintf(arguments, TEXT_MAX, L"/Create /TN \"" TASK_NAME L"\" /XML \"%ls\" /F", path);
    const long code = runSystemTool(install, L"schtasks.exe", arguments);
    if (code != 0) {
        swprintf(text, TEXT_MAX,
                 L"guest-display: schtasks could not create the task \"" TASK_NAME L"\" from %ls (exit code %ld).",
                 path, code);
        return refuse(install, text);
    }
    swprintf(text, TEXT_MAX, L"guest-display: the task \"" TASK_NAME L"\" starts the display at the logon of %ls",
             user);
    logInfo(install, text);
    return ERROR_SUCCESS;
}

// Deferred, as the system: ends a display that runs (its files are about to be
// replaced or removed), and removes the task. Neither fails an uninstall: a
// task that is not there is what is wanted.
UINT __stdcall GdEndTask(MSIHANDLE install)
{
    runSystemTool(install, L"schtasks.exe", L"/End /TN \"" TASK_NAME L"\"");
    return ERROR_SUCCESS;
}

UINT __stdcall GdRemoveTask(MSIHANDLE install)
{
    const long code = runSystemTool(install, L"schtasks.exe", L"/Delete /TN \"" TASK_NAME L"\" /F");
    wchar_t text[256];
    swprintf(text, 256, L"guest-display: schtasks /Delete exit code %ld", code);
    logInfo(install, text);
    return ERROR_SUCCESS;
}

// Rollback of a first install that failed after the task was made. An upgrade
// leaves it: the task of the version that comes back is the same.
UINT __stdcall GdUndoInstallTask(MSIHANDLE install)
{
    return GdRemoveTask(install);
}

// Immediate, once an upgrade is committed: the kiosk user's display runs the new version
// at once rather than at the next logon.
UINT __stdcall GdRunTask(MSIHANDLE install)
{
    runSystemTool(install, L"schtasks.exe", L"/Run /TN \"" TASK_NAME L"\"");
    return ERROR_SUCCESS;
}
