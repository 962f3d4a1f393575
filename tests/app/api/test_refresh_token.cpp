// Token refresh on a rejected token, against real loopback servers for the
// authentication service and the payload / terminals services.

#include "app/api/auth_rest_client.h"
#include "app/api/payloads_rest_client.h"
#include "app/api/request.h"
#include "app/api/terminals_rest_client.h"
#include "app/services/service_auth.h"
#include "app/services/service_payloads.h"
#include "configs/app_settings.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/http_receiver.h"
#include "support/tools/tools_storage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The stored token and its replacement differ, so the test API can tell a first attempt from a
// repeat: startDisplay() stores the old one and acceptOnlyNewToken() answers 200 only to the new
// one. Both are distinctive strings because oneRefreshAndOneRepeat() searches the log lines for
// them.
const QString kOldToken = u"old-token-1a2b"_s;
const QString kNewToken = u"new-token-9z8y"_s;

// Only access_token is replaced in the fixture, so the same helper yields both the data the
// display holds and the body the authentication server answers with.
QJsonObject authJson(const QString &accessToken)
{
    QJsonObject json = QJsonDocument::fromJson(readFixture(u"link/auth_data.json"_s)).object();
    json.insert(u"access_token"_s, accessToken);
    return json;
}

// The display as it runs: paired, holding a token, the authentication client
// pointed at `auth`.
void startDisplay(const HttpReceiver &auth)
{
    auto &locator = ServiceLocator::instance();
    // Must come before the registrations: services left from the previous test would still hold
    // its token and the address of its server.
    locator.reset();
    locator.registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
    locator.registerLazySingleton<ServiceAuth>([] { return std::make_shared<ServiceAuth>(); });
    locator.registerLazySingleton<ServicePayloads>([] { return std::make_shared<ServicePayloads>(); });
    // Copied into a string and captured by value, because the factory below runs only when the
    // client is first asked for.
    const QString authUrl = auth.url().toString();
    locator.registerLazySingleton<AuthRestClient>([authUrl] { return std::make_shared<AuthRestClient>(authUrl); });
    // The storage has to be ready before the two setters below, as failedRefresh() expects to find
    // both the authentication data and the payload in it.
    QCoro::waitFor(di<ToolsStorage>().init());
    // The password sent in the token request's form body; oneRefreshAndOneRepeat() also checks
    // that it stays out of the log.
    AppSettings::instance().set(u"authPassword"_s, u"service-pw-41"_s);
    di<ServiceAuth>().setAuthData(AuthData::fromJson(authJson(kOldToken)));
    di<ServicePayloads>().setData(
        RootPayload::fromJson(QJsonDocument::fromJson(readFixture(u"link/root_payload.json"_s)).object()));
}

// The API accepts only the new token.
void acceptOnlyNewToken(HttpReceiver &api)
{
    api.setHandler([](const HttpRequestRecord &request) -> std::optional<HttpScriptedResponse> {
        // The whole header value is compared, so the old token, a third token and a missing header
        // all end in the 401 below.
        if (request.header("Authorization") == (u"Bearer "_s + kNewToken).toUtf8())
            return HttpScriptedResponse::json(200, QJsonDocument(QJsonObject{{u"ok"_s, true}}));
        return HttpScriptedResponse::json(401, QJsonDocument(QJsonObject{{u"error"_s, u"Unauthorized"_s}}));
    });
}

// Any kind but "terminals" yields the payloads client, so another client needs a branch here as
// well as a row in clients_data().
std::unique_ptr<RestClientBase> makeClient(const QString &kind, const HttpReceiver &api)
{
    if (kind == u"terminals"_s)
        return std::make_unique<TerminalsRestClient>(api.url().toString());
    return std::make_unique<PayloadsRestClient>(api.url().toString());
}

