/*
 * Turns failures into JSON events, keeps each one as a file in a queue folder and posts it to the
 * service named by a DSN. The two non-fatal captures build an event, mask its secrets and pass it
 * to dispatch(), which writes the file before sending; finishSend() then deletes the file or
 * leaves it for the next start, depending on the answer. captureFatal() only writes the file, and
 * start() uploads whatever earlier runs left, after converting raw signal reports into events. All
 * of this shares one ReporterState without a lock, so the non-fatal captures move themselves to
 * the application's thread. Events captured before start() wait in memory, because the queue
 * folder and the address are not known until then.
 */
#include "support/libs/crash/crash_reporter.h"

#include "support/libs/crash/crash_signal_handler.h"

#include "support/app/app_paths.h"
#include "support/libs/logger/logger.h"
#include "support/utils/utils_redaction.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSslConfiguration>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include <csignal>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kClientName = u"guest-display"_s;
// Goes into each event and is also handed to the signal handler, so that a report left by a crash
// can name the release that crashed.
const QString kRelease = u"guest-display@"_s + QStringLiteral(GD_VERSION);
constexpr qsizetype kMaxBodyChars = 16 * 1024;
constexpr qsizetype kMaxTextChars = 8 * 1024;
// Counted from the innermost frame, so a deeper stack loses its outermost frames.
constexpr int kMaxFrames = 200;

// ------------------------------------------------------------------ state

struct ReporterState {
    // Set by start() even when the address is unusable. While it is false, non-fatal events are
    // held; once it is true without a DSN, they are only logged.
    bool started = false;
    // Empty means there is nowhere to send: events are neither queued nor posted.
    std::optional<CrashDsn> dsn;
    QString queueDir;
    int timeoutMs = CrashReporter::kDefaultTransferTimeoutMs;
    // Uploads begun by send() whose finishSend() has not run yet.
    int pending = 0;
    QSet<QString> inFlight; // queue files being uploaded
    QNetworkAccessManager *network = nullptr;
    // Failures of the start-up sequence, held until start() knows where to
    // send them (bounded: a sequence that fails in a loop must not grow it).
    QList<QJsonObject> beforeStart;
};

// When the list is full, later events are discarded, so the first failures of the start-up are the
// ones that survive.
constexpr int kMaxHeldBeforeStart = 20;

ReporterState &state()
{
    // Built on first use, so a capture that comes before start() already finds a valid, empty
    // state.
    static ReporterState s;
    return s;
}

QNetworkAccessManager *network()
{
    // The manager belongs to the thread that creates it. It is first made when something is
    // actually sent, and send() has checked by then that the application object exists.
    ReporterState &s = state();
    if (!s.network)
        s.network = new QNetworkAccessManager(); // lives until the process ends
    return s.network;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal address parses here and no name is looked up, so any host name other than
    // localhost counts as remote.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// ------------------------------------------------------------------ events

QString newEventId()
{
    // Id128 gives 32 hexadecimal digits without braces or dashes. The same id names the queue file
    // and goes into the envelope header.
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString isoTime(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// The limit counts UTF-16 units, not bytes, and the marker comes on top of it: 210 characters with
// a limit of 200 become the first 200 followed by "… [truncated 10 characters]".
QString clip(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit) + u"… [truncated "_s + QString::number(text.size() - limit) + u" characters]"_s;
}

QString demangle(const QString &symbol)
{
#if defined(__GNUC__)
    const QByteArray mangled = symbol.toLatin1();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free() as the deleter. When it fails,
    // the symbol is returned unchanged.
    std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status),
                                                    &std::free);
    if (status == 0 && out)
        return QString::fromLatin1(out.get());
#endif
    return symbol;
}

