#include "support/libs/crash/crash_reporter.h"

#include "support/app/app_paths.h"
#include "support/fixtures.h"
#include "support/http_receiver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

struct Envelope {
    QJsonObject header;
    QJsonObject item;
    QByteArray payload;
    QJsonObject event;
};

// "header\nitem\npayload\n"
Envelope parseEnvelope(const QByteArray &body)
{
    Envelope e;
    const qsizetype first = body.indexOf('\n');
    const qsizetype second = body.indexOf('\n', first + 1);
    if (first < 0 || second < 0)
        return e;
    e.header = QJsonDocument::fromJson(body.left(first)).object();
    e.item = QJsonDocument::fromJson(body.mid(first + 1, second - first - 1)).object();
    e.payload = body.mid(second + 1);
    if (e.payload.endsWith('\n'))
        e.payload.chop(1);
    e.event = QJsonDocument::fromJson(e.payload).object();
    return e;
}

QString dsnFor(quint16 port, const QString &key = u"pubkey0123"_s)
{
    return u"http://%1@127.0.0.1:%2/42"_s.arg(key).arg(port);
}

// A port where nothing listens: a crash reporting service that is down.
quint16 deadPort()
{
    HttpReceiver receiver;
    const quint16 port = receiver.port();
    receiver.close();
    return port;
}

QStringList queued(const QString &pattern = u"*.json"_s)
{
    return QDir(AppPaths::crashQueueDir()).entryList({pattern}, QDir::Files, QDir::Name);
}

QByteArray readQueued(const QString &name)
{
    QFile f(AppPaths::crashQueueDir() + u'/' + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject firstException(const QJsonObject &event)
{
    return event.value(u"exception"_s).toObject().value(u"values"_s).toArray().first().toObject();
}

QStringList frameFunctions(const QJsonObject &exception)
{
    QStringList out;
    const QJsonArray frames = exception.value(u"stacktrace"_s).toObject().value(u"frames"_s).toArray();
    for (const QJsonValue &f : frames)
        out << f.toObject().value(u"function"_s).toString();
    return out;
}

QStringList errorLines(const TestEnv &env)
{
    QStringList out;
    for (const QString &l : env.logLines())
        if (l.contains(u" [E] "_s))
            out << l;
    return out;
}

// ------------------------------------------------------------- child modes

volatile int g_neverTrue = 0;

int recurseForever(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (g_neverTrue)
        return frame[0];
    return recurseForever(depth + 1) + frame[0];
}

// A real write through a null pointer, which the undefined-behaviour checks
// of a sanitized build would otherwise report and exit on before the fault.
__attribute__((no_sanitize("undefined"))) void writeThroughNull()
{
    volatile int *volatile target = nullptr;
    *target = 1;
}

// Starts the reporter in `dir` and dies the way `mode` says.
int childCrash(const QString &dir, quint16 port, const QString &mode)
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    AppPaths::setDataDir(dir);
    CrashReporter::start(dsnFor(port));
    if (mode == u"SIGSEGV"_s)
        ::raise(SIGSEGV);
    else if (mode == u"SIGABRT"_s)
        std::abort();
    else if (mode == u"SIGFPE"_s)
        ::raise(SIGFPE);
    else if (mode == u"SIGBUS"_s)
        ::raise(SIGBUS);
    else if (mode == u"SIGILL"_s)
        ::raise(SIGILL);
    else if (mode == u"null-write"_s)
        writeThroughNull();
    else if (mode == u"stack-overflow"_s) {
        return recurseForever(0);
    } else if (mode == u"terminate"_s) {
        CrashReporter::captureFatal(u"std::runtime_error: lost the broker"_s, u"#0 ServiceRabbit::connect\n"_s);
        std::abort();
    }
    return 3;
}

} // namespace