// The client builds the options, then `extra` replaces whatever they carried there; it is not
// merged. waitFor() runs an event loop until the answer is in, so the tests can read the result
// like that of a plain call.
HttpResult get(RestClientBase &client, const QVariantMap &extra = {})
{
    HttpRequestOptions options = client.options("GET", u"/api/v1/payload/123456"_s);
    options.extra = extra;
    return QCoro::waitFor(client.client().fetch(std::move(options)));
}

QString heldToken()
{
    // Without a token this gives an empty string, so a comparison fails with a readable message
    // instead of reading an empty optional.
    return di<ServiceAuth>().accessToken().value_or(QString());
}

} // namespace

// Each test builds its own log environment and servers, then calls startDisplay() before sending,
// since the clients take their token from the services set up there. The request counts on both
// servers are the main evidence: they show whether a refresh took place and whether the request
// was repeated.
class TestRefreshToken final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Not a test by itself, as Qt Test does not run slots ending in _data; the tests that cover
    // both clients call it from their own _data slots.
    void clients_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("payloads") << u"payloads"_s;
        QTest::newRow("terminals") << u"terminals"_s;
    }

    void oneRefreshAndOneRepeat_data() { clients_data(); }
    void oneRefreshAndOneRepeat()
    {
        QFETCH(QString, kind);
        TestEnv env;
        HttpReceiver auth;
        HttpReceiver api;
        startDisplay(auth);
        auth.setDefaultResponse(HttpScriptedResponse::json(200, QJsonDocument(authJson(kNewToken))));
        acceptOnlyNewToken(api);
        auto client = makeClient(kind, api);

        const HttpResult result = get(*client);
        QVERIFY(result.isOk());
        // The old token gets a 401, one token request follows, and the repeat with the new token
        // gets 200: one request on `auth`, two on `api`.
        QCOMPARE(auth.requestCount(), 1);
        QCOMPARE(api.requestCount(), 2);
        QCOMPARE(api.requests().at(0).header("Authorization"), (u"Bearer "_s + kOldToken).toUtf8());
        QCOMPARE(api.requests().at(1).header("Authorization"), (u"Bearer "_s + kNewToken).toUtf8());
        QCOMPARE(heldToken(), kNewToken);

        const HttpRequestRecord token = auth.lastRequest();
        QCOMPARE(token.method, QByteArray("POST"));
        QCOMPARE(token.path, u"/realms/master/protocol/openid-connect/token"_s);
        QCOMPARE(token.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // The credentials travel in the form body; the rejected token must not be attached to the
        // request that replaces it.
        QVERIFY(!token.hasHeader("Authorization"));
        // Compared byte for byte, so the order and the encoding of the form fields count too.
        QCOMPARE(token.body, QByteArray("grant_type=password&client_id=nftgbpmi-njv&username=guest-screen-app"
                                        "&password=service-pw-41"));
        for (const QString &line : env.logLines()) {
            QVERIFY2(!line.contains(kNewToken) && !line.contains(kOldToken), qPrintable(line));
            QVERIFY2(!line.contains(u"service-pw-41"_s), qPrintable(line));
        }
        // This line must be present, which also proves that the loop above had log lines to look
        // through.
        QVERIFY(!env.logLines().filter(u"[RefreshTokenInterceptor] Repeat request after refresh token "_s).isEmpty());
    }

    void repeatRejectedAgainIsPassedOn_data() { clients_data(); }
    void repeatRejectedAgainIsPassedOn()
    {
        QFETCH(QString, kind);
        TestEnv env;
        HttpReceiver auth;
        HttpReceiver api;
        startDisplay(auth);
        // The refresh itself succeeds, but with a token the API refuses as well, so the repeat
        // gets a second 401.
        auth.setDefaultResponse(HttpScriptedResponse::json(200, QJsonDocument(authJson(u"also-refused"_s))));
        acceptOnlyNewToken(api);
        auto client = makeClient(kind, api);

        const HttpResult result = get(*client);
        QVERIFY(!result.isOk());
        QCOMPARE(result.error->response()->statusCode, 401);
        // One refresh and two API requests: the second 401 ends the exchange instead of starting
        // another round.
        QCOMPARE(auth.requestCount(), 1);
        QCOMPARE(api.requestCount(), 2);
    }

    void tokenChangedMeanwhileIsRepeatedWithoutRefresh()
    {
        TestEnv env;
        HttpReceiver auth;
        HttpReceiver api;
        startDisplay(auth);
        // Another request refreshed the token while this one was on its way.
        api.setHandler([](const HttpRequestRecord &request) -> std::optional<HttpScriptedResponse> {
            if (request.header("Authorization") == (u"Bearer "_s + kNewToken).toUtf8())
                return HttpScriptedResponse::json(200, QJsonDocument(QJsonObject{}));
            // The new token is stored before the 401 goes out, so when the client sees the
            // rejection the held token already differs from the one it sent. It then repeats with
            // the held token, and `auth` is never asked.
            di<ServiceAuth>().setAuthData(AuthData::fromJson(authJson(kNewToken)));
            return HttpScriptedResponse::withStatus(401);
        });
        PayloadsRestClient client(api.url().toString());

        QVERIFY(get(client).isOk());
        QCOMPARE(auth.requestCount(), 0);
        QCOMPARE(api.requestCount(), 2);
    }

    void optedOutRequestsKeepTheir401_data()
    {
        // The option's name becomes a key in the request's extra map, set to true.
        QTest::addColumn<QString>("option");
        QTest::newRow("ignoreTokenError") << u"ignoreTokenError"_s;
        QTest::newRow("public") << u"public"_s;
    }
    void optedOutRequestsKeepTheir401()
    {
        QFETCH(QString, option);
        TestEnv env;
        HttpReceiver auth;
        HttpReceiver api;
        startDisplay(auth);
        acceptOnlyNewToken(api);
        PayloadsRestClient client(api.url().toString());

        const HttpResult result = get(client, {{option, true}});
        QCOMPARE(result.error->response()->statusCode, 401);
        QCOMPARE(auth.requestCount(), 0);
        QCOMPARE(api.requestCount(), 1);
    }

    void notAuthSendsNoToken()
    {
        TestEnv env;
        HttpReceiver auth;
        HttpReceiver api;
        startDisplay(auth);
        PayloadsRestClient client(api.url().toString());
        // The value is false and the header is still left out, so the key's presence is enough
        // here.
        QVERIFY(get(client, {{u"not_auth"_s, false}}).isOk());
        QVERIFY(!api.lastRequest().hasHeader("Authorization"));
        // Without the option this time: no token is held, so there is nothing to send.
        di<ServiceAuth>().clear();
        QVERIFY(get(client).isOk());
        QVERIFY(!api.lastRequest().hasHeader("Authorization"));
    }

    // A refresh that fails keeps the token and passes the 401 on, and the
    // display stays paired whatever the reason: a rejection by the
    // authentication service is as likely an incident of that service as a
    // lost pairing, and the next try refreshes again. Whether the service
    // answered at all is still told apart.
    void failedRefresh_data()
    {
        QTest::addColumn<QString>("authFailure");
        // True where the service gave no usable answer: closed, timed out or a 500. A 401 and a
        // 200 with an unreadable body count as answered, though neither brings a token.
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("rejected") << u"rejected"_s << false;
        QTest::newRow("garbage") << u"garbage"_s << false;
        QTest::newRow("server down") << u"down"_s << true;
        QTest::newRow("server error") << u"500"_s << true;
        QTest::newRow("time-out") << u"hang"_s << true;
    }
    void failedRefresh()
    {
        QFETCH(QString, authFailure);
        QFETCH(bool, unreachable);
        TestEnv env;
        HttpReceiver auth;
        HttpReceiver api;
        startDisplay(auth);
        // "down" has no branch of its own and falls to the last else. The server is closed only
        // after startDisplay() has read its address, so the client still points at it.
        if (authFailure == u"rejected"_s)
            auth.setDefaultResponse(HttpScriptedResponse::json(
                401, QJsonDocument(QJsonObject{{u"error"_s, u"invalid_grant"_s}})));
        else if (authFailure == u"hang"_s)
            auth.setDefaultResponse(HttpScriptedResponse::hang());
        else if (authFailure == u"garbage"_s)
            auth.setDefaultResponse(HttpScriptedResponse::withStatus(200, "<html>502</html>"));
        else if (authFailure == u"500"_s)
            auth.setDefaultResponse(HttpScriptedResponse::withStatus(500, "{\"error\":\"db down\"}"));
        else
            auth.close();
        // Shortens the wait for the server that never answers. The client is a singleton, so the
        // refresh uses this same instance with its 300 ms limit.
        if (authFailure == u"hang"_s)
            di<AuthRestClient>().client().setTimeoutMs(300);
        acceptOnlyNewToken(api);
        PayloadsRestClient client(api.url().toString());

        // On the HTTP level: the 401 comes back, the token stays.
        const HttpResult result = get(client);
        QVERIFY(!result.isOk());
        QCOMPARE(result.error->response()->statusCode, 401);
        QCOMPARE(result.error->isRefreshUnreachable(), unreachable);
        QCOMPARE(heldToken(), kOldToken);
        // Without a new token a repeat would be pointless, so the API sees only the first attempt.
        QCOMPARE(api.requestCount(), 1);

        // Through the request framework, which reacts to the 401.
        auto request = Request<HttpResponse>::create(
            [&client] { return client.send(client.options("GET", u"/api/v1/payload/1"_s)); });
        // A second request with its own 401 and its own failed refresh, this time through Request,
        // whose reaction must not unpair the display.
        const ResponseDetails<HttpResponse> details = QCoro::waitFor(request->send());
        QVERIFY(details.isError);
        QVERIFY(details.apiError);
        QCOMPARE(details.apiError->statusCode(), 401);
        QCOMPARE(heldToken(), kOldToken);
        // Pairing is checked in memory and in storage: the payload in both, the authentication
        // data under its storage key.
        QVERIFY(di<ServicePayloads>().getData().has_value());
        QVERIFY(di<ToolsStorage>().getStringNullable(QString(ServicePayloads::keyPayload)));
        QVERIFY(di<ToolsStorage>().getStringNullable(QString(ServiceAuth::keyStorageAuthData)));
        QCOMPARE(env.logLines().filter(u"[Request] alert: "_s).isEmpty(), false);
    }

    void concurrent401sShareOneRefresh_data() { clients_data(); }
    void concurrent401sShareOneRefresh()
    {
        QFETCH(QString, kind);
        TestEnv env;
        HttpReceiver auth;
        HttpReceiver api;
        startDisplay(auth);
        HttpScriptedResponse token = HttpScriptedResponse::json(200, QJsonDocument(authJson(kNewToken)));
        // Holds the token answer back for 150 ms, so the other rejections can arrive while the
        // first refresh is still open and have to join it.
        token.delayMs = 150;
        auth.setDefaultResponse(token);
        acceptOnlyNewToken(api);
        auto client = makeClient(kind, api);

        std::vector<QCoro::Task<HttpResult>> calls;
        // A QCoro task starts running when it is created, so all three requests are under way
        // before the first one is waited for.
        for (int i = 0; i < 3; ++i)
            calls.push_back(client->client().fetch(client->options("GET", u"/api/v1/payload/"_s + QString::number(i))));
        for (auto &call : calls)
            QVERIFY(QCoro::waitFor(std::move(call)).isOk());
        // Three rejected attempts and three repeats make six API requests, with a single token
        // request between them.
        QCOMPARE(auth.requestCount(), 1);
        QCOMPARE(api.requestCount(), 6);
    }
};

// Runs on a QCoreApplication: the tests need an event loop but no display.
QTEST_GUILESS_MAIN(TestRefreshToken)
#include "test_refresh_token.moc"