// One frame from one line of a stack trace: glibc's "module(function+0x1f) [0x..]",
// a bare "[0x..]", or whatever else (kept whole as the function).
QJsonObject frameFromLine(const QString &line)
{
    // The groups are module, function, offset and address. "app(main+0x1f) [0x4005]" gives package
    // "app", function "main" and address "0x4005"; the offset is matched but not kept. "app(+0x1f)
    // [0x4005]" has no function name and is reported as "<unknown>".
    static const QRegularExpression glibc(uR"(^(.*?)\((?:([^)+]*)(\+0x[0-9a-fA-F]+)?)?\)\s*\[(0x[0-9a-fA-F]+)\]$)"_s);
    static const QRegularExpression bare(uR"(^\[(0x[0-9a-fA-F]+)\]$)"_s);
    QJsonObject frame;
    if (const auto m = glibc.match(line); m.hasMatch()) {
        if (!m.captured(1).isEmpty())
            frame.insert(u"package"_s, m.captured(1));
        frame.insert(u"function"_s, m.captured(2).isEmpty() ? u"<unknown>"_s : demangle(m.captured(2)));
        frame.insert(u"instruction_addr"_s, m.captured(4));
    } else if (const auto b = bare.match(line); b.hasMatch()) {
        frame.insert(u"instruction_addr"_s, b.captured(1));
    } else {
        frame.insert(u"function"_s, line);
    }
    return frame;
}

// Stack traces come innermost frame first; the service wants it last.
QJsonObject stacktraceFrom(const QStringList &lines)
{
    QJsonArray frames;
    int taken = 0;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // Blank lines are skipped before this count and do not use up the limit. Reading stops at
        // the 201st real line.
        if (++taken > kMaxFrames)
            break;
        // Prepending is what reverses the order: the first line read, the innermost frame, ends up
        // last.
        frames.prepend(frameFromLine(line));
    }
    return QJsonObject{{u"frames"_s, frames}};
}

// The fields that every event shares. The time and the release are those of the running process,
// so eventFromSignalReport(), which describes an earlier run, replaces them where the report has
// its own.
QJsonObject baseEvent(const QString &level)
{
    QJsonObject event;
    event.insert(u"event_id"_s, newEventId());
    event.insert(u"timestamp"_s, isoTime(QDateTime::currentDateTimeUtc()));
    event.insert(u"platform"_s, u"native"_s);
    event.insert(u"level"_s, level);
    event.insert(u"logger"_s, kClientName);
    event.insert(u"release"_s, kRelease);
    event.insert(u"environment"_s, u"production"_s);
    event.insert(u"contexts"_s, QJsonObject{{u"os"_s, QJsonObject{{u"name"_s, QSysInfo::productType()},
                                                                  {u"version"_s, QSysInfo::productVersion()},
                                                                  {u"kernel_version"_s, QSysInfo::kernelVersion()}}},
                                            {u"app"_s, QJsonObject{{u"app_name"_s, kClientName},
                                                                   {u"app_version"_s, QStringLiteral(GD_VERSION)}}}});
    return event;
}

// "RequestException: timeout" -> type "RequestException", value "timeout".
std::pair<QString, QString> splitError(const QString &error)
{
    // The type may hold no spaces: "std::runtime_error: boom" splits into "std::runtime_error" and
    // "boom", while "gave up after 5 s: timeout" does not match and is kept whole under the type
    // "Error". The dot also matches line breaks, so a message of several lines stays complete.
    static const QRegularExpression typed(uR"(^([A-Za-z_][A-Za-z0-9_.:<>]{0,63}):\s+(.*)$)"_s,
                                          QRegularExpression::DotMatchesEverythingOption);
    if (const auto m = typed.match(error); m.hasMatch())
        return {m.captured(1), m.captured(2)};
    return {u"Error"_s, error};
}

QJsonObject exceptionValue(const QString &type, const QString &value, const QStringList &stack,
                           const QJsonObject &mechanism)
{
    // An empty stack leaves the "stacktrace" field out altogether.
    QJsonObject exception{{u"type"_s, type}, {u"value"_s, clip(value, kMaxTextChars)}, {u"mechanism"_s, mechanism}};
    if (!stack.isEmpty())
        exception.insert(u"stacktrace"_s, stacktraceFrom(stack));
    return exception;
}

bool isSensitiveHeader(const QString &name)
{
    static const QStringList names = {u"authorization"_s, u"proxy-authorization"_s, u"cookie"_s,       u"set-cookie"_s,
                                      u"api-key"_s,       u"x-api-key"_s,           u"x-figma-token"_s};
    // Header names are case-insensitive in HTTP, so the lower-case form is what both checks see.
    const QString lower = name.toLower();
    return names.contains(lower) || UtilsRedaction::isSecretKey(lower);
}

