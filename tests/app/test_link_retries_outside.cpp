// How the real program gets its link back, seen from the outside: the
// program paired with the platform simulator on the private RabbitMQ node,
// watched through its health port and its log. The connection sequence's
// automatic retries leave the guest's screen uncovered; after a broker
// outage the waits between reconnects stay at a few seconds however long it
// lasts, and the display consumes again once the broker is back.

#include "support/fixtures.h"
#include "support/libs/amqp/amqp_test_servers.h"
#include "support/platform_sim.h"
#include "support/rabbit_node.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Health {
    int status = 0; // 0: no answer
    QJsonObject body;
};

Health health(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return {};
    socket.write("GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QByteArray all;
    while (socket.state() != QAbstractSocket::UnconnectedState && socket.waitForReadyRead(5000))
        all += socket.readAll();
    all += socket.readAll();
    Health h;
    h.status = all.left(all.indexOf("\r\n")).split(' ').value(1).toInt();
    h.body = QJsonDocument::fromJson(all.mid(all.indexOf("\r\n\r\n") + 4)).object();
    return h;
}

// The real program, paired by flag with the simulator, its log read as it
// comes.
class RunningProgram final
{
public:
    RunningProgram(const PlatformSim &sim, const QString &code)
    {
        m_port = freePort();
        const QString ini = m_dir.filePath(u"guest-display.ini"_s);
        QFile file(ini);
        if (file.open(QIODevice::WriteOnly))
            file.write((u"authBaseUrl="_s + sim.baseUrl() + u"\npayloadBaseUrl="_s + sim.baseUrl() +
                        u"\nterminalsBaseUrl="_s + sim.baseUrl() + u"\nauthPassword="_s + PlatformSim::authPassword() +
                        u"\nhealthListen=127.0.0.1:"_s + QString::number(m_port) + u'\n')
                           .toUtf8());
        file.close();
        m_process.setProgram(binaryDir() + u"/src/guest-display"_s);
        m_process.setArguments({u"--settings"_s, ini, u"--data-dir"_s, m_dir.filePath(u"data"_s), u"--pair-code"_s,
                                code, u"-platform"_s, u"offscreen"_s, u"--log-stderr"_s});
        m_process.start();
        m_process.waitForStarted();
    }
    ~RunningProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Health health() { return ::health(m_port); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    const QString &err()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    bool stop()
    {
        m_process.terminate();
        return m_process.waitForFinished(15000) && m_process.exitCode() == 0;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_err;
    quint16 m_port = 0;
};

qsizetype requestsTo(PlatformSim &sim, const QString &pathPart)
{
    qsizetype n = 0;
    for (const QJsonValue &r : sim.requests())
        n += r[u"path"_s].toString().contains(pathPart) ? 1 : 0;
    return n;
}

} // namespace

class TestLinkRetriesOutside final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void automaticRetriesLeaveTheScreenUncovered();
    void backOnTheBrokerWithinSecondsOfItsReturn();
    void replacedConnectionLeavesTheRetryAlone();
};

void TestLinkRetriesOutside::automaticRetriesLeaveTheScreenUncovered()
{
    if (!PlatformSim::brokerPort() || !RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    PlatformSim sim;
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    // The terminals service is slow and failing for the first two connects.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(sim.nextResponse({{u"path_contains"_s, u"/connect"_s},
                                   {u"status"_s, 503},
                                   {u"body"_s, QJsonObject{{u"detail"_s, u"terminal offline"_s}}},
                                   {u"delay_ms"_s, 1500}})
                     .status,
                 200);
    RunningProgram display(sim, sim.issuePairCode());
    QVERIFY(display.isRunning());

    // What the guest's screen shows, sampled while the sequence runs: the
    // busy overlay, the failure alert, the order.
    QStringList seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const Health h = display.health();
            const QString screen = h.body[u"screen"_s].toString();
            if (!screen.isEmpty() && (seen.isEmpty() || seen.last() != screen))
                seen << screen;
            return h.status == 200 || !display.isRunning();
        }(),
        60000);
    QVERIFY2(display.isRunning(), qPrintable(display.err()));
    QCOMPARE(requestsTo(sim, u"/connect"_s), 3);
    // The run at start-up shows that the display connects; the two retries
    // after it leave the screen as it is, under the alert that tells staff.
    const QString order = seen.join(u' ');
    QVERIFY2(seen.indexOf(u"busy"_s) >= 0, qPrintable(order));
    QVERIFY2(seen.indexOf(u"dialog"_s) > seen.indexOf(u"busy"_s), qPrintable(order));
    QVERIFY2(seen.lastIndexOf(u"busy"_s) < seen.indexOf(u"dialog"_s), qPrintable(order));
    QVERIFY(display.stop());
}

