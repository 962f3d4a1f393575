/*
 * Starts coroutine tasks that nobody awaits, turns an exception that escapes one into a log entry
 * plus a crash report, and counts the tasks still in flight.
 */
#include "support/utils/utils_async.h"

#include "support/libs/crash/crash_reporter.h"
#include "support/libs/logger/logger.h"
#include "support/utils/utils_stack_trace.h"

#include <atomic>
#include <exception>

using namespace Qt::StringLiterals;

void reportUnhandledError(const QString &error, const QString &stackTrace)
{
    Logger::instance().log(LogLevel::Error, u"Unhandled error: "_s + error + u'\n' + stackTrace);
    CrashReporter::captureException(error, stackTrace);
}

namespace {
std::atomic<int> g_running{0};

// Counts by scope: the destructor takes the count back on every way out, so a task that throws
// cannot leave it raised.
struct Running {
    Running() { g_running.fetch_add(1, std::memory_order_relaxed); }
    ~Running() { g_running.fetch_sub(1, std::memory_order_relaxed); }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
};

// Taking the task by value moves it into this coroutine's frame. The counter object sits outside
// the try block, so a task still counts as running while its exception is being reported.
QCoro::Task<void> guard(QCoro::Task<void> task)
{
    const Running running;
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        reportUnhandledError(QString::fromUtf8(e.what()), currentStackTrace());
    } catch (...) {
        reportUnhandledError(u"unknown exception"_s, currentStackTrace());
    }
}
} // namespace

void runDetached(QCoro::Task<void> task)
{
    // The guard task owns the inner one; it is eager and keeps itself alive in
    // its coroutine frame until the inner task completes.
    guard(std::move(task));
}

int detachedTasksRunning()
{
    return g_running.load(std::memory_order_relaxed);
}