// The value of a sensitive header is replaced as a whole. Other values keep their text apart from
// what the free-text redaction masks.
QJsonObject redactedHeaders(const QMap<QString, QString> &headers)
{
    QJsonObject out;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        out.insert(it.key(),
                   isSensitiveHeader(it.key()) ? QString(UtilsRedaction::kMask) : UtilsRedaction::text(it.value()));
    return out;
}

// A body as text with its secrets masked: JSON is redacted field by field,
// anything else as free text.
QString redactedBody(const QByteArray &body)
{
    if (body.isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    QString text;
    // Redaction has to come before clip(): JSON that was cut first would no longer parse and would
    // lose the field-by-field masking.
    if (error.error == QJsonParseError::NoError && (doc.isObject() || doc.isArray())) {
        const QJsonValue redacted =
            UtilsRedaction::json(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
        text =
            QString::fromUtf8(redacted.isObject() ? QJsonDocument(redacted.toObject()).toJson(QJsonDocument::Compact)
                                                  : QJsonDocument(redacted.toArray()).toJson(QJsonDocument::Compact));
    } else {
        text = UtilsRedaction::text(QString::fromUtf8(body));
    }
    return clip(text, kMaxBodyChars);
}

// The last pass over a whole event: whatever a field is called or holds, no
// credential leaves the process.
QJsonObject redactedEvent(const QJsonObject &event)
{
    return UtilsRedaction::json(event).toObject();
}

// Gives "type: value" of the first exception for the log. Callers pass events that have been
// through redactedEvent(), so the log line shows the masked text as well.
QString summaryOf(const QJsonObject &event)
{
    const QJsonObject first = event.value(u"exception"_s).toObject().value(u"values"_s).toArray().first().toObject();
    return first.value(u"type"_s).toString() + u": "_s + first.value(u"value"_s).toString();
}

// ------------------------------------------------------------------ queue

struct QueuedFile {
    QString path;
    qint64 size = 0;
};

QList<QueuedFile> queuedFiles(const QString &dir, const QStringList &patterns)
{
    QList<QueuedFile> out;
    // Sorted by name, which is oldest first for the names queueFileName() makes.
    // enforceQueueBounds() relies on this order to drop the oldest.
    const QFileInfoList infos = QDir(dir).entryInfoList(patterns, QDir::Files, QDir::Name);
    for (const QFileInfo &info : infos)
        out.append({info.absoluteFilePath(), info.size()});
    return out;
}

QString queueFileName(const QString &eventId)
{
    // The time is padded with zeros to 13 digits so that sorting by name is sorting by time: 5000
    // ms becomes "0000000005000-<id>.json". The id keeps two reports of the same millisecond
    // apart.
    return u"%1-%2.json"_s.arg(QDateTime::currentMSecsSinceEpoch(), 13, 10, QLatin1Char('0')).arg(eventId);
}

// Drops the oldest reports until the queue fits its bounds.
void enforceQueueBounds(const QString &dir)
{
    // Events and raw signal reports share one budget. Files go until both the count and the total
    // size fit, so a single file larger than the size bound is removed too, even if it is the
    // newest.
    QList<QueuedFile> files = queuedFiles(dir, {u"*.json"_s, u"*.crash"_s});
    qint64 total = 0;
    for (const QueuedFile &f : std::as_const(files))
        total += f.size;
    int dropped = 0;
    while (!files.isEmpty()
           && (files.size() > CrashReporter::kMaxQueuedReports || total > CrashReporter::kMaxQueueBytes)) {
        const QueuedFile oldest = files.takeFirst();
        total -= oldest.size;
        QFile::remove(oldest.path);
        ++dropped;
    }
    if (dropped > 0)
        logW(u"crash report queue is full; dropped the "_s + QString::number(dropped) + u" oldest report(s)"_s);
}

// Returns the path of the stored file, or an empty string when the event is not on disk. Callers
// act on that: dispatch() then sends from memory alone, convertSignalReports() keeps the raw
// report, and captureFatal() does not mark the failure as reported.
QString writeQueued(const QString &dir, const QJsonObject &event)
{
    if (dir.isEmpty())
        return {};
    // Reports carry URLs, headers and answers of the platform: for the
    // display's own user only, the folder and every file in it.
    QDir().mkpath(dir);
    // The execute bit is what lets the owner enter the folder on Unix.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = dir + u'/' + queueFileName(event.value(u"event_id"_s).toString());
    // QSaveFile writes to a temporary file and renames it in commit(), so a process that dies
    // halfway leaves no half-written .json in the queue.
    QSaveFile file(path);
    const QByteArray bytes = QJsonDocument(event).toJson(QJsonDocument::Compact);
    // The permissions are narrowed before the first byte is written, so the content is not
    // readable by others even for a moment. A short write counts as a failure, and without
    // commit() nothing appears under the final name.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        logW(u"cannot keep the crash report in the queue: "_s + file.errorString());
        return {};
    }
    enforceQueueBounds(dir);
    // The bounds may just have removed this very file, so it is checked again before its path is
    // handed out.
    return QFile::exists(path) ? path : QString();
}

// ---------------------------------------------------------------- transport

QByteArray envelopeFor(const CrashDsn &dsn, const QJsonObject &event)
{
    // An envelope is three lines: its header, the item's header and the event. Compact JSON has no
    // raw line breaks, so each part stays on its line. The length counts the bytes of the payload
    // without the closing line break.
    const QByteArray payload = QJsonDocument(event).toJson(QJsonDocument::Compact);
    const QJsonObject header{{u"event_id"_s, event.value(u"event_id"_s)},
                             {u"dsn"_s, dsn.raw},
                             {u"sent_at"_s, isoTime(QDateTime::currentDateTimeUtc())}};
    const QJsonObject item{{u"type"_s, u"event"_s}, {u"length"_s, payload.size()}};
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n'
           + QJsonDocument(item).toJson(QJsonDocument::Compact) + '\n' + payload + '\n';
}

void finishSend(QNetworkReply *reply, const QString &queuedPath)
{
    ReporterState &s = state();
    s.pending = qMax(0, s.pending - 1);
    s.inFlight.remove(queuedPath);
    // Reads as 0 when no HTTP answer came at all, for example after a timeout or a failed
    // connection. That falls into the last branch, together with 3xx and 5xx, where the file
    // stays.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 200 && status < 300) {
        if (!queuedPath.isEmpty())
            QFile::remove(queuedPath);
    } else if (status >= 400 && status < 500) {
        // The service will refuse it again: drop, do not retry.
        if (!queuedPath.isEmpty())
            QFile::remove(queuedPath);
        logW(u"the crash reporting service refused a report with HTTP "_s + QString::number(status)
             + u"; it is dropped"_s);
    } else {
        // Nothing retries a kept file during this run: sendQueued() is called only from start().
        const QString reason = status != 0 ? u"HTTP "_s + QString::number(status) : reply->errorString();
        logW(u"crash report not sent ("_s + reason + u"); "_s
             + (queuedPath.isEmpty() ? u"it is lost"_s : u"kept for the next start"_s));
    }
    // This runs inside the reply's own finished signal, so the reply must not be deleted directly.
    reply->deleteLater();
}

