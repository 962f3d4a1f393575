// The HTTP client against a real loopback server: the compact log lines and
// what they leave out, time-outs, the crash report of server errors, the
// refusal of plain HTTP to other hosts and the slow-request simulation.

#include "support/fixtures.h"
#include "support/http_receiver.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/rest/compact_log_interceptor.h"
#include "support/libs/rest/crash_http_integration.h"
#include "support/libs/rest/failed_request_interceptor.h"
#include "support/libs/rest/http_client_builder.h"
#include "support/libs/rest/rest_client_base.h"
#include "support/utils/utils_stack_trace.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Both values are looked for as plain substrings in log lines, and the token in the crash envelope
// too, so neither may occur in an ordinary part of a line.
const QString kToken = u"tok-5f1e9a7c3b"_s;
const QString kPassword = u"pw-hunter-2"_s;

// A client as the REST services build theirs, sending a bearer token.
std::shared_ptr<HttpClient> bearerClient()
{
    // The second callback is what adds the token: the options the tests pass to fetch() don't
    // carry it, yet logLinesOmitCredentials() finds it at the server.
    return HttpClientBuilder::instanceClient(
        [](HttpClient &client) { CrashHttpIntegration::install(client); },
        [](HttpRequestOptions &options) { options.setHeader(u"Authorization"_s, u"Bearer "_s + kToken); });
}

// Runs a nested event loop until the coroutine is done, so the tests read as straight-line code.
// The options come by value, which lets a test send the same ones twice.
HttpResult fetch(HttpClient &client, HttpRequestOptions options)
{
    return QCoro::waitFor(client.fetch(std::move(options)));
}

HttpRequestOptions jsonPost(const QUrl &url, const QJsonObject &body)
{
    HttpRequestOptions options;
    options.method = "POST";
    options.url = url;
    options.setHeader(u"Content-Type"_s, u"application/json"_s);
    // QJsonObject keeps its keys sorted and Compact adds no spaces, so tests can compare the
    // logged text exactly, whatever order the caller listed the keys in.
    options.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return options;
}

// Matches `part` as plain, case-sensitive text, so the brackets in the tests' patterns need no
// escaping.
QStringList linesWith(const TestEnv &env, const QString &part)
{
    return env.logLines().filter(part);
}

} // namespace

