#include "support/app/app_console.h"

#include <cstdio>

#include <windows.h>

namespace {
// A handle given by whoever started the program (a file, a pipe): kept.
bool hasOwnHandle(DWORD which)
{
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}
} // namespace

void AppConsole::attachToParent()
{
    const bool out = hasOwnHandle(STD_OUTPUT_HANDLE);
    const bool err = hasOwnHandle(STD_ERROR_HANDLE);
    if (out && err)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return; // started from Explorer or the scheduled task: nobody reads it
    if (!out && std::freopen("CONOUT$", "w", stdout))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!err && std::freopen("CONOUT$", "w", stderr))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
}
