#pragma once

// Standard output and error for a program that a person may start from a
// console (--help, --version, --log-stderr). A Windows program built for the
// windowed subsystem has no console of its own: it takes the one of the
// console that started it, where there is one, unless its output was sent to
// a file or a pipe already. Elsewhere both are there from the start.
//
// One source per system: app_console_linux.cpp, app_console_win.cpp.
namespace AppConsole {

// Call first, before anything is printed.
void attachToParent();

} // namespace AppConsole