// Each test that talks to a server builds its own environment, receiver and client. What outlives
// a test is static: the slow-request settings and the crash reporter.
class TestHttpClient final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test and every data row. The settings are static, and a failed check
    // returns early, so without this a 250 ms delay left by slowRequests() could slow whatever
    // runs next.
    void init() { CompactLogInterceptor::setSlowRequests({}, 0); }

    // Puts a secret in three places, the Authorization header, the request body and the answer's
    // body, and then compares the text of the lines written for them.
    void logLinesOmitCredentials()
    {
        TestEnv env;
        HttpReceiver server;
        server.enqueueResponse(HttpScriptedResponse::json(
            200, QJsonDocument(QJsonObject{{u"ok"_s, true}, {u"access_token"_s, u"issued-token-77"_s}})));
        auto client = bearerClient();
        const QUrl url = server.url(u"/api/v1/things?x=1"_s);

        const HttpResult result = fetch(*client, jsonPost(url, {{u"name"_s, u"Анна"_s}, {u"password"_s, kPassword}}));
        QVERIFY(result.isOk());
        // The token must really have gone out, or its absence from the log would prove nothing.
        QCOMPARE(server.lastRequest().header("Authorization"), (u"Bearer "_s + kToken).toUtf8());

        const QString target = u"POST "_s + url.toString();
        const QStringList sent = linesWith(env, u"Request => ["_s);
        // Exactly one line per request: a second one, even a correct one, fails here.
        QCOMPARE(sent.size(), 1);
        QVERIFY2(sent.first().endsWith(u"[I] Request => ["_s + target
                                       + u"] headers[{Content-Type: application/json}] data[{\"name\":\"Анна\",\"password\":\"***\"}]"_s),
                 qPrintable(sent.first()));
        const QStringList answered = linesWith(env, u"Request <= ["_s);
        QCOMPARE(answered.size(), 1);
        // Only the parts around the answer's headers are compared as a whole, because the server
        // adds headers of its own; content-type is then looked for separately.
        QVERIFY2(answered.first().contains(u"[I] Request <= ["_s + target + u"] code[200] headers["_s),
                 qPrintable(answered.first()));
        QVERIFY(answered.first().contains(u"content-type: application/json"_s));
        // access_token comes before ok because of the sorted keys. Its value is masked while the
        // key stays readable.
        QVERIFY2(answered.first().endsWith(u"data[{\"access_token\":\"***\",\"ok\":true}]"_s), qPrintable(answered.first()));

        // The line builders leave credentials out themselves, not only
        // through the logger's last-line redaction.
        HttpRequestOptions form;
        form.method = "POST";
        form.url = url;
        form.setHeader(u"Authorization"_s, u"Bearer "_s + kToken);
        form.body = u"grant_type=password&username=guest&password=%1"_s.arg(kPassword).toUtf8();
        // Nothing is sent here; the line is built straight from the options. Authorization is left
        // out altogether, hence the empty headers[{}], while in the form body just the password's
        // value turns into *** and the username stays.
        const QString formLine = CompactLogInterceptor::requestLine(form);
        QVERIFY2(formLine.endsWith(u"headers[{}] data[grant_type=password&username=guest&password=***]"_s),
                 qPrintable(formLine));
        // The directly built line joins the logged ones, so the loop covers both ways a line comes
        // about, including the answer that carried the issued token.
        const QStringList lines = env.logLines() << formLine;
        for (const QString &line : lines) {
            QVERIFY2(!line.contains(kToken), qPrintable(line));
            QVERIFY2(!line.contains(kPassword), qPrintable(line));
            QVERIFY2(!line.contains(u"issued-token-77"_s), qPrintable(line));
        }
    }

    // A 404 makes the fetch fail but keeps the answer reachable through the error, which is where
    // the line gets its code and data from.
    void errorLines()
    {
        TestEnv env;
        HttpReceiver server;
        server.enqueueResponse(HttpScriptedResponse::json(404, QJsonDocument(QJsonObject{{u"detail"_s, u"Not found"_s}})));
        auto client = bearerClient();
        HttpRequestOptions options;
        // No method is set, so the expected line also pins GET as the default.
        options.url = server.url(u"/api/v1/payload/7"_s);

        const HttpResult result = fetch(*client, options);
        QVERIFY(!result.isOk());
        // Checked before the next line dereferences it; a failure without an answer has no
        // response, as timeoutIsANetworkFailure() shows.
        QVERIFY(result.error->response());
        QCOMPARE(result.error->response()->statusCode, 404);
        const QString target = u"GET "_s + options.url.toString();
        const QStringList lines = linesWith(env, u"[E] Request <= ["_s);
        QCOMPARE(lines.size(), 1);
        // The target appears twice, once for the request and once for the answer. The request's
        // headers print as empty although the bearer token was sent.
        QVERIFY2(lines.first().endsWith(u"Request <= ["_s + target + u"] ERROR 404 headers[{}] ["_s + target
                                        + u"] code[404] data[{\"detail\":\"Not found\"}]"_s),
                 qPrintable(lines.first()));
    }

    void timeoutIsANetworkFailure()
    {
        TestEnv env;
        HttpReceiver server;
        server.setDefaultResponse(HttpScriptedResponse::hang());
        auto client = bearerClient();
        // Pins the default of 30 s before the test replaces it.
        QCOMPARE(client->timeoutMs(), 30'000);
        // The server never answers, so the test lasts as long as this limit. The same 300 has to
        // appear in the logged message below.
        client->setTimeoutMs(300);
        HttpRequestOptions options;
        options.url = server.url(u"/slow"_s);

        const HttpResult result = fetch(*client, options);
        QVERIFY(!result.isOk());
        QCOMPARE(result.error->type(), HttpClientError::Type::receiveTimeout);
        // With no answer there is no status to show, so the line takes the Exception form with the
        // error's type and text instead of ERROR and a code.
        QVERIFY(!result.error->response());
        const QStringList lines = linesWith(env, u"[E] Request <= ["_s);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(u"Request <= [GET "_s + options.url.toString()
                                        + u"] headers[{}] Exception [HttpClientError] [HttpClientError "
                                          "[receiveTimeout]: No answer within 300 ms]"_s),
                 qPrintable(lines.first()));
    }

    // The tags are compared as whole objects, so each row lists exactly what the report may hold,
    // with the status code as text.
    void serverErrorIsReported_data()
    {
        QTest::addColumn<QJsonObject>("body"); // the 503 answer
        QTest::addColumn<QJsonObject>("tags"); // the report's tags
        QTest::newRow("with a detail") << QJsonObject{{u"detail"_s, u"maintenance"_s}, {u"error_code"_s, u"E503"_s}}
                                       << QJsonObject{{u"error_message"_s, u"maintenance"_s},
                                                      {u"error_code"_s, u"E503"_s},
                                                      {u"status_code"_s, u"503"_s}};
        // An "error" key is not taken for the message. The tags for message and code are then
        // absent, not empty.
        QTest::newRow("without a detail")
            << QJsonObject{{u"error"_s, u"down"_s}} << QJsonObject{{u"status_code"_s, u"503"_s}};
    }

    // Two receivers are at work: `server` plays the API and `reporter` collects what the crash
    // reporter sends, so the report can be read back as an ordinary HTTP request.
    void serverErrorIsReported()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QJsonObject, tags);
        TestEnv env;
        HttpReceiver reporter;
        CrashReporter::start(u"http://pubkey0123@127.0.0.1:%1/42"_s.arg(reporter.port()));
        HttpReceiver server;
        // Scripted answers are used up in the order they are queued: the first fetch gets the 404,
        // the second the 503.
        server.enqueueResponse(HttpScriptedResponse::json(404, QJsonDocument(QJsonObject{{u"detail"_s, u"no"_s}})));
        server.enqueueResponse(HttpScriptedResponse::json(503, QJsonDocument(body)));
        auto client = bearerClient();
        HttpRequestOptions options = jsonPost(server.url(u"/api/v1/terminals/1/tasks?trace=on"_s),
                                              {{u"settings_pin"_s, u"9876"_s}});

        QVERIFY(!fetch(*client, options).isOk()); // 404: not the reporter's business
        // A report is on its way as soon as the capture has run.
        QCOMPARE(CrashReporter::pendingSends(), 0);
        QVERIFY(!fetch(*client, options).isOk()); // 503: reported
        QVERIFY(reporter.waitForRequests(1));
        // Waiting for one request would also succeed with two, so the count is checked as well; a
        // report for the 404 would show up here.
        QCOMPARE(reporter.requestCount(), 1);

        const QByteArray envelope = reporter.lastRequest().body;
        // The envelope is split into lines: its header, the item's header, then the event, which
        // is index 2. If that line were missing, the object would be empty and the comparisons
        // below would fail.
        const QJsonObject event = QJsonDocument::fromJson(envelope.split('\n').value(2)).object();
        const QJsonObject request = event.value(u"request"_s).toObject();
        QCOMPARE(request.value(u"method"_s).toString(), u"POST"_s);
        // The address is reported without its query, which has a field of its own; the transaction
        // is the path alone.
        QCOMPARE(request.value(u"url"_s).toString(), server.url(u"/api/v1/terminals/1/tasks"_s).toString());
        QCOMPARE(request.value(u"query_string"_s).toString(), u"trace=on"_s);
        // The body is masked in the report just as in the log lines: the PIN's value is replaced
        // and its key kept.
        QCOMPARE(request.value(u"data"_s).toString(), u"{\"settings_pin\":\"***\"}"_s);
        QCOMPARE(event.value(u"transaction"_s).toString(), u"/api/v1/terminals/1/tasks"_s);
        QCOMPARE(event.value(u"tags"_s).toObject(), tags);
        QCOMPARE(event.value(u"contexts"_s).toObject().value(u"response"_s).toObject().value(u"status_code"_s).toInt(),
                 503);
        // The trace of where the client raised the error, where the platform gives one.
        const QJsonObject exception =
            event.value(u"exception"_s).toObject().value(u"values"_s).toArray().first().toObject();
        // Where the platform yields no trace for this very call, none is expected in the report
        // either.
        if (!currentStackTrace().isEmpty())
            QVERIFY(!exception.value(u"stacktrace"_s).toObject().value(u"frames"_s).toArray().isEmpty());
        // Searches the raw envelope, so a token in a field this test doesn't parse is found too.
        QVERIFY(!envelope.contains(kToken.toUtf8()));
        // The reporter is static and would otherwise keep the address of a receiver that ends with
        // this test.
        CrashReporter::start({});
    }

    // Works without a network: an error built by hand goes straight into failureFor(). A request
    // body of 5000 bytes is dropped and one of 3000 is kept whole, so the default limit lies
    // between the two.
    void failedRequestReportBodyLimits()
    {
        HttpRequestOptions request;
        request.method = "POST";
        request.url = QUrl(u"https://api.example.com/x?q=1"_s);
        request.setHeader(u"Authorization"_s, u"Bearer "_s + kToken);
        request.body = QByteArray(5000, 'a');
        HttpResponse response;
        response.statusCode = 500;
        response.headers = {{"content-length", "abc"}};
        // Holds both "code" and "error_code" so that the check below shows which one wins: "code",
        // giving C1. With "error_code" alone that one is used, as in the 503 row of
        // serverErrorIsReported_data().
        response.body = R"({"code":"C1","error_code":"E1","detail":"boom"})";
        response.request = request;
        const HttpClientError error(HttpClientError::Type::badResponse, u"500"_s, request, response);

        const CrashHttpFailure failure = FailedRequestInterceptor().failureFor(error);
        QVERIFY(failure.requestBody.isEmpty()); // 5000 characters: over the small limit
        QVERIFY(!failure.responseBody.isEmpty());
        // The header is missing by name, not present with a masked value.
        QVERIFY(!failure.requestHeaders.contains(u"Authorization"_s));
        QCOMPARE(failure.errorCode, u"C1"_s);
        QCOMPARE(failure.errorMessage, u"boom"_s);
        // The address and query are split for the report's fields, while the exception text keeps
        // the full URL.
        QCOMPARE(failure.url, u"https://api.example.com/x"_s);
        QCOMPARE(failure.query, u"q=1"_s);
        // Two spaces after the comma: reports are grouped by this text.
        QCOMPARE(failure.exceptionText, u"Failed POST https://api.example.com/x?q=1,  status code: 500"_s);
        // The description is the word null as text, not an empty string.
        QCOMPARE(failure.description, u"null"_s);
        QVERIFY(!failure.bodySize); // "abc" is no size

        // The response still holds the first request with its 5000 bytes, so the 3000 found below
        // must come from the request given to the error itself.
        request.body = QByteArray(3000, 'a');
        const HttpClientError small(HttpClientError::Type::badResponse, u"500"_s, request, response);
        QCOMPARE(FailedRequestInterceptor().failureFor(small).requestBody.size(), 3000);
        // With the limit set to never, even a body that the default limit lets through is left
        // out.
        QVERIFY(FailedRequestInterceptor(FailedRequestInterceptor::BodyLimit::never).failureFor(small).requestBody.isEmpty());
    }

    // Zero is a real size and must stay apart from "none". A negative number parses but is no
    // size, so it counts as missing.
    void failedRequestReportBodySize_data()
    {
        QTest::addColumn<QList<QByteArray>>("values"); // the answer's content-length headers, in order
        QTest::addColumn<qint64>("size");              // -1: none
        QTest::newRow("none") << QList<QByteArray>{} << qint64(-1);
        QTest::newRow("a number") << QList<QByteArray>{"42"} << qint64(42);
        QTest::newRow("zero") << QList<QByteArray>{"0"} << qint64(0);
        QTest::newRow("the first of two") << QList<QByteArray>{"7", "9"} << qint64(7);
        QTest::newRow("not a number") << QList<QByteArray>{"abc"} << qint64(-1);
        QTest::newRow("negative") << QList<QByteArray>{"-5"} << qint64(-1);
    }

    void failedRequestReportBodySize()
    {
        QFETCH(QList<QByteArray>, values);
        QFETCH(qint64, size);
        HttpRequestOptions request;
        request.method = "GET";
        request.url = QUrl(u"https://api.example.com/api/v1/payload/12"_s);
        HttpResponse response;
        response.statusCode = 404;
        // Appends the headers in row order, as the first one counts. The name is capitalised here
        // and lower case in failedRequestReportBodyLimits(), so the lookup has to ignore case for
        // both tests to pass.
        for (const QByteArray &value : values)
            response.headers.append({"Content-Length", value});
        response.body = "{\"detail\":\"Not found\"}";
        response.request = request;
        const HttpClientError error(HttpClientError::Type::badResponse, u"404"_s, request, response);
        const CrashHttpFailure failure = FailedRequestInterceptor().failureFor(error);
        // value_or(-1) maps a missing size to the column's marker. In the "negative" row a size
        // that slipped through would show as -5, not -1.
        QCOMPARE(failure.bodySize.value_or(-1), size);
        QCOMPARE(failure.exceptionText, u"Failed GET https://api.example.com/api/v1/payload/12,  status code: 404"_s);
    }

    // Against a real server: an answer over the client's cap is cut off, and
    // a server that keeps a request alive byte by byte meets the deadline.
    void answerOverTheCapFails()
    {
        TestEnv env;
        HttpReceiver server;
        server.enqueueResponse(HttpScriptedResponse::withStatus(200, QByteArray(3000, 'x')));
        server.enqueueResponse(HttpScriptedResponse::withStatus(200, QByteArray(1000, 'x')));
        auto client = bearerClient();
        // The default cap is 1 MiB, 1,048,576 bytes.
        QCOMPARE(client->maxBodyBytes(), qint64(1024 * 1024));
        // 2000 lies between the two queued bodies: 3000 bytes go over it and 1000 stay under.
        client->setMaxBodyBytes(2000);
        HttpRequestOptions options;
        options.url = server.url(u"/big"_s);

        const HttpResult big = fetch(*client, options);
        QVERIFY(!big.isOk());
        QCOMPARE(big.error->type(), HttpClientError::Type::tooLarge);
        // The status was 200, but a cut-off answer is not handed out as a response.
        QVERIFY(!big.error->response());
        // The same client again: giving up on one answer must not spoil the next request.
        const HttpResult small = fetch(*client, options);
        QVERIFY(small.isOk());
        QCOMPARE(small.response->body.size(), 1000);
    }

    // Rows with %1 get the receiver's port at run time. The third row starts like a loopback
    // address, so a check by prefix would wrongly let it pass.
    void plainHttpOnlyToLoopback_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("http to a named host") << u"http://example.com/api"_s << false;
        QTest::newRow("http to a LAN address") << u"http://10.0.0.5:8080/api"_s << false;
        QTest::newRow("http to a host named like loopback") << u"http://127.0.0.1.example.com/api"_s << false;
        // A loopback host is not enough; the scheme is checked as well.
        QTest::newRow("other scheme") << u"ftp://127.0.0.1/api"_s << false;
        QTest::newRow("relative") << u"/api/v1"_s << false;
        QTest::newRow("http to 127.0.0.1") << u"http://127.0.0.1:%1/api"_s << true;
        QTest::newRow("http to localhost") << u"http://localhost:%1/api"_s << true;
    }

    void plainHttpOnlyToLoopback()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        TestEnv env;
        HttpReceiver server;
        auto client = bearerClient();
        HttpRequestOptions options;
        // Just the loopback rows hold %1. Calling arg() on a text without a placeholder makes Qt
        // print a warning.
        options.url = QUrl(url.contains(u"%1"_s) ? url.arg(server.port()) : url);

        const HttpResult result = fetch(*client, options);
        QCOMPARE(result.isOk(), allowed);
        // An allowed request succeeds and has no error to look at.
        if (!allowed) {
            QCOMPARE(result.error->type(), HttpClientError::Type::insecureAddress);
            QVERIFY(!result.error->message().isEmpty());
            QCOMPARE(server.requestCount(), 0);
        }
    }

    // An empty `encoded` means the value is refused. Dots alone are refused because URL resolution
    // gives them a meaning of their own; inside "a/../b" they are harmless once the slashes are
    // encoded.
    void pathSegments_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << u"ABC123"_s << u"ABC123"_s;
        QTest::newRow("slash") << u"a/../b"_s << u"a%2F..%2Fb"_s;
        QTest::newRow("query") << u"x?y=1#z"_s << u"x%3Fy%3D1%23z"_s;
        QTest::newRow("space") << u"a b"_s << u"a%20b"_s;
        QTest::newRow("dot") << u"."_s << QString();
        QTest::newRow("dot dot") << u".."_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void pathSegments()
    {
        QFETCH(QString, value);
        QFETCH(QString, encoded);
        const std::optional<QString> segment = RestClientBase::segment(value);
        QCOMPARE(segment.value_or(QString()), encoded);
        // value_or() turns a refused value and an empty segment into the same text, so whether
        // there is a value is checked separately.
        QCOMPARE(segment.has_value(), !encoded.isEmpty());
    }

    void slowRequests()
    {
        TestEnv env;
        HttpReceiver server;
        auto client = bearerClient();
        // The delay arrives as text and is parsed; 250 becomes a wait of 250 ms for matching
        // addresses.
        CompactLogInterceptor::applySlowRequestSettings(true, u"payload"_s, u"250"_s);
        HttpRequestOptions options;
        // Upper case here against "payload" in the setting: the match ignores case.
        options.url = server.url(u"/api/v1/PAYLOAD/12"_s);

        QElapsedTimer timer;
        timer.start();
        QVERIFY(fetch(*client, options).isOk());
        // There is no upper bound, since a busy machine may take any time longer.
        QVERIFY(timer.elapsed() >= 250);
        const QStringList lines = env.logLines();
        // QStringList::indexOf() with a regular expression matches whole strings, which is why the
        // patterns open with .* and run to the line's end.
        const qsizetype slowed = lines.indexOf(QRegularExpression(u".*\\[E\\] Request != \\[GET .*Запрос замедлен!$"_s));
        const qsizetype answered = lines.indexOf(QRegularExpression(u".*Request <= \\[GET .*"_s));
        QVERIFY(slowed >= 0);
        // indexOf() gives -1 when nothing matches, so with `slowed` at 0 or more this proves that
        // the answer's line exists and comes later.
        QVERIFY(answered > slowed);

        // Switched off unless every part is usable.
        CompactLogInterceptor::applySlowRequestSettings(true, u"payload"_s, u"soon"_s);
        // "soon" is no number, so the delay falls back to 0 although the switch is on.
        QCOMPARE(CompactLogInterceptor::slowRequestsMs(), 0);
        CompactLogInterceptor::applySlowRequestSettings(false, u"payload"_s, u"250"_s);
        // Switching off also forgets the address, even with a usable address and delay.
        QCOMPARE(CompactLogInterceptor::slowRequestsUrl(), QString());
    }
};

// The tests need an event loop for the network but no windows, so a QCoreApplication is enough.
// The moc include follows because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
