// The whole terminal link against real parts: the platform simulator over
// loopback HTTP and the private RabbitMQ node. Pairing by code, token,
// payload, connect, topology, subscription, then live contexts and
// configuration over the broker; and the unattended pairing of the real
// program.

#include "app/api/auth_rest_client.h"
#include "app/api/payloads_rest_client.h"
#include "app/api/terminals_rest_client.h"
#include "app/services/pairing.h"
#include "app/services/service_app_context.h"
#include "app/services/service_auth.h"
#include "app/services/service_device.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "configs/app_settings.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/platform_sim.h"
#include "support/rabbit_node.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QJsonObject context(const QString &greeting, const QString &terminalId = PlatformSim::posTerminalId())
{
    return QJsonObject{{u"terminalId"_s, terminalId}, {u"greetingText"_s, greeting}, {u"orderOpened"_s, true}};
}

QString shownGreeting()
{
    const auto &payload = di<ServiceAppContext>().payload();
    return payload ? payload->greetingText.value_or(QString()) : QString();
}

QString iso(int secondsFromNow)
{
    return QDateTime::currentDateTimeUtc().addSecs(secondsFromNow).toString(Qt::ISODateWithMs);
}

std::optional<QString> pair(const QString &code)
{
    return QCoro::waitFor(Pairing::pairUnattended(code));
}

qsizetype countRequests(const QJsonArray &requests, const QString &pathPart)
{
    qsizetype n = 0;
    for (const QJsonValue &r : requests)
        n += r.toObject().value(u"path"_s).toString().contains(pathPart) ? 1 : 0;
    return n;
}

// A broker login of its own, so that its password can be looked for.
constexpr auto kBrokerUser = "gd-link-test";
constexpr auto kBrokerPassword = "Br0ker-Secret-7Qx";
constexpr auto kSimPin = "739164";

QStringList simArgs()
{
    return {u"--amqp-user"_s,     QString::fromLatin1(kBrokerUser),
            u"--amqp-password"_s, QString::fromLatin1(kBrokerPassword),
            u"--settings-pin"_s,  QString::fromLatin1(kSimPin)};
}

// Every file under `dir`, as bytes, with its name.
QList<QPair<QString, QByteArray>> filesUnder(const QString &dir)
{
    QList<QPair<QString, QByteArray>> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            out.append({f.fileName(), f.readAll()});
    }
    return out;
}

// A display whose three platform services are the simulator.
struct LinkedDisplay {
    TestEnv env;
    PlatformSim sim{simArgs()};

    LinkedDisplay()
    {
        auto &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
        locator.registerLazySingleton<ServiceAppContext>([] { return std::make_shared<ServiceAppContext>(); });
        registerPlatformServices(sim);
        QCoro::waitFor(di<ToolsStorage>().init());
        di<ServiceAuth>().init();
        di<ServicePayloads>().init();
        di<ServiceTerminals>().init();
        di<ServiceDevice>().init();
    }
    ~LinkedDisplay()
    {
        di<ServiceTerminals>().onDispose();
        di<ServiceRabbit>().onDispose();
    }
};

} // namespace

class TestPairing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pairThenFollowTheTerminal();
    void rejectedTokenIsRefreshedOnce();
    void failedRefreshKeepsTokenAndPairing();
    void unknownCodeIsRejected();
    void brokerOutageHeals();
    void programPairsByFlag();
    void programPairsThenConnectsOnce();
};

void TestPairing::initTestCase()
{
    if (!PlatformSim::brokerPort())
        QSKIP("GD_AMQP_PORT is not set: run through ./scripts/test, which starts a private RabbitMQ node");
    RabbitNode::ctl({u"add_user"_s, QString::fromLatin1(kBrokerUser), QString::fromLatin1(kBrokerPassword)});
    RabbitNode::ctl(
        {u"set_permissions"_s, u"-p"_s, u"/"_s, QString::fromLatin1(kBrokerUser), u".*"_s, u".*"_s, u".*"_s});
    QVERIFY2(QFileInfo::exists(PlatformSim::executable()), qPrintable(PlatformSim::executable()));
}