void send(const QJsonObject &event, const QString &queuedPath)
{
    ReporterState &s = state();
    // Returning here leaves the queue file untouched and the counters unchanged.
    if (!s.dsn || !QCoreApplication::instance())
        return;
    QNetworkRequest request(s.dsn->envelopeUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/x-sentry-envelope"_s);
    request.setRawHeader("X-Sentry-Auth", (u"Sentry sentry_version=7, sentry_key="_s + s.dsn->publicKey
                                           + u", sentry_client="_s + kClientName + u'/' + QStringLiteral(GD_VERSION))
                                              .toUtf8());
    // A stalled transfer is aborted and still ends in finished, so finishSend() runs and the
    // pending count comes down again.
    request.setTransferTimeout(s.timeoutMs);
#if QT_CONFIG(ssl)
    if (s.dsn->envelopeUrl.scheme() == u"https"_s) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Set explicitly, so that a default configuration relaxed elsewhere in the program does
        // not apply to reports.
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(ssl);
    }
#endif
    // Raised only past the early return above, so each increase is matched by one finishSend().
    ++s.pending;
    if (!queuedPath.isEmpty())
        s.inFlight.insert(queuedPath);
    QNetworkReply *reply = network()->post(request, envelopeFor(*s.dsn, event));
    QObject::connect(reply, &QNetworkReply::finished, network(),
                     [reply, queuedPath] { finishSend(reply, queuedPath); });
}

