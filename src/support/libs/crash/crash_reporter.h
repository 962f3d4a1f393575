#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

// A failed HTTP request, as the HTTP client reports it.
struct CrashHttpFailure {
    // The exception's text, the report's title: "Failed PUT https://...,  status code: 401".
    QString exceptionText;
    // What the client said went wrong underneath ("null" when nothing).
    QString description;
    QString url; // without the query
    QString query;
    QString method;
    QMap<QString, QString> requestHeaders;
    QByteArray requestBody;
    int statusCode = 0;
    QByteArray responseBody;
    // The answer's size as its first content-length header gave it.
    std::optional<qint64> bodySize;
    QString transaction;
    // Tags; an empty one is left out of the report.
    QString errorMessage; // the answer's "detail"
    QString errorCode;
    // Where the HTTP client raised the error, innermost frame first.
    QString stackTrace;
};

// The parts of a DSN "https://PUBLIC_KEY@HOST[:PORT][/PATH]/PROJECT_ID".
struct CrashDsn {
    QString raw;
    QString publicKey;
    QString projectId;
    // "{scheme}://{host}[:port][/path]/api/{project}/envelope/"
    QUrl envelopeUrl;

    // nullopt for anything else; plain http is accepted for loopback hosts
    // only (a local receiver in tests), never for a real service.
    static std::optional<CrashDsn> parse(const QString &dsn);
};

// Reports failures to the crash reporting service named by the setting
// crashReporterAddress (a DSN), as Sentry envelopes. Fire and forget: never
// throws, never blocks the caller, never retries a report that the service
// refused. Every text passes UtilsRedaction first.
//
// A report is written to the queue directory (AppPaths::crashQueueDir())
// before it is sent and deleted once the service answered; one the service
// could not be reached for stays there and is sent by the next start(). The
// queue holds at most kMaxQueuedReports files and kMaxQueueBytes bytes; the
// oldest go first.
//
// A fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL; an unhandled SEH
// exception on Windows) leaves a small report file in the queue, written with
// async-signal-safe calls only; the next start() turns it into an event.
class CrashReporter final
{
public:
    static constexpr int kMaxQueuedReports = 50;
    static constexpr qint64 kMaxQueueBytes = 2 * 1024 * 1024;
    static constexpr int kDefaultTransferTimeoutMs = 30'000;

    // Starts the reporter: sends what the on-disk queue holds (reports made
    // while offline, and the report a fatal signal left behind), and installs
    // the fatal-signal handler. With an empty or invalid DSN reports are only
    // logged. May be called again (tests, a changed address).
    static void start(const QString &dsn);
    static bool isStarted();
    // Reports made before start(), held until it runs.
    static int heldBeforeStart();

    static void captureException(const QString &error, const QString &stackTrace = {});
    static void captureHttpFailure(const CrashHttpFailure &failure);
    // For the last moments of a dying process (an uncaught exception before
    // abort()): writes the report to the queue at once, to be sent by the next
    // start(), and keeps the fatal-signal handler from reporting the same
    // death a second time.
    static void captureFatal(const QString &error, const QString &stackTrace = {});

    // How long one upload may take before it counts as failed (and is queued).
    static void setTransferTimeout(int milliseconds);
    // Uploads started and not yet answered.
    static int pendingSends();
    static QString queueDir();

    // The event a fatal-signal report file describes; exposed for tests.
    static QJsonObject eventFromSignalReport(const QByteArray &report);
};