void TestLinkRetriesOutside::backOnTheBrokerWithinSecondsOfItsReturn()
{
    if (!PlatformSim::brokerPort() || !RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    PlatformSim sim;
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    RunningProgram display(sim, sim.issuePairCode());
    QTRY_COMPARE_WITH_TIMEOUT(display.health().status, 200, 60000);
    const auto restore = qScopeGuard([] {
        // The node is shared with the tests after this one.
        RabbitNode::run({u"start_app"_s});
    });

    // The broker goes; the display tries again and again. Past the first
    // quick tries, each wait is the steady one within its jitter, not one
    // that grows with the outage.
    const qsizetype from = display.err().size();
    QVERIFY(RabbitNode::run({u"stop_app"_s}));
    QTRY_COMPARE_WITH_TIMEOUT(display.health().status, 503, 30000);
    static const QRegularExpression line(uR"(Reconnect attempt (\d+) in (\d+) ms)"_s);
    QList<int> waits;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            waits.clear();
            for (auto it = line.globalMatch(display.err().mid(from)); it.hasNext();)
                waits << it.next().captured(2).toInt();
            return waits.size() >= 5 || !display.isRunning();
        }(),
        90000);
    QVERIFY2(display.isRunning(), qPrintable(display.err().mid(from)));
    QString text;
    for (int w : waits)
        text += QString::number(w) + u' ';
    for (int i = 0; i < waits.size(); ++i) {
        const bool quick = i < 4;
        QVERIFY2(waits[i] >= (quick ? 1200 : 4000) && waits[i] <= (quick ? 1800 : 6000), qPrintable(text));
    }
    // Drawn afresh each time.
    QVERIFY2(std::adjacent_find(waits.begin(), waits.end(), std::not_equal_to<>()) != waits.end(), qPrintable(text));

    // The broker is back: so is the consumer, and the terminal's context.
    sim.clearRequests();
    QVERIFY(RabbitNode::run({u"start_app"_s}));
    QTRY_COMPARE_WITH_TIMEOUT(display.health().status, 200, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo(sim, u"/tasks"_s), 1, 15000);
    QVERIFY(display.stop());
}

void TestLinkRetriesOutside::replacedConnectionLeavesTheRetryAlone()
{
    if (!PlatformSim::brokerPort() || !RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    // The broker, as the connect answer names it, is behind a relay that can
    // hang the connections it carries.
    FreezableProxy proxy(quint16(*RabbitNode::port()));
    PlatformSim sim({u"--amqp-port"_s, QString::number(proxy.port())});
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    RunningProgram display(sim, sim.issuePairCode());
    QVERIFY(display.isRunning());

    // The first two connections hang once open, before their topology is
    // declared: the first fails the sequence (its declaration times out),
    // and the second is still declaring when the sequence's retry replaces
    // it with a connection that goes through.
    const QString opened = u" [*] Connected to 127.0.0.1:"_s + QString::number(proxy.port());
    for (int n = 1; n <= 2; ++n) {
        QTRY_VERIFY_WITH_TIMEOUT(display.err().count(opened) >= n || !display.isRunning(), 60000);
        proxy.freeze();
    }
    QVERIFY2(display.isRunning(), qPrintable(display.err()));

    // That retry connects and subscribes: the replaced connection's late
    // failure is not taken for its own.
    QTRY_VERIFY_WITH_TIMEOUT(requestsTo(sim, u"/tasks"_s) >= 1, 90000);
    QTRY_COMPARE_WITH_TIMEOUT(display.health().status, 200, 30000);
    QCOMPARE(requestsTo(sim, u"/connect"_s), 2);
    QVERIFY(display.stop());
}

QTEST_GUILESS_MAIN(TestLinkRetriesOutside)
#include "test_link_retries_outside.moc"
