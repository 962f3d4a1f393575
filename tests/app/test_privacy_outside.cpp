// The guest's data and the broker's outside input, seen from outside: the
// real program, paired with the platform simulator on the private RabbitMQ
// node, its log file switched on and its crash reports going to a receiver
// here. The terminal sends the guest's name, phone and card number in every
// form a terminal has sent them (texts, JSON numbers, lists, a printed map,
// bodies that are not JSON); none of them shows up in the log the program
// mirrors to stderr, in its log file, or in a crash report. A body over the
// broker message limit is dropped unread with a log line, counted on
// /metrics, and the next message is still applied.

#include "app/libs/ornelo_core/services/service_ornelo_debug.h"
#include "support/app/app_paths.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/http_receiver.h"
#include "support/platform_sim.h"
#include "support/rabbit_node.h"
#include "support/tools/tools_storage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kLimit = 64 * 1024;

// What must never be written anywhere: the name, the surname, the phone and
// the card number but for their last four digits.
const QStringList &guestSecrets()
{
    static const QStringList secrets{u"Анастасия"_s, u"Воронцова"_s, u"9161234"_s, u"916 123"_s,
                                     u"42763800"_s,  u"4276 3800"_s};
    return secrets;
}

QByteArray get(quint16 port, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return {};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QByteArray all;
    while (socket.state() != QAbstractSocket::UnconnectedState && socket.waitForReadyRead(5000))
        all += socket.readAll();
    all += socket.readAll();
    return all;
}

int healthStatus(quint16 port)
{
    const QByteArray all = get(port, "/health");
    return all.left(all.indexOf("\r\n")).split(' ').value(1).toInt();
}

qint64 sample(const QByteArray &text, const QByteArray &series)
{
    const QByteArray lead = series + ' ';
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith(lead))
            return line.mid(lead.size()).trimmed().toLongLong();
    return -1;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The log file is on from the start, as a display whose staff switched it on.
void switchLogFileOn(const QString &dataDir)
{
    TestEnv env;
    AppPaths::setDataDir(dataDir);
    ServiceLocator::instance().registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
    QCoro::waitFor(di<ToolsStorage>().init());
    di<ToolsStorage>().putBool(ServiceOrneloDebug::kKeyCachedLogsInFile, true);
}

// A create_task envelope for the display `own` whose order has this client
// (raw JSON text, so numbers keep every digit) and, after it, `extra`.
QByteArray contextBody(const QString &own, const QByteArray &client, const QByteArray &extra = {})
{
    return R"({"method":"create_task","data":{"terminal_id":")" + own.toUtf8() +
           R"(","component_key":"guest-screen-app","method":"gs_update_context","payload":{"terminalId":")" +
           PlatformSim::posTerminalId().toUtf8() +
           R"(","currentIikoScreen":"OrderEditScreen","orderOpened":true,"order":{"id":"o-1","number":7,"client":)" +
           client + "}" + extra + "}}}";
}

QByteArray client(const QByteArray &phone, const QByteArray &card)
{
    return R"({"name":"Анастасия","surname":"Воронцова","phoneNumber":)" + phone + R"(,"cardNumber":)" + card + "}";
}

} // namespace

class TestPrivacyOutside final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void guestDataStaysOutOfLogsAndReportsAndBigBodiesAreDropped();
};