void TestPairing::pairThenFollowTheTerminal()
{
    LinkedDisplay d;
    QVERIFY2(d.sim.isRunning(), qPrintable(d.sim.startError()));
    d.sim.setContext(context(u"Из ответа на подписку"_s));

    const std::optional<QString> failure = pair(d.sim.issuePairCode());
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    QVERIFY(di<ServiceAuth>().isContainsToken());
    QCOMPARE(di<ServicePayloads>().connection()->terminalId, PlatformSim::posTerminalId());
    QVERIFY(di<ServiceRabbit>().isListening());
    QCOMPARE(shownGreeting(), u"Из ответа на подписку"_s);
    QVERIFY(d.env.logText().contains(u"onConsumer Channel "_s));

    // Live contexts replace it, in order.
    QCOMPARE(d.sim.publishContext(context(u"Первый"_s), {{u"created_at"_s, iso(0)}}).status, 200);
    QTRY_COMPARE(shownGreeting(), u"Первый"_s);

    // An older one is ignored with its line.
    d.sim.publishContext(context(u"Устаревший"_s), {{u"created_at"_s, iso(-600)}});
    QTRY_VERIFY(d.env.logText().contains(u"Ignore old message. prevCreatedAt["_s));
    // Another terminal's context, and a message for another display.
    d.sim.publishContext(context(u"Чужой"_s, u"other-terminal"_s), {{u"created_at"_s, iso(5)}});
    QTRY_VERIFY(d.env.logText().contains(u"Ignore message from other terminal. messageTerminalId[other-terminal]"_s));
    // A malformed body is logged and the next message still applies.
    d.sim.publishRaw("{not json");
    QTRY_VERIFY(d.env.logText().contains(u"Failed decode payload [9 bytes, not JSON, sha256 "_s));
    d.sim.publishContext(context(u"Второй"_s), {{u"created_at"_s, iso(10)}});
    QTRY_COMPARE(shownGreeting(), u"Второй"_s);

    // A new PIN from the terminal applies at once and stays out of the log.
    d.sim.publishConfig({{u"session_timeout_minutes"_s, 30}, {u"settings_pin"_s, u"90817"_s}});
    QTRY_COMPARE(di<ServiceTerminals>().getSettingsPin(), u"90817"_s);
    for (const QString &line : d.env.logLines()) {
        const QString message = line.mid(line.indexOf(u'['));
        QVERIFY2(!message.contains(u"90817"_s), qPrintable(line));
        QVERIFY2(!message.contains(PlatformSim::authPassword()), qPrintable(line));
    }

    // After the whole flow no credential is anywhere under the data dir (the
    // store, the log file, queued crash reports) or in a log line.
    QStringList secrets{QString::fromLatin1(kBrokerPassword), QString::fromLatin1(kSimPin), u"90817"_s,
                        PlatformSim::authPassword(), di<ServiceAuth>().getAuthData()->refreshToken};
    for (const QJsonValue &r : d.sim.requests()) {
        const QString header = r.toObject().value(u"headers"_s).toObject().value(u"authorization"_s).toString();
        if (header.startsWith(u"Bearer "_s) && header.size() > 20)
            secrets << header.mid(7);
    }
    QVERIFY(secrets.size() > 5); // the tokens were seen
    const QString log = d.env.logLines().join(u'\n');
    const auto files = filesUnder(d.env.dataDir());
    QVERIFY(!files.isEmpty());
    for (const QString &secret : std::as_const(secrets)) {
        QVERIFY2(!secret.isEmpty(), "an empty secret proves nothing");
        QVERIFY2(!log.contains(secret), qPrintable(u"a credential in the log: "_s + secret.left(4)));
        for (const auto &[name, bytes] : files)
            QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(u"a credential in "_s + name));
    }
}

void TestPairing::rejectedTokenIsRefreshedOnce()
{
    LinkedDisplay d;
    QVERIFY(!pair(d.sim.issuePairCode()));
    const QString oldToken = *di<ServiceAuth>().accessToken();

    d.sim.invalidateTokens();
    d.sim.clearRequests();
    const ResponseDetails<TaskResponse> details = QCoro::waitFor(di<ServiceTerminals>().sendSubscribe(false, false));
    QVERIFY(!details.isError);
    const QJsonArray requests = d.sim.requests();
    QCOMPARE(countRequests(requests, u"/openid-connect/token"_s), 1);
    QCOMPARE(countRequests(requests, u"/tasks"_s), 2);
    QVERIFY(*di<ServiceAuth>().accessToken() != oldToken);
}

void TestPairing::failedRefreshKeepsTokenAndPairing()
{
    LinkedDisplay d;
    QVERIFY(!pair(d.sim.issuePairCode()));
    const QString token = *di<ServiceAuth>().accessToken();

    d.sim.invalidateTokens();
    d.sim.nextResponse(
        {{u"path_contains"_s, u"openid-connect/token"_s}, {u"status"_s, 500}, {u"body"_s, u"{\"error\":\"down\"}"_s}});
    d.sim.clearRequests();
    const ResponseDetails<TaskResponse> details = QCoro::waitFor(di<ServiceTerminals>().sendSubscribe(false, false));
    QVERIFY(details.isError);
    QVERIFY(details.apiError);
    QCOMPARE(details.apiError->response().statusCode, 401);
    QCOMPARE(countRequests(d.sim.requests(), u"/openid-connect/token"_s), 1);
    // A service that failed to issue a token says nothing about the held one.
    QCOMPARE(*di<ServiceAuth>().accessToken(), token);
    QVERIFY(di<ServicePayloads>().getData());
}

void TestPairing::unknownCodeIsRejected()
{
    LinkedDisplay d;
    const std::optional<QString> failure = pair(u"000000"_s);
    QVERIFY(failure);
    QVERIFY2(failure->contains(u"not accepted"_s), qPrintable(*failure));
    QVERIFY(!di<ServicePayloads>().getData());
    QVERIFY(!di<ServiceRabbit>().isListening());
}

