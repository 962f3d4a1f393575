#pragma once

#include <QString>

// The last words of a dying process, written with calls that take no lock
// another thread may hold: a small text report file in the crash queue, which
// the next start turns into an event.
//
// A fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL on Linux; an
// unhandled SEH exception such as an access violation, or abort(), on
// Windows) leaves "<ms>-signal-<pid>.crash". On Linux the signal then goes on
// to the handler that was there before (the default action, normally), so the
// process still dies the usual way. On Windows the process ends with the
// exception's code (3 after abort()) without waiting on an error dialog that
// nobody beside an unattended display would close.
//
// A frozen UI loop (the watchdog) leaves "<ms>-frozen-<pid>.crash", with the
// UI thread's stack where the system lets another thread see it (Linux).
//
// The file holds "key=value" lines (signal, name, code, address, frozen_s,
// pid, time_ms, release) and, after a "backtrace:" line, one frame per line.
//
// One source per system: crash_signal_handler_linux.cpp, _win.cpp.
namespace CrashSignalHandler {

// Installs the handlers once; later calls do nothing.
void install();
// Where the report goes ("" : nowhere, only a line on stderr) and the release
// it names. Call before install() and whenever they change.
void setReportDir(const QString &dir, const QString &release);
// The death was already reported some other way (an uncaught exception
// before abort()): the handler writes no second report.
void markFatalReported();

// The calling thread runs the UI loop: a frozen-loop report shows its stack.
void markUiThread();
// The UI loop has not turned for `seconds`: the report of it, from any thread.
void writeFrozenReport(int seconds);
// Ends the process at once with `exitCode`, from any thread, whatever the
// other threads hold: no exit handlers, no destructors, no flushing.
[[noreturn]] void endProcessNow(int exitCode);

} // namespace CrashSignalHandler
