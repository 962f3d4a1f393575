#pragma once

#include <QString>

// The last words of a process killed by a fatal signal (SIGSEGV, SIGABRT,
// SIGBUS, SIGFPE, SIGILL; an unhandled SEH exception on Windows): a small text
// report file "<ms>-signal-<pid>.crash" written with async-signal-safe calls
// only, after which the signal goes on to the handler that was there before
// (the default action, normally), so the process still dies the usual way.
//
// The file holds "key=value" lines (signal, name, code, address, pid,
// time_ms, release) and, after a "backtrace:" line, one frame per line.
namespace CrashSignalHandler {

// Installs the handlers once; later calls do nothing.
void install();
// Where the report goes ("" : nowhere, only a line on stderr) and the release
// it names. Call before install() and whenever they change.
void setReportDir(const QString &dir, const QString &release);
// The death was already reported some other way (an uncaught exception
// before abort()): the handler writes no second report.
void markFatalReported();

} // namespace CrashSignalHandler