void TestPairing::brokerOutageHeals()
{
    LinkedDisplay d;
    QVERIFY(!pair(d.sim.issuePairCode()));
    QVERIFY(di<ServiceRabbit>().isListening());

    // The broker goes away for a minute; meanwhile the terminal moves on.
    RabbitNode::ctl({u"stop_app"_s});
    QTRY_VERIFY_WITH_TIMEOUT(!di<ServiceRabbit>().isListening(), 10000);
    d.sim.setContext(context(u"Пока брокер лежал"_s));
    QTest::qWait(60000);
    RabbitNode::ctl({u"start_app"_s});

    // Back by itself, and what was missed comes with the new subscription.
    QTRY_VERIFY_WITH_TIMEOUT(di<ServiceRabbit>().isListening(), 120000);
    QTRY_COMPARE_WITH_TIMEOUT(shownGreeting(), u"Пока брокер лежал"_s, 15000);
    d.sim.publishContext(context(u"После"_s), {{u"created_at"_s, iso(60)}});
    QTRY_COMPARE_WITH_TIMEOUT(shownGreeting(), u"После"_s, 15000);
}

void TestPairing::programPairsByFlag()
{
    PlatformSim sim;
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"guest-display.ini"_s);
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write((u"authBaseUrl="_s + sim.baseUrl() + u"\npayloadBaseUrl="_s + sim.baseUrl() + u"\nterminalsBaseUrl="_s +
                sim.baseUrl() + u"\nauthPassword="_s + PlatformSim::authPassword() + u"\n"_s)
                   .toUtf8());
    file.close();

    const auto run = [&](const QString &code, const QString &dataDir) {
        QProcess process;
        process.setProgram(binaryDir() + u"/src/guest-display"_s);
        process.setArguments({u"--settings"_s, ini, u"--data-dir"_s, dataDir, u"--pair-code"_s, code, u"--quit-after"_s,
                              u"500"_s, u"--log-stderr"_s, u"-platform"_s, u"offscreen"_s});
        process.start();
        process.waitForFinished(60000);
        return std::tuple{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                          QString::fromUtf8(process.readAllStandardError())};
    };

    const auto [badCode, badOut, badErr] = run(u"999999"_s, dir.filePath(u"bad"_s));
    QCOMPARE(badCode, 2);
    QVERIFY2(badErr.contains(u"pairing failed: The pairing code was not accepted"_s), qPrintable(badErr));

    const auto [code, out, err] = run(sim.issuePairCode(), dir.filePath(u"good"_s));
    QVERIFY2(code == 0, qPrintable(err));
    QVERIFY2(out.contains(u"guest-display: paired"_s), qPrintable(out + err));
    // The payload is taken; connecting is the home screen's sequence.
    QVERIFY(countRequests(sim.requests(), u"/api/v1/payload/"_s) >= 1);
    // It quit while that sequence was still out (its broker connect retries
    // longer than 500 ms): the work in flight was ended, not left suspended.
    QVERIFY2(err.contains(u"tasks in flight before exit"_s), qPrintable(err.right(2000)));
    QVERIFY2(!err.contains(u"still running at exit"_s), qPrintable(err.right(2000)));
}

void TestPairing::programPairsThenConnectsOnce()
{
    PlatformSim sim;
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    sim.setContext(context(u"С первого раза"_s));
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"guest-display.ini"_s);
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write((u"authBaseUrl="_s + sim.baseUrl() + u"\npayloadBaseUrl="_s + sim.baseUrl() + u"\nterminalsBaseUrl="_s +
                sim.baseUrl() + u"\nauthPassword="_s + PlatformSim::authPassword() + u"\n"_s)
                   .toUtf8());
    file.close();

    // Long enough for the pairing, the connection with its pause before the
    // topology, the subscription, and a second round if there were one.
    QProcess process;
    process.setProgram(binaryDir() + u"/src/guest-display"_s);
    process.setArguments({u"--settings"_s, ini, u"--data-dir"_s, dir.filePath(u"data"_s), u"--pair-code"_s,
                          sim.issuePairCode(), u"--log-stderr"_s, u"--quit-after"_s, u"8000"_s, u"-platform"_s,
                          u"offscreen"_s});
    process.start();
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitCode() == 0, qPrintable(err));
    QVERIFY2(out.contains(u"guest-display: paired"_s), qPrintable(out + err));

    // One connection sequence: one connect, one broker connection, one subscription.
    const QJsonArray requests = sim.requests();
    QCOMPARE(countRequests(requests, u"/connect"_s), 1);
    QCOMPARE(countRequests(requests, u"/tasks"_s), 1);
    QCOMPARE(err.count(u"Connected to AMQP server."_s), 1);
    QCOMPARE(sim.state().value(u"subscribers"_s).toArray().size(), 1);
    // The window came first: its first frame before any request went out.
    const qsizetype frame = err.indexOf(u"first frame after"_s);
    const qsizetype firstRequest = err.indexOf(u"Request => ["_s);
    QVERIFY2(frame >= 0 && firstRequest > frame, qPrintable(err.left(4000)));
}

QTEST_GUILESS_MAIN(TestPairing)
#include "test_pairing.moc"
