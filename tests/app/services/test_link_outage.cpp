// A paired display left alone through an outage of the platform: the home
// screen's connection sequence against the platform simulator and the
// private RabbitMQ node. Whatever the authentication or terminals service
// does, the pairing stays, the sequence keeps trying with a bounded wait,
// says so once in the log and in the status text, reports once per outage,
// and is live again soon after the platform heals. Also the HTTP client's
// bounds on one answer (size and overall time) against the simulator's
// huge and dripping answers.

#include "app/api/auth_rest_client.h"
#include "app/api/payloads_rest_client.h"
#include "app/api/terminals_rest_client.h"
#include "app/services/pairing.h"
#include "app/services/service_app_context.h"
#include "app/services/service_auth.h"
#include "app/services/service_device.h"
#include "app/services/service_display_scale.h"
#include "app/services/service_images.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "configs/app_settings.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/http_receiver.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/rest/failed_request_interceptor.h"
#include "support/platform_sim.h"
#include "support/tools/tools_storage.h"
#include "support/tools_window.h"
#include "support/utils/utils_async.h"
#include "views/home/screen_home.h"
#include "views/order/order_test_env.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

qsizetype countRequests(const QJsonArray &requests, const QString &pathPart)
{
    qsizetype n = 0;
    for (const QJsonValue &r : requests)
        n += r.toObject().value(u"path"_s).toString().contains(pathPart) ? 1 : 0;
    return n;
}

QString stored(QLatin1StringView key)
{
    return di<ToolsStorage>().getString(QString(key));
}

QString shownGreeting()
{
    const auto &payload = di<ServiceAppContext>().payload();
    return payload ? payload->greetingText.value_or(QString()) : QString();
}

// The crash reports a receiver got, by their titles ("type: value").
QStringList reportTitles(const HttpReceiver &receiver)
{
    QStringList out;
    for (const HttpRequestRecord &r : receiver.requests()) {
        const QJsonObject event = QJsonDocument::fromJson(r.body.split('\n').value(2)).object();
        const QJsonObject exception =
            event.value(u"exception"_s).toObject().value(u"values"_s).toArray().first().toObject();
        out << exception.value(u"type"_s).toString() + u": "_s + exception.value(u"value"_s).toString();
    }
    return out;
}

// A paired display with its window and home screen, whose three platform
// services are the simulator.
struct LinkHome {
    OrderTestEnv design;
    ToolsWindow window{{1024, 768}};
    PlatformSim sim;
    ScreenHome *screen = nullptr;

    LinkHome()
    {
        auto &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ServiceDisplayScale>([] { return std::make_shared<ServiceDisplayScale>(); });
        locator.registerLazySingleton<ServiceImages>([] { return std::make_shared<ServiceImages>(); });
        registerPlatformServices(sim);
        di<ServiceDisplayScale>().init(QSizeF(1024, 768), 1.0);
        QCoro::waitFor(di<ToolsStorage>().init());
        di<ServiceAuth>().init();
        di<ServicePayloads>().init();
        di<ServiceTerminals>().init();
        di<ServiceDevice>().init();
    }
    ~LinkHome()
    {
        di<ServiceTerminals>().onDispose();
        di<ServiceRabbit>().onDispose();
    }

    TestEnv &env() { return design.env; }

    // Paired and live once, then stopped as by a restart: the saved state
    // is what the next start finds.
    bool pairAndStop()
    {
        if (QCoro::waitFor(Pairing::pairUnattended(sim.issuePairCode())))
            return false;
        di<ServiceTerminals>().onDispose();
        di<ServiceRabbit>().onDispose();
        return true;
    }

    // The home screen of the next start, its sequence quick to retry.
    ScreenHome *open()
    {
        screen = new ScreenHome;
        screen->setCheckConfigOnShow(false);
        screen->setAutoRetryDelays(50ms, 400ms);
        window.root.setHome(screen);
        return screen;
    }