void TestPrivacyOutside::guestDataStaysOutOfLogsAndReportsAndBigBodiesAreDropped()
{
    if (!PlatformSim::brokerPort() || !RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    PlatformSim sim;
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    HttpReceiver reporter;

    QTemporaryDir dir;
    const QString dataDir = dir.filePath(u"data"_s);
    switchLogFileOn(dataDir);
    const quint16 port = freePort();
    const QString ini = dir.filePath(u"guest-display.ini"_s);
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write((u"authBaseUrl="_s + sim.baseUrl() + u"\npayloadBaseUrl="_s + sim.baseUrl() + u"\nterminalsBaseUrl="_s +
                sim.baseUrl() + u"\nauthPassword="_s + PlatformSim::authPassword() + u"\nhealthListen=127.0.0.1:"_s +
                QString::number(port) + u"\ncrashReporterAddress=http://pubkey0123@127.0.0.1:"_s +
                QString::number(reporter.port()) + u"/42\nbrokerMaxMessageBytes="_s + QString::number(kLimit) +
                u"\n"_s)
                   .toUtf8());
    file.close();

    QProcess p;
    p.setProgram(binaryDir() + u"/src/guest-display"_s);
    p.setArguments({u"--settings"_s, ini, u"--data-dir"_s, dataDir, u"--pair-code"_s, sim.issuePairCode(),
                    u"-platform"_s, u"offscreen"_s, u"--log-stderr"_s});
    p.start();
    QVERIFY(p.waitForStarted());
    const auto cleanUp = qScopeGuard([&p] {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    });
    QString err;
    const auto readErr = [&] {
        err += QString::fromUtf8(p.readAllStandardError());
        return err;
    };
    const auto waitFor = [&](const QString &text, qsizetype from) {
        return QTest::qWaitFor([&] { return readErr().indexOf(text, from) >= 0 || p.state() != QProcess::Running; },
                               30000) &&
               err.indexOf(text, from) >= 0;
    };
    QTRY_COMPARE_WITH_TIMEOUT(healthStatus(port), 200, 60000);
    QVERIFY2(waitFor(u"onConsumer Channel"_s, 0), qPrintable(err));
    const QString own = sim.state().value(u"display_terminal_id"_s).toString();
    QVERIFY2(!own.isEmpty(), sim.state().keys().join(u' ').toUtf8().constData());

    // Each form once; the applied ones and the refused ones alike.
    const QList<QByteArray> bodies{
        contextBody(own, client(R"("+7 916 123-45-67")", R"("4276 3800 1234 5678")")),
        contextBody(own, client("79161234567", "4276380012345678")),
        contextBody(own, client("[79161234567]", R"(["4276380012345678"])")),
        contextBody(own, client(R"("")", R"("")"),
                    R"(,"comment":"Client{name: Анастасия, surname: Воронцова, phoneNumber: 79161234567, )"
                    R"(cardNumber: 4276380012345678}")"),
        contextBody(own, client("79161234567", "4276380012345678")).left(400),
        "client{name=Анастасия surname=Воронцова phoneNumber=79161234567 cardNumber=4276380012345678",
    };
    for (const QByteArray &body : bodies) {
        const qsizetype from = readErr().size();
        QCOMPARE(sim.publishRaw(body).status, 200);
        QVERIFY2(waitFor(u"[ServiceRabbit.onMessage] Received "_s, from), qPrintable(err.mid(from)));
    }
    // Three of them could not be read: each one reported.
    QTRY_VERIFY_WITH_TIMEOUT(reporter.requestCount() >= 3, 30000);

    // Too big: dropped unread, logged, counted; the next one still comes.
    const QByteArray before = get(port, "/metrics");
    QCOMPARE(sample(before, "gd_broker_messages_oversize_total"), 0);
    const QByteArray huge = contextBody(own, client("79161234567", "4276380012345678"),
                                        R"(,"comment":")" + QByteArray(4 * kLimit, 'x') + '"');
    qsizetype from = readErr().size();
    QCOMPARE(sim.publishRaw(huge).status, 200);
    QVERIFY2(waitFor(u"Dropped a broker message of %1 bytes unread: over brokerMaxMessageBytes (%2)"_s.arg(huge.size())
                         .arg(kLimit),
                     from),
             qPrintable(err.mid(from)));
    QTRY_COMPARE_WITH_TIMEOUT(sample(get(port, "/metrics"), "gd_broker_messages_oversize_total"), 1, 15000);
    from = readErr().size();
    QCOMPARE(sim.publishContext(QJsonObject{{u"orderOpened"_s, false}, {u"greetingText"_s, u"после"_s}}).status, 200);
    QVERIFY2(waitFor(u"после"_s, from), qPrintable(err.mid(from)));
    QVERIFY(!err.mid(from).contains(u"Dropped a broker message"_s));

    p.terminate();
    QVERIFY(p.waitForFinished(15000));
    QCOMPARE(p.exitCode(), 0);
    readErr();

    // Debug lines are written, and the body's redacted form with them.
    QVERIFY(err.contains(u"[D] [ServiceRabbit.onMessage] Received {"_s));
    QVERIFY(err.contains(u"…4567"_s));
    QVERIFY(err.contains(u"[E] [ServiceRabbit.onMessage] Failed decode payload ["_s));
    QFile log(dataDir + u"/documents/app_logs.txt"_s);
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    const QString logFile = QString::fromUtf8(log.readAll());
    QVERIFY(logFile.contains(u"Received {"_s));
    QString reports;
    for (const HttpRequestRecord &r : reporter.requests())
        reports += QString::fromUtf8(r.body);
    QVERIFY(reports.contains(u"Failed decode payload"_s));
    for (const QString &secret : guestSecrets()) {
        QVERIFY2(!err.contains(secret), qPrintable(secret + u" in the log"_s));
        QVERIFY2(!logFile.contains(secret), qPrintable(secret + u" in the log file"_s));
        QVERIFY2(!reports.contains(secret), qPrintable(secret + u" in a crash report"_s));
    }
}

QTEST_MAIN(TestPrivacyOutside)
#include "test_privacy_outside.moc"