// Queue first, then send: the process may be gone before the answer comes.
void dispatch(const QJsonObject &event)
{
    const QString path = writeQueued(state().queueDir, event);
    // An empty path does not stop the upload, but then no copy exists and a failed send loses the
    // report.
    send(event, path);
}

// Turns the fatal-signal reports a crashed run left behind into events.
void convertSignalReports(const QString &dir, bool keep)
{
    // With `keep` false, which is the case without an address, a report is logged and deleted
    // instead of being turned into a queued event.
    const QList<QueuedFile> reports = queuedFiles(dir, {u"*.crash"_s});
    for (const QueuedFile &report : reports) {
        QFile file(report.path);
        if (!file.open(QIODevice::ReadOnly)) {
            logW(u"cannot read the fatal signal report "_s + report.path + u": "_s + file.errorString());
            continue;
        }
        const QJsonObject event = redactedEvent(CrashReporter::eventFromSignalReport(file.readAll()));
        file.close();
        logE(u"the previous run ended with a fatal error: "_s + summaryOf(event));
        if (keep && writeQueued(dir, event).isEmpty())
            continue; // leave the raw report for the next start
        // The raw report goes only after its event is on disk. If the process dies between the two
        // steps, the crash is reported twice rather than lost.
        QFile::remove(report.path);
    }
}