    bool connectDialogShown()
    {
        for (ToolsNavigatorRoute *route : window.navigator().routes())
            if (route->name() == u"connect"_s)
                return true;
        return false;
    }
};

QCoro::Task<void> fetchInto(HttpClient *client, HttpRequestOptions options,
                            std::shared_ptr<std::optional<HttpResult>> out)
{
    *out = co_await client->fetch(std::move(options));
}

HttpRequestOptions connectRequest(const TerminalsRestClient &client)
{
    HttpRequestOptions options = client.options(
        "PUT", u"/api/v1/terminals/6b0d1c1e-0000-4000-8000-000000000001/components/guest-screen-app/connect"_s);
    options.setHeader(u"Content-Type"_s, u"application/json"_s);
    options.body = QByteArray(R"({"attributes":[{"key":"Device.os","value":"windows"}]})");
    return options;
}

} // namespace

class TestLinkOutage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { CrashReporter::start({}); }

    void pairingOutlivesPlatformFailures_data();
    void pairingOutlivesPlatformFailures();
    void oneReportPerOutage();
    void outageStateIsNotedOnce();
    void hugeAnswerIsCutOff();
    void drippingAnswerEndsAtTheDeadline();
};

void TestLinkOutage::pairingOutlivesPlatformFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("failingPath"); // where the retries show
    QTest::addColumn<QString>("step");        // the sequence's log text for the failure
    QTest::newRow("token 401 invalid_grant")
        << u"token_invalid_grant"_s << u"/openid-connect/token"_s << u"Failed connect to terminals"_s;
    QTest::newRow("token garbage") << u"token_garbage"_s << u"/openid-connect/token"_s
                                   << u"Failed connect to terminals"_s;
    QTest::newRow("token body cut off") << u"token_cut"_s << u"/openid-connect/token"_s
                                        << u"Failed connect to terminals"_s;
    QTest::newRow("connect 401") << u"connect_401"_s << u"/connect"_s << u"Failed connect to terminals"_s;
    QTest::newRow("tasks 401") << u"tasks_401"_s << u"/tasks"_s << u"Failed subscribe to updates"_s;
}

void TestLinkOutage::pairingOutlivesPlatformFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, failingPath);
    QFETCH(QString, step);
    if (!PlatformSim::brokerPort())
        QSKIP("GD_AMQP_PORT is not set: run through ./scripts/test, which starts a private RabbitMQ node");
    LinkHome d;
    QVERIFY2(d.sim.isRunning(), qPrintable(d.sim.startError()));
    QVERIFY(d.pairAndStop());
    const QString terminalId = di<ServiceTerminals>().getTerminalId();
    const QString payload = stored(ServicePayloads::keyPayload);
    const QString answer = stored(ServiceTerminals::keyStorage);
    QVERIFY(!payload.isEmpty() && !answer.isEmpty() && !stored(ServiceAuth::keyStorageAuthData).isEmpty());

    // The access token expired while the display was off, and the platform
    // is having an incident.
    d.sim.invalidateTokens();
    QCOMPARE(d.sim.setFault({{u"kind"_s, fault}}).status, 200);
    d.sim.clearRequests();
    d.env().clearLog();
    ScreenHome *screen = d.open();
    QSignalSpy connected(screen, &ScreenHome::connected);
    runDetached(screen->checkConfig());

    // It keeps trying by itself, and keeps everything it needs to come back.
    QTRY_VERIFY_WITH_TIMEOUT(countRequests(d.sim.requests(), failingPath) >= 4, 20000);
    QCOMPARE(connected.size(), 0);
    QVERIFY(di<ServicePayloads>().getData());
    QCOMPARE(stored(ServicePayloads::keyPayload), payload);
    QCOMPARE(stored(ServiceTerminals::keyStorage), answer);
    QVERIFY(!stored(ServiceAuth::keyStorageAuthData).isEmpty());
    QVERIFY(di<ServiceAuth>().isContainsToken());
    QCOMPARE(di<ServiceTerminals>().getTerminalId(), terminalId);
    QVERIFY(!d.connectDialogShown());
    // One line for the outage, not one per try; and staff can see it.
    QCOMPARE(d.env().logLines().filter(step).filter(u" [E] "_s).size(), 1);
    QCOMPARE(di<ServiceTerminals>().linkState(), ServiceTerminals::LinkState::failing);
    QVERIFY2(di<ServiceTerminals>().linkStatusText().contains(u"нет"_s),
             qPrintable(di<ServiceTerminals>().linkStatusText()));

    // The platform heals: live again within a retry or two, without anyone.
    d.sim.setContext(QJsonObject{{u"terminalId"_s, PlatformSim::posTerminalId()},
                                 {u"greetingText"_s, u"После сбоя"_s},
                                 {u"orderOpened"_s, true}});
    QCOMPARE(d.sim.healFaults().status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 15000);
    QVERIFY(di<ServiceRabbit>().isListening());
    QCOMPARE(shownGreeting(), u"После сбоя"_s);
    QCOMPARE(di<ServiceTerminals>().linkState(), ServiceTerminals::LinkState::live);
    QCOMPARE(d.env().logLines().filter(u"The link to the terminal is live again"_s).size(), 1);
    QVERIFY(!d.connectDialogShown());
    QCOMPARE(stored(ServicePayloads::keyPayload), payload);
}

