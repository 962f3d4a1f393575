#pragma once

#include <string>
#include <vector>

// Starting the program again, for what it reads only at start (the shipped
// configuration), so that whatever watches it goes on watching the new one.
//
// Linux: the process becomes a fresh start of the same program with the same
// arguments, under the same pid, so systemd's unit keeps its main process and
// the new start reports READY=1 as every start does. Windows: the program
// ends with kExitRestart, which the scheduled task restarts as it restarts a
// failure.
//
// One source per system: app_restart_linux.cpp, app_restart_win.cpp.
namespace AppRestart {

constexpr int kExitRestart = 11;

// Call last, once the program has let go of its data dir and logged its
// last line. Returns the exit code to end with: always on Windows, on Linux
// only when the program could not replace itself (the reason is on stderr).
int replaceProcess(const std::string &program, const std::vector<std::string> &arguments);

} // namespace AppRestart