void sendQueued(const QString &dir)
{
    ReporterState &s = state();
    const QList<QueuedFile> files = queuedFiles(dir, {u"*.json"_s});
    for (const QueuedFile &queued : files) {
        // start() may be called again while uploads are running; without this check the same file
        // would be posted twice.
        if (s.inFlight.contains(queued.path))
            continue;
        QFile file(queued.path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        file.close();
        // The envelope header needs the id, so a file without one is as useless as broken JSON. It
        // is deleted, since it would fail in the same way at each start.
        if (error.error != QJsonParseError::NoError || !doc.isObject()
            || !doc.object().value(u"event_id"_s).isString()) {
            logW(u"dropping an unreadable queued crash report "_s + queued.path);
            QFile::remove(queued.path);
            continue;
        }
        send(doc.object(), queued.path);
    }
}

QJsonObject exceptionEvent(const QString &error, const QString &stackTrace, bool fatal)
{
    // "RequestException: timeout" gives that type and value. With `fatal` false the level is
    // "error" and the mechanism is marked handled; with `fatal` true they are "fatal" and
    // unhandled.
    const auto [type, value] = splitError(error);
    QJsonObject event = baseEvent(fatal ? u"fatal"_s : u"error"_s);
    const QJsonObject mechanism{{u"type"_s, fatal ? u"terminate"_s : u"generic"_s}, {u"handled"_s, !fatal}};
    event.insert(
        u"exception"_s,
        QJsonObject{{u"values"_s, QJsonArray{exceptionValue(type, value, stackTrace.split(u'\n'), mechanism)}}});
    return redactedEvent(event);
}

// The signal names that eventFromSignalReport() accepts from a report as they stand.
const QStringList kSignalNames = {u"SIGSEGV"_s, u"SIGABRT"_s, u"SIGBUS"_s, u"SIGFPE"_s, u"SIGILL"_s};

QString signalNameFor(int number)
{
    // Compares with the platform's own macros because signal numbers differ between systems.
    // SIGBUS is guarded because Windows does not define it.
    switch (number) {
    case SIGSEGV: return u"SIGSEGV"_s;
    case SIGABRT: return u"SIGABRT"_s;
#ifdef SIGBUS
    case SIGBUS: return u"SIGBUS"_s;
#endif
    case SIGFPE: return u"SIGFPE"_s;
    case SIGILL: return u"SIGILL"_s;
    default: return u"UNKNOWN"_s;
    }
}

bool onOwnThread()
{
    auto *app = QCoreApplication::instance();
    // Without an application object there is no event loop to hand the work to, so the caller's
    // thread counts as the right one.
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

// ------------------------------------------------------------------ CrashDsn

std::optional<CrashDsn> CrashDsn::parse(const QString &dsn)
{
    // Takes the key from the user name and the project from the last path segment. A path of
    // "/base/42" gives project "42" and the endpoint path "/base/api/42/envelope/"; "/42" or
    // "/42/" gives "/api/42/envelope/".
    const QUrl url(dsn.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.userName().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // Plain http is accepted for a loopback host only; to any other host the key and the reports
    // would travel unencrypted.
    if (scheme != u"https"_s && !(scheme == u"http"_s && isLoopbackHost(url.host())))
        return std::nullopt;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    const QString project = path.mid(slash + 1);
    static const QRegularExpression projectId(uR"(^[A-Za-z0-9_-]+$)"_s);
    if (!projectId.match(project).hasMatch())
        return std::nullopt;

    CrashDsn out;
    // An old-style DSN may carry a secret key; it is not needed and not sent.
    out.raw = url.toString(QUrl::RemovePassword);
    out.publicKey = url.userName();
    out.projectId = project;
    // Built from nothing instead of editing the parsed URL, so the user info, query and fragment
    // of the DSN do not end up in the request address.
    QUrl endpoint;
    endpoint.setScheme(scheme);
    endpoint.setHost(url.host());
    if (url.port() != -1)
        endpoint.setPort(url.port());
    endpoint.setPath(path.left(slash) + u"/api/"_s + project + u"/envelope/"_s);
    out.envelopeUrl = endpoint;
    return out;
}

// -------------------------------------------------------------- CrashReporter

void CrashReporter::start(const QString &dsn)
{
    try {
        ReporterState &s = state();
        // Set first, so that captures stop being held even if a later step throws.
        s.started = true;
        s.queueDir = AppPaths::crashQueueDir();
        s.dsn = CrashDsn::parse(dsn);
        if (!s.dsn) {
            if (dsn.trimmed().isEmpty())
                logE(u"crash reporter address is not set; failures are only logged"_s);
            else
                logE(u"crash reporter address is not a valid DSN; failures are only logged"_s);
        }
        // Without an address there is nowhere to send a signal report to:
        // the handler then only prints to stderr.
        CrashSignalHandler::setReportDir(s.dsn ? s.queueDir : QString(), kRelease);
        // Comes after setReportDir(), so the folder is already set when the handler is installed.
        CrashSignalHandler::install();
        // Runs without an address too, so that a crash of the previous run is at least logged and
        // its raw report does not stay behind. With an address, the events it writes are picked up
        // by sendQueued() below.
        convertSignalReports(s.queueDir, s.dsn.has_value());
        // Empties the list in either case. Without an address the held events are dropped here.
        const QList<QJsonObject> held = std::exchange(s.beforeStart, {});
        if (!s.dsn)
            return;
        // Trims before uploading, so that reports over the bounds are not sent first and dropped
        // afterwards.
        enforceQueueBounds(s.queueDir);
        sendQueued(s.queueDir);
        for (const QJsonObject &event : held)
            dispatch(event);
    } catch (...) {
        // Reporting must never take the program down.
    }
}

int CrashReporter::heldBeforeStart()
{
    return static_cast<int>(state().beforeStart.size());
}

bool CrashReporter::isStarted()
{
    return state().started;
}

void CrashReporter::setTransferTimeout(int milliseconds)
{
    // Zero or a negative value restores the default. Uploads already under way keep the timeout
    // they began with.
    state().timeoutMs = milliseconds > 0 ? milliseconds : kDefaultTransferTimeoutMs;
}

int CrashReporter::pendingSends()
{
    return state().pending;
}

QString CrashReporter::queueDir()
{
    return state().queueDir;
}

void CrashReporter::captureException(const QString &error, const QString &stackTrace)
{
    if (!onOwnThread()) {
        // The lambda holds its own copies of the arguments, because the caller will have moved on
        // by the time the application's event loop runs it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [error, stackTrace] { captureException(error, stackTrace); },
            Qt::QueuedConnection);
        return;
    }
    try {
        const QJsonObject event = exceptionEvent(error, stackTrace, false);
        const ReporterState &s = state();
        if (!s.started) {
            // The caller has logged the failure already; keep the report for start().
            if (state().beforeStart.size() < kMaxHeldBeforeStart)
                state().beforeStart.append(event);
            return;
        }
        // Started but without an address: the event is logged at debug level and goes nowhere
        // else.
        if (!s.dsn) {
            logD(u"not sent to the crash reporter (no address): "_s + summaryOf(event));
            return;
        }
        dispatch(event);
    } catch (...) {
    }
}

void CrashReporter::captureHttpFailure(const CrashHttpFailure &failure)
{
    if (!onOwnThread()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [failure] { captureHttpFailure(failure); }, Qt::QueuedConnection);
        return;
    }
    try {
        // The title names the call and its status; what the client said
        // underneath goes with the mechanism.
        const QString description = failure.description.isEmpty() ? failure.errorMessage : failure.description;
        // The title falls back from the exception text to the description and from there to the
        // error message. With only an error message "Not found", both the title and the
        // mechanism's description read "Not found".
        const QString title = failure.exceptionText.isEmpty() ? description : failure.exceptionText;
        QJsonObject event = baseEvent(u"error"_s);
        const QJsonObject mechanism{{u"type"_s, u"HttpClientError"_s},
                                    {u"handled"_s, true},
                                    {u"description"_s, UtilsRedaction::text(description)}};
        // Splitting an empty string gives a list with one empty line, not an empty list. The check
        // keeps a failure without a trace from getting an empty "stacktrace".
        const QStringList stack = failure.stackTrace.isEmpty() ? QStringList() : failure.stackTrace.split(u'\n');
        event.insert(u"exception"_s, QJsonObject{{u"values"_s, QJsonArray{exceptionValue(u"HttpClientError"_s,
                                                                                         UtilsRedaction::text(title),
                                                                                         stack, mechanism)}}});
        QJsonObject request{{u"url"_s, UtilsRedaction::text(failure.url)},
                            {u"method"_s, failure.method},
                            {u"headers"_s, redactedHeaders(failure.requestHeaders)}};
        if (!failure.query.isEmpty())
            request.insert(u"query_string"_s, UtilsRedaction::text(failure.query));
        if (!failure.requestBody.isEmpty())
            request.insert(u"data"_s, redactedBody(failure.requestBody));
        event.insert(u"request"_s, request);

        // value() returns a copy, so the extended object has to be inserted again below. This
        // keeps the "os" and "app" entries from baseEvent().
        QJsonObject contexts = event.value(u"contexts"_s).toObject();
        QJsonObject response{{u"type"_s, u"response"_s}};
        // The size is optional, so a known size of 0 is still reported while an unknown one is
        // left out.
        if (failure.bodySize)
            response.insert(u"body_size"_s, *failure.bodySize);
        if (failure.statusCode != 0)
            response.insert(u"status_code"_s, failure.statusCode);
        if (!failure.responseBody.isEmpty())
            response.insert(u"data"_s, redactedBody(failure.responseBody));
        contexts.insert(u"response"_s, response);
        event.insert(u"contexts"_s, contexts);
        if (!failure.transaction.isEmpty())
            event.insert(u"transaction"_s, UtilsRedaction::text(failure.transaction));
        // A tag the failure has no value for stays out: an empty "error_message"
        // would group every answer without a "detail" under one value.
        QJsonObject tags;
        // Masked before it is cut to 200 characters, so the cut cannot split a secret before the
        // redaction has seen it.
        if (!failure.errorMessage.isEmpty())
            tags.insert(u"error_message"_s, clip(UtilsRedaction::text(failure.errorMessage), 200));
        if (!failure.errorCode.isEmpty())
            tags.insert(u"error_code"_s, UtilsRedaction::text(failure.errorCode));
        if (failure.statusCode != 0)
            tags.insert(u"status_code"_s, QString::number(failure.statusCode));
        if (!tags.isEmpty())
            event.insert(u"tags"_s, tags);
        // Covers the fields not masked one by one above, such as the method. It runs before the
        // checks below, so held events and logged summaries are masked as well.
        event = redactedEvent(event);
        const ReporterState &s = state();
        if (!s.started) {
            // The caller has logged the failure already; keep the report for start().
            if (state().beforeStart.size() < kMaxHeldBeforeStart)
                state().beforeStart.append(event);
            return;
        }
        if (!s.dsn) {
            logD(u"not sent to the crash reporter (no address): "_s + summaryOf(event));
            return;
        }
        dispatch(event);
    } catch (...) {
    }
}

// Stays on the calling thread and does not upload: a process about to end may never run a queued
// call or see an answer. The file it writes is sent by the next start(). Before start() the event
// is only logged, since one held in memory would end with the process.
void CrashReporter::captureFatal(const QString &error, const QString &stackTrace)
{
    try {
        const QJsonObject event = exceptionEvent(error, stackTrace, true);
        const ReporterState &s = state();
        if (!s.started || !s.dsn) {
            logD(u"not sent to the crash reporter ("_s + (s.started ? u"no address"_s : u"not started yet"_s) + u"): "_s
                 + summaryOf(event));
            return;
        }
        // Marked only when the report is really on disk; a failed write must not pass for a
        // reported failure.
        if (!writeQueued(s.queueDir, event).isEmpty())
            CrashSignalHandler::markFatalReported();
    } catch (...) {
    }
}

// Reads "key=value" lines up to a line "backtrace:", and takes each non-blank line after it as a
// frame. The report may break off anywhere, so each field has a fallback. The result is not
// redacted here; convertSignalReports() does that.
QJsonObject CrashReporter::eventFromSignalReport(const QByteArray &report)
{
    QMap<QString, QString> fields;
    QStringList frames;
    bool inBacktrace = false;
    const QStringList lines = QString::fromUtf8(report).split(u'\n');
    for (const QString &line : lines) {
        if (inBacktrace) {
            if (!line.trimmed().isEmpty())
                frames << line;
            continue;
        }
        if (line == u"backtrace:"_s) {
            inBacktrace = true;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Splits at the first "=", so a value may contain more of them. Lines without a key are
        // ignored, and a repeated key keeps its last value.
        if (eq > 0)
            fields.insert(line.left(eq), line.mid(eq + 1));
    }

    QJsonObject event = baseEvent(u"fatal"_s);
    bool timeOk = false;
    const qint64 ms = fields.value(u"time_ms"_s).toLongLong(&timeOk);
    // Without a usable time the event keeps the one from baseEvent(), the moment of conversion.
    if (timeOk && ms > 0)
        event.insert(u"timestamp"_s, isoTime(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())));
    // The program may have been updated since the crash, so the report's own release takes
    // precedence over the running one.
    if (!fields.value(u"release"_s).isEmpty())
        event.insert(u"release"_s, fields.value(u"release"_s));

    const QString number = fields.value(u"signal"_s);
    // The name is trusted only when whole: the file may end mid-word.
    QString name = fields.value(u"name"_s);
    const bool frozen = name == u"UI_LOOP_FROZEN"_s;
    // A name cut to "SIGSE" is not in the list and is derived from the number instead. If the
    // number is missing too, toInt() gives 0 and the name becomes "UNKNOWN".
    if (!kSignalNames.contains(name) && !name.startsWith(u"EXCEPTION_0x"_s) && !frozen)
        name = signalNameFor(number.toInt());
    // signal=11 with name=SIGSEGV gives "Fatal signal 11 (SIGSEGV)", and address=0x0 adds " at
    // 0x0" below. A missing or zero number means the end did not come from a signal, and the text
    // is "Fatal error" with the name.
    QString value = number.isEmpty() || number == u"0"_s ? QString(u"Fatal error "_s + name)
                                                         : QString(u"Fatal signal "_s + number + u" ("_s + name + u')');
    if (frozen)
        value = u"The UI loop did not turn for %1 s; the watchdog ended the program"_s.arg(
            fields.value(u"frozen_s"_s, u"?"_s));
    if (fields.contains(u"address"_s))
        value += u" at "_s + fields.value(u"address"_s);
    // The "backtrace:" line comes after the fields, so its absence shows that the writing broke
    // off early.
    if (!inBacktrace)
        value += u"; the report is incomplete"_s;

    QJsonObject mechanism{{u"type"_s, u"signalhandler"_s}, {u"handled"_s, false}};
    // Signal details are added only for a real signal number; an exception code or a frozen loop
    // has none.
    if (!number.isEmpty() && number != u"0"_s)
        mechanism.insert(u"meta"_s,
                         QJsonObject{{u"signal"_s, QJsonObject{{u"number"_s, number.toInt()}, {u"name"_s, name}}}});
    event.insert(u"exception"_s,
                 QJsonObject{{u"values"_s, QJsonArray{exceptionValue(name, value, frames, mechanism)}}});
    event.insert(u"tags"_s, QJsonObject{{u"fatal_signal"_s, name}});
    return event;
}
