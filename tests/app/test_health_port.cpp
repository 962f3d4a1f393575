// The health port of the real program, paired with the platform simulator
// on the private RabbitMQ node, read from outside the way a monitoring agent
// reads it: live while listening, 503 "retrying" while the broker is away,
// live again when it is back; counters that move with what the terminal
// publishes; no credential in either answer.

#include "support/fixtures.h"
#include "support/platform_sim.h"
#include "support/rabbit_node.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Watches the program only through its HTTP port: get() makes one connection per request, sample()
// picks a counter out of the metrics text and linkState() a field out of the health JSON. The
// single test polls these while it pairs the display, publishes two contexts, then stops and
// restarts the broker. Counters are compared with a reading taken before the messages, so their
// starting values do not matter.
struct Reply {
    // Stays 0 when no answer came; no HTTP status is 0, so a polling check simply tries again.
    int status = 0;
    QByteArray body;
    // A body that is no JSON object gives an empty object, and lookups in it give defaults instead
    // of failing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

Reply get(quint16 port, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return {};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QByteArray all;
    // The end of the answer is the server closing the connection; Content-Length is not looked at.
    // With a connection left open, each call would last until the 5 s wait runs out.
    while (socket.state() != QAbstractSocket::UnconnectedState && socket.waitForReadyRead(5000))
        all += socket.readAll();
    // Picks up what arrived together with the close.
    all += socket.readAll();
    const qsizetype split = all.indexOf("\r\n\r\n");
    if (split < 0)
        return {};
    // "HTTP/1.1 503 ..." split at spaces has "503" at position 1; the 4 skips the blank line
    // between head and body.
    return {all.left(split).split(' ').value(1).toInt(), all.mid(split + 4)};
}

// Gives -1 for a series that is not listed, which keeps it apart from a counter standing at 0.
qint64 sample(const QByteArray &text, const QByteArray &series)
{
    // The space makes the name match as a whole: "a_total" finds "a_total 5" but neither
    // "a_total_x 5" nor "a_total{k="v"} 5". Labels have to be given just as the port prints them.
    const QByteArray lead = series + QByteArray(" ");
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith(lead))
            return line.mid(lead.size()).toLongLong();
    return -1;
}

// Empty when the port does not answer, so a wait on it goes on.
QString linkState(quint16 port)
{
    return get(port, "/health").json().value(u"link"_s).toObject().value(u"state"_s).toString();
}

quint16 freePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a port; the probe gives it up on return, so that the program
    // can bind it.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Runs one long scenario in a single slot, because each stage needs the link state that the one
// before it left.
class TestHealthPort final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void programReportsItsLinkThroughAnOutage()
    {
        if (!RabbitNode::port())
            QSKIP(RabbitNode::missingMessage());
        // Started before the settings are written, since its address goes into all three base
        // URLs.
        PlatformSim sim;
        QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
        QTemporaryDir dir;
        const quint16 port = freePort();
        const QString ini = dir.filePath(u"guest-display.ini"_s);
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((u"authBaseUrl="_s + sim.baseUrl() + u"\npayloadBaseUrl="_s + sim.baseUrl() +
                    u"\nterminalsBaseUrl="_s + sim.baseUrl() + u"\nauthPassword="_s + PlatformSim::authPassword() +
                    u"\nhealthListen=127.0.0.1:"_s + QString::number(port) + u"\n"_s)
                       .toUtf8());
        file.close();

        QProcess display;
        display.setProgram(binaryDir() + u"/src/guest-display"_s);
        display.setArguments({u"--settings"_s, ini, u"--data-dir"_s, dir.filePath(u"data"_s), u"--pair-code"_s,
                              sim.issuePairCode(), u"-platform"_s, u"offscreen"_s});
        display.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        display.start();
        QVERIFY(display.waitForStarted());

        QTRY_COMPARE_WITH_TIMEOUT(get(port, "/health").status, 200, 60000);
        const Reply live = get(port, "/health");
        QCOMPARE(live.json().value(u"paired"_s).toBool(), true);
        QCOMPARE(live.json().value(u"posTerminalId"_s).toString(), PlatformSim::posTerminalId());
        QCOMPARE(linkState(port), u"listening"_s);

        // Taken once the link is listening, so that only the two messages below lie between this
        // reading and the next.
        const QByteArray before = get(port, "/metrics").body;
        const QJsonObject context{{u"terminalId"_s, PlatformSim::posTerminalId()},
                                  {u"greetingText"_s, u"Здравствуйте"_s},
                                  {u"orderOpened"_s, true}};
        QCOMPARE(sim.publishContext(context).status, 200);
        // The same body under another terminal's id: it counts as received and as ignored, so the
        // totals move by 2 and by 1.
        QCOMPARE(sim.publishContext(context, {{u"terminal_id"_s, u"someone-else"_s}}).status, 200);
        const QByteArray received = "gd_broker_messages_received_total";
        const QByteArray dropped = "gd_broker_messages_ignored_total{filter=\"terminal_or_key\"}";
        QTRY_COMPARE_WITH_TIMEOUT(sample(get(port, "/metrics").body, received), sample(before, received) + 2, 15000);
        const QByteArray after = get(port, "/metrics").body;
        // The ignored series may not be listed before its first message; its -1 is then raised to
        // 0, and 1 is expected.
        QCOMPARE(sample(after, dropped), std::max<qint64>(0, sample(before, dropped)) + 1);
        QVERIFY(sample(after, "gd_resident_memory_bytes") > 0);

        // The credentials the display holds right now.
        const QString token = sim.fetchToken();
        QVERIFY(!token.isEmpty());
        const QByteArray health = get(port, "/health").body;
        // Both secrets are searched for in the raw text of both answers, so the field they might
        // stand in does not matter.
        for (const QString &secret : {token, PlatformSim::authPassword()}) {
            QVERIFY(!health.contains(secret.toUtf8()));
            QVERIFY(!after.contains(secret.toUtf8()));
        }

        // The broker goes away: within the heartbeat (5 s, twice) and the
        // first retry the port says so.
        QVERIFY(RabbitNode::run({u"stop_app"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(get(port, "/health").status, 503, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(linkState(port), u"retrying"_s, 30000);
        const QJsonObject link = get(port, "/health").json().value(u"link"_s).toObject();
        QVERIFY(link.value(u"attempt"_s).toInt() >= 1);
        QVERIFY(RabbitNode::run({u"start_app"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(get(port, "/health").status, 200, 120000);
        // Read only after the 200 is back, when the reconnect has been made.
        QVERIFY(sample(get(port, "/metrics").body, "gd_broker_reconnects_total") >= 1);

        display.terminate();
        QVERIFY(display.waitForFinished(15000));
    }
};

QTEST_MAIN(TestHealthPort)
#include "test_health_port.moc"
