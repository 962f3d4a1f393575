#include "support/app/app_console.h"

#include <cstdio>
#include <cstdlib>

#include <windows.h>

namespace {
// A handle given by whoever started the program (a file, a pipe): kept.
bool hasOwnHandle(DWORD which)
{
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// With somewhere to print, Qt's command line answers (--help, an unknown
// option) go there, not to a message box that would wait for a click.
void printNotBox()
{
    _putenv("QT_COMMAND_LINE_PARSER_NO_GUI_MESSAGE_BOXES=1");
}
} // namespace

void AppConsole::attachToParent()
{
    const bool out = hasOwnHandle(STD_OUTPUT_HANDLE);
    const bool err = hasOwnHandle(STD_ERROR_HANDLE);
    if (out || err)
        printNotBox();
    if (out && err)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return; // started from Explorer or the scheduled task: nobody reads it
    printNotBox();
    if (!out && std::freopen("CONOUT$", "w", stdout))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!err && std::freopen("CONOUT$", "w", stderr))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
}