void TestLinkOutage::oneReportPerOutage()
{
    if (!PlatformSim::brokerPort())
        QSKIP("GD_AMQP_PORT is not set: run through ./scripts/test, which starts a private RabbitMQ node");
    LinkHome d;
    QVERIFY2(d.sim.isRunning(), qPrintable(d.sim.startError()));
    QVERIFY(d.pairAndStop());
    HttpReceiver reporter;
    CrashReporter::start(u"http://pubkey0123@127.0.0.1:%1/42"_s.arg(reporter.port()));

    QCOMPARE(d.sim.setFault({{u"kind"_s, u"connect_401"_s}}).status, 200);
    ScreenHome *screen = d.open();
    QSignalSpy connected(screen, &ScreenHome::connected);
    runDetached(screen->checkConfig());
    QTRY_VERIFY_WITH_TIMEOUT(countRequests(d.sim.requests(), u"/connect"_s) >= 12, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(CrashReporter::pendingSends(), 0, 10000);
    // The first failed try tells the whole story (its HTTP failure and the
    // sequence's own line); the retries after it add nothing.
    const QStringList first = reportTitles(reporter);
    QCOMPARE(first.filter(u"Failed connect to terminals"_s).size(), 1);
    QVERIFY2(first.size() <= 2, qPrintable(first.join(u" | "_s)));

    // Healed, then a new outage: reported again, once.
    d.sim.healFaults();
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 15000);
    QCOMPARE(d.sim.setFault({{u"kind"_s, u"connect_401"_s}}).status, 200);
    d.sim.clearRequests();
    runDetached(screen->checkConfig());
    QTRY_VERIFY_WITH_TIMEOUT(countRequests(d.sim.requests(), u"/connect"_s) >= 6, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(CrashReporter::pendingSends(), 0, 10000);
    const QStringList all = reportTitles(reporter);
    QCOMPARE(all.filter(u"Failed connect to terminals"_s).size(), 2);
    QVERIFY2(all.size() <= 4, qPrintable(all.join(u" | "_s)));
}

void TestLinkOutage::outageStateIsNotedOnce()
{
    // Without a screen: the renewal and the resubscription note their
    // failures the same way the sequence does.
    TestEnv env;
    auto &locator = ServiceLocator::instance();
    locator.registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
    locator.registerLazySingleton<ServiceTerminals>([] { return std::make_shared<ServiceTerminals>(); });
    QCoro::waitFor(di<ToolsStorage>().init());
    HttpReceiver reporter;
    CrashReporter::start(u"http://pubkey0123@127.0.0.1:%1/42"_s.arg(reporter.port()));
    ServiceTerminals &terminals = di<ServiceTerminals>();
    QSignalSpy changed(&terminals, &ServiceTerminals::linkStateChanged);
    QCOMPARE(terminals.linkState(), ServiceTerminals::LinkState::unknown);

    for (int i = 0; i < 5; ++i)
        terminals.noteLinkFailure(u"Failed connect to terminals"_s, u"NetworkError: refused"_s, 30s);
    // Another request failing meanwhile belongs to the same outage.
    FailedRequestInterceptor().onError(HttpClientError(HttpClientError::Type::connectionError, u"refused"_s, {}));
    terminals.noteLinkFailure(u"Failed subscribe to updates"_s, u"FailedSubscribeError"_s, 30s);
    QCOMPARE(changed.size(), 6);
    QVERIFY2(terminals.linkStatusText().contains(u"попыток: 6"_s), qPrintable(terminals.linkStatusText()));
    QVERIFY(reporter.waitForRequests(1));
    QTRY_COMPARE_WITH_TIMEOUT(CrashReporter::pendingSends(), 0, 10000);
    QCOMPARE(reporter.requestCount(), 1);
    // Two states, two lines: the failing connection, then the failing subscription.
    QCOMPARE(env.logLines().filter(u"Failed connect to terminals"_s).size(), 1);
    QCOMPARE(env.logLines().filter(u"Failed subscribe to updates"_s).size(), 1);

    terminals.noteLinkLive();
    terminals.noteLinkLive();
    QCOMPARE(env.logLines().filter(u"live again"_s).size(), 1);
    QCOMPARE(terminals.linkStatusText(), u"Связь с терминалом: есть"_s);
    terminals.noteLinkFailure(u"Failed renew subscription"_s, u"NetworkError: refused"_s, 60s);
    QVERIFY(reporter.waitForRequests(2));
    QTRY_COMPARE_WITH_TIMEOUT(CrashReporter::pendingSends(), 0, 10000);
    QCOMPARE(reporter.requestCount(), 2);
    terminals.noteLinkLive();
}

void TestLinkOutage::hugeAnswerIsCutOff()
{
    TestEnv env;
    PlatformSim sim;
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    QCOMPARE(sim.setFault({{u"kind"_s, u"huge"_s}, {u"path_contains"_s, u"/connect"_s}}).status, 200);
    TerminalsRestClient client(sim.baseUrl());

    const HttpResult result = QCoro::waitFor(client.client().fetch(connectRequest(client)));
    QVERIFY(!result.isOk());
    QVERIFY(!result.error->response());
    QVERIFY2(result.error->message().contains(u"larger than 1048576 bytes"_s), qPrintable(result.error->text()));
    // The next call on the same client is served as usual.
    sim.healFaults();
    const HttpResult next = QCoro::waitFor(client.client().fetch(connectRequest(client)));
    QVERIFY(next.error && next.error->response());
    QCOMPARE(next.error->response()->statusCode, 401); // no token: the service itself answered
}

void TestLinkOutage::drippingAnswerEndsAtTheDeadline()
{
    TestEnv env;
    PlatformSim sim;
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    // Every byte comes well within the time-out; the whole answer never does.
    QCOMPARE(
        sim.setFault({{u"kind"_s, u"drip"_s}, {u"path_contains"_s, u"/connect"_s}, {u"bytes_per_second"_s, 2}}).status,
        200);
    TerminalsRestClient client(sim.baseUrl());
    client.client().setTimeoutMs(1500);

    auto result = std::make_shared<std::optional<HttpResult>>();
    runDetached(fetchInto(&client.client(), connectRequest(client), result));
    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 10000);
    QVERIFY(!(*result)->isOk());
    QCOMPARE((*result)->error->type(), HttpClientError::Type::receiveTimeout);
    QVERIFY(!(*result)->error->response());
    QVERIFY2((*result)->error->message().contains(u"1500 ms"_s), qPrintable((*result)->error->text()));
}

QTEST_MAIN(TestLinkOutage)
#include "test_link_outage.moc"
