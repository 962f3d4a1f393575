/*
 * Routes Qt messages and uncaught exceptions to the log and the crash reporter. install() sets two
 * process-wide handlers: one calls the message handler it replaced before doing its own logging,
 * the other records the exception and aborts.
 */
#include "support/app/error_hooks.h"

#include "support/libs/crash/crash_reporter.h"
#include "support/libs/logger/logger.h"
#include "support/utils/utils_stack_trace.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace {
QtMessageHandler g_previousHandler = nullptr;
// Logging or reporting may itself emit a Qt message, which would recurse without this flag. It is
// per thread, so other threads' messages are still logged meanwhile.
thread_local bool t_inHandler = false;

// Qt's own errors: shown on the console the default way, then logged.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    if (t_inHandler)
        return;
    t_inHandler = true;
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        const QString stack = currentStackTrace(2);
        Logger::instance().log(LogLevel::Error, u"Unhandled error: "_s + message + u'\n' + stack);
        // Qt ends the process after a fatal message's handler returns, so the report has to be
        // made here.
        if (type == QtFatalMsg)
            CrashReporter::captureFatal(message, stack);
        else
            CrashReporter::captureException(message, stack);
    } else if (type == QtWarningMsg) {
        Logger::instance().log(LogLevel::Warning, message);
    }
    t_inHandler = false;
}

// An exception nothing caught: log it, leave a report for the next start, and
// let the process end the default way.
[[noreturn]] void terminateHandler()
{
    QString what = u"unknown exception"_s;
    if (auto e = std::current_exception()) {
        // Rethrowing is how the exception's type is reached; one not derived from std::exception
        // keeps the default text.
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &ex) {
            what = QString::fromUtf8(ex.what());
        } catch (...) {
        }
    }
    const QString stack = currentStackTrace(2);
    Logger::instance().log(LogLevel::Error, u"Unhandled error: "_s + what + u'\n' + stack);
    CrashReporter::captureFatal(what, stack);
    std::abort();
}
} // namespace

void ErrorHooks::install()
{
    static bool installed = false;
    // A second install would make messageHandler its own previous handler, and it would call
    // itself endlessly.
    if (installed)
        return;
    installed = true;
    g_previousHandler = qInstallMessageHandler(messageHandler);
    std::set_terminate(terminateHandler);
}