class TestCrashReporter final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        // Nothing of one case may still be on the wire in the next.
        QTRY_COMPARE_WITH_TIMEOUT(CrashReporter::pendingSends(), 0, 20000);
        CrashReporter::setTransferTimeout(CrashReporter::kDefaultTransferTimeoutMs);
    }

    void parsesDsn_data()
    {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<QString>("endpoint"); // empty: refused
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("raw");

        QTest::newRow("hosted") << u"https://abc123@o1.ingest.sentry.io/4505"_s
                                << u"https://o1.ingest.sentry.io/api/4505/envelope/"_s << u"abc123"_s
                                << u"https://abc123@o1.ingest.sentry.io/4505"_s;
        QTest::newRow("port and path") << u"https://k@sentry.example.com:8443/relay/7/"_s
                                       << u"https://sentry.example.com:8443/relay/api/7/envelope/"_s << u"k"_s
                                       << u"https://k@sentry.example.com:8443/relay/7/"_s;
        QTest::newRow("secret key dropped")
            << u"https://pub:priv@sentry.example.com/3"_s << u"https://sentry.example.com/api/3/envelope/"_s << u"pub"_s
            << u"https://pub@sentry.example.com/3"_s;
        QTest::newRow("http loopback") << u"http://k@127.0.0.1:9000/5"_s << u"http://127.0.0.1:9000/api/5/envelope/"_s
                                       << u"k"_s << u"http://k@127.0.0.1:9000/5"_s;
        QTest::newRow("http localhost") << u"http://k@localhost/5"_s << u"http://localhost/api/5/envelope/"_s << u"k"_s
                                        << u"http://k@localhost/5"_s;
        QTest::newRow("http elsewhere") << u"http://k@sentry.example.com/5"_s << QString() << QString() << QString();
        QTest::newRow("no key") << u"https://sentry.example.com/5"_s << QString() << QString() << QString();
        QTest::newRow("no project") << u"https://k@sentry.example.com/"_s << QString() << QString() << QString();
        QTest::newRow("other scheme") << u"ftp://k@sentry.example.com/5"_s << QString() << QString() << QString();
        QTest::newRow("empty") << QString() << QString() << QString() << QString();
        QTest::newRow("not an address") << u"sentry please"_s << QString() << QString() << QString();
    }

    void parsesDsn()
    {
        QFETCH(QString, dsn);
        QFETCH(QString, endpoint);
        QFETCH(QString, key);
        QFETCH(QString, raw);
        const auto parsed = CrashDsn::parse(dsn);
        QCOMPARE(parsed.has_value(), !endpoint.isEmpty());
        if (!parsed)
            return;
        QCOMPARE(parsed->envelopeUrl.toString(), endpoint);
        QCOMPARE(parsed->publicKey, key);
        QCOMPARE(parsed->raw, raw);
    }

    void sendsAnEnvelope()
    {
        TestEnv env;
        HttpReceiver receiver;
        CrashReporter::start(dsnFor(receiver.port()));
        QVERIFY(CrashReporter::isStarted());
        CrashReporter::captureException(u"RequestException: connect timed out"_s,
                                        u"#0 ServiceTerminals::connect\n#1 ScreenHome::check\n"_s);
        QVERIFY(receiver.waitForRequests(1));

        const HttpRequestRecord request = receiver.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, u"/api/42/envelope/"_s);
        QCOMPARE(request.header("X-Sentry-Auth"),
                 QByteArray("Sentry sentry_version=7, sentry_key=pubkey0123, sentry_client=guest-display/" GD_VERSION));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-sentry-envelope"));

        const Envelope envelope = parseEnvelope(request.body);
        static const QRegularExpression hex32(u"^[0-9a-f]{32}$"_s);
        const QString eventId = envelope.header.value(u"event_id"_s).toString();
        QVERIFY2(hex32.match(eventId).hasMatch(), qPrintable(eventId));
        QCOMPARE(envelope.header.value(u"dsn"_s).toString(), dsnFor(receiver.port()));
        QVERIFY(QDateTime::fromString(envelope.header.value(u"sent_at"_s).toString(), Qt::ISODateWithMs).isValid());
        QCOMPARE(envelope.item.value(u"type"_s).toString(), u"event"_s);
        QCOMPARE(envelope.item.value(u"length"_s).toInteger(), envelope.payload.size());

        const QJsonObject event = envelope.event;
        QCOMPARE(event.value(u"event_id"_s).toString(), eventId);
        QCOMPARE(event.value(u"platform"_s).toString(), u"native"_s);
        QCOMPARE(event.value(u"level"_s).toString(), u"error"_s);
        QCOMPARE(event.value(u"release"_s).toString(), u"guest-display@" GD_VERSION ""_s);
        QVERIFY(!event.value(u"environment"_s).toString().isEmpty());
        QVERIFY(QDateTime::fromString(event.value(u"timestamp"_s).toString(), Qt::ISODateWithMs).isValid());
        const QJsonObject exception = firstException(event);
        QCOMPARE(exception.value(u"type"_s).toString(), u"RequestException"_s);
        QCOMPARE(exception.value(u"value"_s).toString(), u"connect timed out"_s);
        // Outermost frame first, the failing one last.
        QCOMPARE(frameFunctions(exception),
                 (QStringList{u"#1 ScreenHome::check"_s, u"#0 ServiceTerminals::connect"_s}));

        // Answered: nothing is left waiting.
        QTRY_COMPARE(CrashReporter::pendingSends(), 0);
        QCOMPARE(queued(), QStringList());
    }

    void describesAFailedRequest()
    {
        TestEnv env;
        HttpReceiver receiver;
        CrashReporter::start(dsnFor(receiver.port()));
        CrashHttpFailure failure;
        failure.exceptionText =
            u"Failed PUT https://terminals.example.com/api/v1/terminals/7/components/guest-screen-app/connect?lang=ru,  status code: 502"_s;
        failure.description = u"null"_s;
        failure.bodySize = 24;
        failure.url = u"https://terminals.example.com/api/v1/terminals/7/components/guest-screen-app/connect"_s;
        failure.query = u"lang=ru"_s;
        failure.method = u"PUT"_s;
        failure.requestHeaders = {{u"Accept"_s, u"application/json"_s}};
        failure.requestBody = R"({"device_name":"Kiosk 1"})";
        failure.statusCode = 502;
        failure.responseBody = "<html>Bad gateway</html>";
        failure.transaction = u"PUT /api/v1/terminals/{id}/components/{component}/connect"_s;
        failure.errorMessage = u"Bad gateway"_s;
        failure.errorCode = u"bad_response"_s;
        failure.stackTrace = u"#0 HttpClient::fetch\n#1 ServiceTerminals::sendConnect\n"_s;
        CrashReporter::captureHttpFailure(failure);
        QVERIFY(receiver.waitForRequests(1));

        const QJsonObject event = parseEnvelope(receiver.lastRequest().body).event;
        const QJsonObject exception = firstException(event);
        QCOMPARE(exception.value(u"mechanism"_s).toObject().value(u"type"_s).toString(), u"HttpClientError"_s);
        // Titled by the call and its status, not by the client's inner error.
        QCOMPARE(exception.value(u"type"_s).toString(), u"HttpClientError"_s);
        QCOMPARE(exception.value(u"value"_s).toString(), failure.exceptionText);
        QCOMPARE(exception.value(u"mechanism"_s).toObject().value(u"description"_s).toString(), u"null"_s);
        QCOMPARE(frameFunctions(exception),
                 (QStringList{u"#1 ServiceTerminals::sendConnect"_s, u"#0 HttpClient::fetch"_s}));
        const QJsonObject request = event.value(u"request"_s).toObject();
        QCOMPARE(request.value(u"url"_s).toString(), failure.url);
        QCOMPARE(request.value(u"query_string"_s).toString(), failure.query);
        QCOMPARE(request.value(u"method"_s).toString(), u"PUT"_s);
        QCOMPARE(request.value(u"headers"_s).toObject().value(u"Accept"_s).toString(), u"application/json"_s);
        QCOMPARE(request.value(u"data"_s).toString(), QString::fromUtf8(failure.requestBody));
        const QJsonObject response = event.value(u"contexts"_s).toObject().value(u"response"_s).toObject();
        QCOMPARE(response.value(u"status_code"_s).toInt(), 502);
        QCOMPARE(response.value(u"body_size"_s).toInteger(), 24);
        QCOMPARE(response.value(u"data"_s).toString(), QString::fromUtf8(failure.responseBody));
        QCOMPARE(event.value(u"transaction"_s).toString(), failure.transaction);
        const QJsonObject tags = event.value(u"tags"_s).toObject();
        QCOMPARE(tags.value(u"error_message"_s).toString(), u"Bad gateway"_s);
        QCOMPARE(tags.value(u"error_code"_s).toString(), u"bad_response"_s);
        QCOMPARE(tags.value(u"status_code"_s).toString(), u"502"_s);
    }

    void leavesCredentialsOut_data()
    {
        QTest::addColumn<bool>("http");
        QTest::addColumn<QStringList>("secrets");
        QTest::newRow("exception text and stack")
            << false << QStringList{u"tok-9a8b7c6d5e4f"_s, u"Hunter2Hunter2"_s, u"bearer-XYZ-123456"_s};
        QTest::newRow("failed request") << true << QStringList{u"bearer-XYZ-123456"_s, u"Hunter2Hunter2"_s,
                                                               u"tok-9a8b7c6d5e4f"_s,  u"refresh-77aa88bb"_s,
                                                               u"qpass-4242-4242"_s,   u"8675"_s};
    }

    void leavesCredentialsOut()
    {
        QFETCH(bool, http);
        QFETCH(QStringList, secrets);
        TestEnv env;
        HttpReceiver receiver;
        // A failing service keeps the report queued, so the file is checked too.
        receiver.setDefaultResponse(HttpScriptedResponse::withStatus(500));
        CrashReporter::start(dsnFor(receiver.port()));
        if (http) {
            CrashHttpFailure failure;
            failure.description = u"401 for Authorization: Bearer bearer-XYZ-123456"_s;
            failure.url = u"https://auth.example.com/realms/master/protocol/openid-connect/token"_s;
            failure.query = u"password=qpass-4242-4242&client=guest"_s;
            failure.method = u"POST"_s;
            failure.requestHeaders = {{u"Authorization"_s, u"Bearer bearer-XYZ-123456"_s},
                                      {u"Content-Type"_s, u"application/x-www-form-urlencoded"_s}};
            failure.requestBody = "grant_type=password&username=guest-screen-app&password=Hunter2Hunter2";
            failure.statusCode = 401;
            failure.responseBody =
                R"({"access_token":"tok-9a8b7c6d5e4f","refresh_token":"refresh-77aa88bb","settings_pin":"8675"})";
            failure.errorMessage = u"Unauthorized"_s;
            CrashReporter::captureHttpFailure(failure);
        } else {
            CrashReporter::captureException(
                uR"(RequestException: {"access_token":"tok-9a8b7c6d5e4f","password":"Hunter2Hunter2"})"_s,
                u"#0 AuthInterceptor::onRequest Authorization: Bearer bearer-XYZ-123456\n"_s);
        }
        QVERIFY(receiver.waitForRequests(1));
        QTRY_COMPARE(CrashReporter::pendingSends(), 0);
        const QByteArray sent = receiver.lastRequest().body;
        QVERIFY(sent.contains("***"));
        QCOMPARE(queued().size(), 1);
        const QByteArray kept = readQueued(queued().first());
        for (const QString &secret : std::as_const(secrets)) {
            QVERIFY2(!sent.contains(secret.toUtf8()), qPrintable(u"sent: "_s + secret));
            QVERIFY2(!kept.contains(secret.toUtf8()), qPrintable(u"queued: "_s + secret));
        }
        QVERIFY(parseEnvelope(sent).event.value(u"event_id"_s).isString());
    }

    void answerDecidesWhetherReportIsKept_data()
    {
        QTest::addColumn<QString>("server"); // a status, "down", "drop" or "hang"
        QTest::addColumn<bool>("kept");
        QTest::newRow("accepted") << u"200"_s << false;
        QTest::newRow("bad request") << u"400"_s << false;
        QTest::newRow("unauthorized") << u"401"_s << false;
        QTest::newRow("too large") << u"413"_s << false;
        QTest::newRow("rate limited") << u"429"_s << false;
        QTest::newRow("server error") << u"500"_s << true;
        QTest::newRow("unavailable") << u"503"_s << true;
        QTest::newRow("service down") << u"down"_s << true;
        QTest::newRow("connection dropped") << u"drop"_s << true;
        QTest::newRow("no answer") << u"hang"_s << true;
    }

    void answerDecidesWhetherReportIsKept()
    {
        QFETCH(QString, server);
        QFETCH(bool, kept);
        TestEnv env;
        auto receiver = std::make_unique<HttpReceiver>();
        quint16 port = receiver->port();
        if (server == u"down"_s) {
            receiver.reset();
            port = deadPort();
        } else if (server == u"drop"_s) {
            receiver->setDefaultResponse(HttpScriptedResponse::drop());
        } else if (server == u"hang"_s) {
            receiver->setDefaultResponse(HttpScriptedResponse::hang());
            CrashReporter::setTransferTimeout(300);
        } else {
            receiver->setDefaultResponse(HttpScriptedResponse::withStatus(server.toInt(), "{}"));
        }
        CrashReporter::start(dsnFor(port));
        CrashReporter::captureException(u"ServiceRabbit: broker closed the channel"_s);
        if (receiver)
            QVERIFY(receiver->waitForRequests(1));
        QTRY_COMPARE_WITH_TIMEOUT(CrashReporter::pendingSends(), 0, 10000);
        QCOMPARE(queued().size(), kept ? 1 : 0);
        // Never retried within the run. (Qt's HTTP stack itself resends once
        // when a connection closes without an answer.)
        if (receiver)
            QVERIFY(receiver->requestCount() <= (server == u"drop"_s ? 2 : 1));
        if (!kept)
            return;
        // A report holds URLs, headers and answers: for the owner's eyes only.
        const QFileDevice::Permissions others =
            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        const QFileInfo info(AppPaths::crashQueueDir() + u'/' + queued().first());
        QVERIFY(info.permissions() & QFileDevice::ReadOwner);
        QCOMPARE(info.permissions() & others, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(AppPaths::crashQueueDir()).permissions() &
                     (others | QFileDevice::ExeGroup | QFileDevice::ExeOther),
                 QFileDevice::Permissions());

        // The next start sends it, and once accepted it is gone.
        const QString file = queued().first();
        receiver = std::make_unique<HttpReceiver>();
        CrashReporter::setTransferTimeout(CrashReporter::kDefaultTransferTimeoutMs);
        CrashReporter::start(dsnFor(receiver->port()));
        QVERIFY(receiver->waitForRequests(1));
        const QJsonObject event = parseEnvelope(receiver->lastRequest().body).event;
        QVERIFY2(file.contains(event.value(u"event_id"_s).toString()), qPrintable(file));
        QCOMPARE(firstException(event).value(u"value"_s).toString(), u"broker closed the channel"_s);
        QTRY_COMPARE(queued(), QStringList());
    }

    void withoutAddressOnlyLogs_data()
    {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<QString>("startLine");
        QTest::newRow("not set") << QString() << u"crash reporter address is not set"_s;
        QTest::newRow("plain http to a real host")
            << u"http://k@sentry.example.com/1"_s << u"crash reporter address is not a valid DSN"_s;
    }

    void withoutAddressOnlyLogs()
    {
        QFETCH(QString, dsn);
        QFETCH(QString, startLine);
        TestEnv env;
        CrashReporter::start(dsn);
        QCOMPARE(errorLines(env).size(), 1);
        QVERIFY2(errorLines(env).first().contains(startLine), qPrintable(errorLines(env).first()));

        env.clearLog();
        CrashReporter::captureException(u"ServiceAuth: token refresh failed"_s, u"#0 a\n#1 b"_s);
        QCOMPARE(env.logLines().size(), 1);
        QVERIFY2(
            env.logLines().first().contains(u"[CrashReporter.captureException] not sent to the crash reporter"_s) &&
                env.logLines().first().contains(u"token refresh failed"_s),
            qPrintable(env.logLines().first()));
        CrashHttpFailure failure;
        failure.description = u"HTTP 500"_s;
        CrashReporter::captureHttpFailure(failure);
        QCOMPARE(env.logLines().size(), 2);
        QCOMPARE(CrashReporter::pendingSends(), 0);
        QCOMPARE(QDir(AppPaths::crashQueueDir()).entryList(QDir::Files), QStringList());
    }

    void signalReportBecomesEvent_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("functions");
        QTest::addColumn<QString>("timestamp");

        QTest::newRow("complete") << QByteArray(
                                         "guest-display fatal signal report\n"
                                         "signal=11\nname=SIGSEGV\ncode=1\naddress=0x0\npid=4242\n"
                                         "time_ms=1700000000123\nrelease=guest-display@0.0.9\n"
                                         "backtrace:\n"
                                         "/opt/gd/guest-display(_ZN13ServiceRabbit7consumeEv+0x1f) [0x55d0c0de1234]\n"
                                         "/opt/gd/guest-display(main+0x42) [0x55d0c0de0042]\n"
                                         "/lib/x86_64-linux-gnu/libc.so.6(+0x29d90) [0x7f0011229d90]\n")
                                  << u"SIGSEGV"_s << u"Fatal signal 11 (SIGSEGV) at 0x0"_s
                                  << QStringList{u"<unknown>"_s, u"main"_s, u"ServiceRabbit::consume()"_s}
                                  << u"2023-11-14T22:13:20.123Z"_s;
        QTest::newRow("cut short while writing")
            << QByteArray("guest-display fatal signal report\nsignal=6\nname=SIGAB") << u"SIGABRT"_s
            << u"Fatal signal 6 (SIGABRT); the report is incomplete"_s << QStringList() << QString();
        QTest::newRow("empty") << QByteArray() << u"UNKNOWN"_s << u"Fatal error UNKNOWN; the report is incomplete"_s
                               << QStringList() << QString();
    }

    void signalReportBecomesEvent()
    {
        QFETCH(QByteArray, report);
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QStringList, functions);
        QFETCH(QString, timestamp);
        TestEnv env;
        {
            QFile f(AppPaths::crashQueueDir() + u"/1700000000123-signal-4242.crash"_s);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(report);
        }
        HttpReceiver receiver;
        CrashReporter::start(dsnFor(receiver.port()));
        QCOMPARE(queued(u"*.crash"_s), QStringList());
        QVERIFY(receiver.waitForRequests(1));
        const QJsonObject event = parseEnvelope(receiver.lastRequest().body).event;
        QCOMPARE(event.value(u"level"_s).toString(), u"fatal"_s);
        const QJsonObject exception = firstException(event);
        QCOMPARE(exception.value(u"type"_s).toString(), type);
        QCOMPARE(exception.value(u"value"_s).toString(), value);
        QCOMPARE(exception.value(u"mechanism"_s).toObject().value(u"handled"_s).toBool(true), false);
        QCOMPARE(frameFunctions(exception), functions);
        if (!timestamp.isEmpty()) {
            QCOMPARE(event.value(u"timestamp"_s).toString(), timestamp);
            QCOMPARE(event.value(u"release"_s).toString(), u"guest-display@0.0.9"_s);
        }
        QTRY_COMPARE(queued(), QStringList());
        // The crash itself is in the log too.
        QVERIFY(env.logText().contains(u"the previous run ended with a fatal error: "_s + type));
    }

    void queueIsBounded_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("remaining");
        QTest::newRow("too many") << 55 << 200 << CrashReporter::kMaxQueuedReports;
        QTest::newRow("too large") << 4 << 900 * 1024 << 2;
    }

    void queueIsBounded()
    {
        QFETCH(int, count);
        QFETCH(int, size);
        QFETCH(int, remaining);
        TestEnv env;
        QStringList names;
        for (int i = 0; i < count; ++i) {
            const QString id = u"%1"_s.arg(i, 32, 10, QLatin1Char('0'));
            const QString name = u"%1-%2.json"_s.arg(1700000000000LL + i, 13, 10, QLatin1Char('0')).arg(id);
            QFile f(AppPaths::crashQueueDir() + u'/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(QJsonObject{{u"event_id"_s, id}, {u"pad"_s, QString(size, u'x')}})
                        .toJson(QJsonDocument::Compact));
            names << name;
        }
        CrashReporter::start(dsnFor(deadPort()));
        QTRY_COMPARE_WITH_TIMEOUT(CrashReporter::pendingSends(), 0, 20000);
        // The newest stay.
        QCOMPARE(queued(), names.mid(count - remaining));
    }

    void fatalSignalLeavesReport_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGSEGV") << u"SIGSEGV"_s << u"SIGSEGV"_s;
        QTest::newRow("abort") << u"SIGABRT"_s << u"SIGABRT"_s;
        QTest::newRow("SIGFPE") << u"SIGFPE"_s << u"SIGFPE"_s;
        QTest::newRow("SIGBUS") << u"SIGBUS"_s << u"SIGBUS"_s;
        QTest::newRow("SIGILL") << u"SIGILL"_s << u"SIGILL"_s;
        QTest::newRow("null pointer write") << u"null-write"_s << u"SIGSEGV"_s;
        QTest::newRow("stack overflow") << u"stack-overflow"_s << u"SIGSEGV"_s;
    }

    void fatalSignalLeavesReport()
    {
        QFETCH(QString, mode);
        QFETCH(QString, name);
        TestEnv env;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--child-crash"_s, env.dataDir(), QString::number(deadPort()), mode});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(child.readAllStandardError().contains(QByteArray("guest-display: fatal signal " + name.toLatin1())));

        const QStringList reports = queued(u"*.crash"_s);
        QCOMPARE(reports.size(), 1);
        const QByteArray report = readQueued(reports.first());
        QVERIFY2(report.contains(QByteArray("\nname=" + name.toLatin1() + "\n")), report.constData());
        const QByteArray backtrace = report.mid(report.indexOf("backtrace:\n") + 11);
        QVERIFY2(backtrace.count('\n') >= 2, report.constData());

        HttpReceiver receiver;
        CrashReporter::start(dsnFor(receiver.port()));
        QVERIFY(receiver.waitForRequests(1));
        const QJsonObject event = parseEnvelope(receiver.lastRequest().body).event;
        QCOMPARE(event.value(u"level"_s).toString(), u"fatal"_s);
        QCOMPARE(firstException(event).value(u"type"_s).toString(), name);
        QVERIFY(frameFunctions(firstException(event)).size() >= 2);
        QTRY_COMPARE(QDir(AppPaths::crashQueueDir()).entryList(QDir::Files), QStringList());
    }

    void uncaughtExceptionIsReportedOnce()
    {
        TestEnv env;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--child-crash"_s, env.dataDir(), QString::number(deadPort()), u"terminate"_s});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // The exception's own report, and no second one from the abort().
        QCOMPARE(queued(u"*.crash"_s), QStringList());
        QCOMPARE(queued().size(), 1);

        HttpReceiver receiver;
        CrashReporter::start(dsnFor(receiver.port()));
        QVERIFY(receiver.waitForRequests(1));
        const QJsonObject event = parseEnvelope(receiver.lastRequest().body).event;
        QCOMPARE(event.value(u"level"_s).toString(), u"fatal"_s);
        QCOMPARE(firstException(event).value(u"type"_s).toString(), u"std::runtime_error"_s);
        QCOMPARE(firstException(event).value(u"value"_s).toString(), u"lost the broker"_s);
        QTRY_COMPARE(queued(), QStringList());
        QCOMPARE(receiver.requestCount(), 1);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == u"--child-crash"_s)
        return childCrash(args.at(2), static_cast<quint16>(args.at(3).toUInt()), args.at(4));
    TestCrashReporter test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_crash_reporter.moc"
