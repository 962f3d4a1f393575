// The health port in this process, spoken to over loopback the way a
// monitoring agent would: what /health and /metrics say about a display
// listening on the private RabbitMQ node, and that clients which never send
// a proper request (idle, huge, dripping, not HTTP at all) neither stall the
// UI loop nor keep the port from answering once they are gone.

#include "app/services/service_health.h"
#include "app/services/service_rabbit.h"
#include "configs/app_settings.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/rabbit_node.h"
#include "support/tools/tools_metrics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Reply {
    int status = 0; // 0: the connection closed without an answer
    QByteArray head;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One request as raw bytes; waits (spinning the loop, which also runs the
// server) until the server closes the connection.
Reply rawRequest(quint16 port, const QByteArray &bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return {};
    socket.write(bytes);
    QByteArray all;
    (void)QTest::qWaitFor(
        [&] {
            all += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    all += socket.readAll();
    Reply r;
    const qsizetype split = all.indexOf("\r\n\r\n");
    if (split < 0)
        return r;
    r.head = all.left(split);
    r.body = all.mid(split + 4);
    r.status = r.head.split(' ').value(1).toInt();
    return r;
}

Reply get(quint16 port, const QByteArray &path, const QByteArray &method = "GET")
{
    return rawRequest(port, method + ' ' + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

// The value of one sample line ("name{labels} value") of a metrics text.
qint64 sample(const QByteArray &text, const QString &series)
{
    const QByteArray lead = series.toUtf8() + QByteArray(" ");
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith(lead))
            return line.mid(lead.size()).toLongLong();
    return -1;
}

} // namespace

class TestServiceHealth final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { ToolsMetrics::instance().reset(); }

    void parseListen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::newRow("loopback v4") << u"127.0.0.1:8765"_s << true << u"127.0.0.1"_s << 8765;
        QTest::newRow("loopback v6") << u"[::1]:8765"_s << true << u"::1"_s << 8765;
        QTest::newRow("bare port is loopback") << u"8765"_s << true << u"127.0.0.1"_s << 8765;
        QTest::newRow(":port is loopback") << u":9000"_s << true << u"127.0.0.1"_s << 9000;
        QTest::newRow("localhost") << u"localhost:9000"_s << true << u"127.0.0.1"_s << 9000;
        QTest::newRow("every address, when asked") << u"0.0.0.0:9000"_s << true << u"0.0.0.0"_s << 9000;
        QTest::newRow("spaces around") << u"  127.0.0.1:9000 "_s << true << u"127.0.0.1"_s << 9000;
        QTest::newRow("empty is off") << QString() << false << QString() << 0;
        QTest::newRow("no port") << u"127.0.0.1"_s << false << QString() << 0;
        QTest::newRow("port out of range") << u"127.0.0.1:70000"_s << false << QString() << 0;
        QTest::newRow("bare port out of range") << u"70000"_s << false << QString() << 0;
        QTest::newRow("host name") << u"monitor.example:9000"_s << false << QString() << 0;
        QTest::newRow("a path") << u"127.0.0.1:9000/health"_s << false << QString() << 0;
        QTest::newRow("words") << u"on"_s << false << QString() << 0;
    }
    void parseListen()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto listen = ServiceHealth::parseListen(text);
        QCOMPARE(listen.has_value(), valid);
        if (valid) {
            QTEST(listen->address.toString(), "address");
            QTEST(int(listen->port), "port");
        }
    }

    void badSettingLeavesThePortOffWithALine()
    {
        TestEnv env;
        ServiceHealth health;
        QVERIFY(!health.start(u"monitor.example:9000"_s));
        QVERIFY(!health.isListening());
        QVERIFY2(env.logText().contains(u"setting [healthListen] is not ADDRESS:PORT [monitor.example:9000]"_s),
                 qPrintable(env.logText()));
        // A port another program holds.
        ServiceHealth first;
        QVERIFY(first.start(u"127.0.0.1:0"_s));
        ServiceHealth second;
        QVERIFY(!second.start(u"127.0.0.1:"_s + QString::number(first.port())));
        QVERIFY(env.logText().contains(u"health port off: cannot listen on 127.0.0.1:"_s));
    }

    void pathsAndMethods_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("GET /metrics") << QByteArray("GET /metrics HTTP/1.1\r\n\r\n") << 200;
        QTest::newRow("GET /metrics?x=1") << QByteArray("GET /metrics?x=1 HTTP/1.0\r\n\r\n") << 200;
        QTest::newRow("bare LF lines") << QByteArray("GET /metrics HTTP/1.1\n\n") << 200;
        QTest::newRow("unknown path") << QByteArray("GET /admin HTTP/1.1\r\n\r\n") << 404;
        QTest::newRow("root") << QByteArray("GET / HTTP/1.1\r\n\r\n") << 404;
        QTest::newRow("POST /health") << QByteArray("POST /health HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}") << 405;
        QTest::newRow("DELETE /metrics") << QByteArray("DELETE /metrics HTTP/1.1\r\n\r\n") << 405;
        QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << 400;
        QTest::newRow("HTTP/2 preface") << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") << 400;
        QTest::newRow("head over 8 KB") << QByteArray("GET /health HTTP/1.1\r\nX: " + QByteArray(9000, 'a')) << 431;
    }
    void pathsAndMethods()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        TestEnv env;
        ServiceHealth health;
        QVERIFY(health.start(u"127.0.0.1:0"_s));
        const Reply r = rawRequest(health.port(), request);
        QCOMPARE(r.status, status);
        QVERIFY(r.head.contains("Connection: close"));
        if (status == 405)
            QVERIFY(r.head.contains("Allow: GET, HEAD"));
        QTRY_COMPARE(health.openConnections(), 0);
    }

    // What a monitoring agent reads off a display that listens, then loses
    // its link; counters that move with what the broker brings; and never a
    // credential the display holds.
    void healthAndMetricsFollowTheListener()
    {
        if (!RabbitNode::port())
            QSKIP(RabbitNode::missingMessage());
        TestEnv env;
        ListenerDisplay display(env);
        ServiceHealth health;
        health.setScreenProbe([] { return u"idle"_s; });
        QVERIFY(health.start(u"127.0.0.1:0"_s));

        Reply r = get(health.port(), "/health");
        QCOMPARE(r.status, 503);
        QCOMPARE(r.json().value(u"paired"_s).toBool(), true);
        QCOMPARE(r.json().value(u"link"_s).toObject().value(u"state"_s).toString(), u"connecting"_s);

        QCOMPARE(taskFailure(di<ServiceRabbit>().startListen(RabbitNode::config())), std::nullopt);
        r = get(health.port(), "/health");
        QCOMPARE(r.status, 200);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(u"version"_s).toString(), QStringLiteral(GD_VERSION));
        QCOMPARE(o.value(u"terminalId"_s).toString(), ListenerDisplay::ownId());
        QCOMPARE(o.value(u"posTerminalId"_s).toString(), ListenerDisplay::kPairedTerminal);
        QCOMPARE(o.value(u"link"_s).toObject().value(u"state"_s).toString(), u"listening"_s);
        QCOMPARE(o.value(u"screen"_s).toString(), u"idle"_s);
        QVERIFY(o.value(u"secondsSinceLastMessage"_s).isNull());
        QVERIFY(o.value(u"uptimeSeconds"_s).isDouble());

        // One of each: applied, for another display, from another terminal,
        // older than the last, not readable, another method.
        RabbitPublisher publisher(*RabbitNode::port());
        const QString ex = ListenerDisplay::exchange();
        const QString other = u"99999999-0000-4000-8000-000000000000"_s;
        const QList<QByteArray> bodies = {
            ListenerDisplay::task(u"new"_s, u"2030-01-01T10:00:00Z"_s),
            RabbitBodies::contextTask(other, RabbitBodies::context(ListenerDisplay::kPairedTerminal, u"x"_s)),
            RabbitBodies::contextTask(ListenerDisplay::ownId(), RabbitBodies::context(other, u"x"_s)),
            ListenerDisplay::task(u"old"_s, u"2020-01-01T10:00:00Z"_s),
            QByteArray("{not json"),
            RabbitBodies::contextTask(ListenerDisplay::ownId(),
                                      RabbitBodies::context(ListenerDisplay::kPairedTerminal, u"x"_s), std::nullopt,
                                      QString::fromLatin1(RabbitBodies::kComponentKey), u"gs_ping"_s),
        };
        for (const QByteArray &body : bodies)
            QCOMPARE(publisher.publish(ex, ex, body), RabbitPublisher::Result::Routed);
        QTRY_COMPARE(ToolsMetrics::instance().value(QString::fromLatin1(ToolsMetrics::kMessagesReceived)), 6u);

        r = get(health.port(), "/metrics");
        QCOMPARE(r.status, 200);
        QVERIFY(r.head.contains("Content-Type: text/plain; version=0.0.4"));
        QCOMPARE(sample(r.body, u"gd_broker_messages_received_total"_s), 6);
        QCOMPARE(sample(r.body, u"gd_broker_messages_ignored_total{filter=\"terminal_or_key\"}"_s), 1);
        QCOMPARE(sample(r.body, u"gd_broker_messages_ignored_total{filter=\"other_terminal\"}"_s), 1);
        QCOMPARE(sample(r.body, u"gd_broker_messages_ignored_total{filter=\"older\"}"_s), 1);
        QCOMPARE(sample(r.body, u"gd_broker_messages_ignored_total{filter=\"other_method\"}"_s), 1);
        QCOMPARE(sample(r.body, u"gd_broker_decode_failures_total"_s), 1);
        QCOMPARE(sample(r.body, u"gd_broker_link_state{state=\"listening\"}"_s), 1);
        QCOMPARE(sample(r.body, u"gd_healthy"_s), 1);
        QVERIFY(sample(r.body, u"gd_resident_memory_bytes"_s) > 1000000);
        QVERIFY(sample(r.body, u"gd_broker_seconds_since_last_message"_s) >= 0);
        QVERIFY(sample(r.body, u"gd_seconds_since_last_context"_s) >= 0);
        // Every family is announced before its samples.
        QVERIFY(r.body.contains("# TYPE gd_broker_messages_ignored_total counter\n"));

        const Reply h = get(health.port(), "/health");
        QVERIFY(!h.json().value(u"secondsSinceLastMessage"_s).isNull());
        QVERIFY2(h.json().value(u"lastError"_s).toString().contains(u"Failed decode payload"_s), h.body.constData());
        // The broker password of the connect answer and the settings PIN.
        // (The test node's own password, "guest", is also a word of the
        // product's texts; the end-to-end test checks real credentials.)
        for (const QByteArray &secret : {QByteArray("broker-Pa55word-in-memory-only"), QByteArray("4417")}) {
            QVERIFY2(!h.body.contains(secret), secret.constData());
            QVERIFY2(!r.body.contains(secret), secret.constData());
        }

        // The link goes: 503 at once, and back to 200 with it.
        QCOMPARE(taskFailure(di<ServiceRabbit>().stopListen()), std::nullopt);
        QCOMPARE(get(health.port(), "/health").status, 503);
        QCOMPARE(sample(get(health.port(), "/metrics").body, u"gd_healthy"_s), 0);
    }

    // Hostile clients at once: a thousand idle connections, a request line
    // of a megabyte, a slow drip, and a stream of bytes that is not HTTP.
    // Broker messages go on being applied while the port holds them, and the
    // port answers again once they are gone.
    void hostileClientsNeitherStallNorBlock()
    {
        if (!RabbitNode::port())
            QSKIP(RabbitNode::missingMessage());
        TestEnv env;
        ListenerDisplay display(env);
        ServiceHealth health;
        QVERIFY(health.start(u"127.0.0.1:0"_s));
        QCOMPARE(taskFailure(di<ServiceRabbit>().startListen(RabbitNode::config())), std::nullopt);

        // The three that send something are taken before the flood comes, so
        // that they are among the connections served, not waiting behind it:
        // under Wine, connections left in the backlog by a flood are not
        // taken until it is gone.
        QTcpSocket drip;
        drip.connectToHost(QHostAddress::LocalHost, health.port());
        QTcpSocket huge;
        huge.connectToHost(QHostAddress::LocalHost, health.port());
        QTcpSocket noise;
        noise.connectToHost(QHostAddress::LocalHost, health.port());
        QTRY_COMPARE_WITH_TIMEOUT(health.openConnections(), 3, 10000);
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 1000; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, health.port());
        }
        huge.write("GET /" + QByteArray(1024 * 1024, 'a') + " HTTP/1.1\r\n\r\n");
        QByteArray bytes(64 * 1024, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) & 0xff);
        noise.write(bytes);
        const QByteArray dripText = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
        int dripped = 0;
        QTimer dripTimer;
        connect(&dripTimer, &QTimer::timeout, &drip, [&] {
            if (dripped < dripText.size())
                drip.write(dripText.mid(dripped++, 1));
        });
        dripTimer.start(1000);

        // Meanwhile the terminal goes on: every message is shown while the
        // port still holds the drip, which has not sent its head and is cut
        // only by the head's deadline. A port that waited on a client's bytes
        // would show them only after that.
        RabbitPublisher publisher(*RabbitNode::port());
        const QString ex = ListenerDisplay::exchange();
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(publisher.publish(ex, ex, ListenerDisplay::task(u"order %1"_s.arg(i))),
                     RabbitPublisher::Result::Routed);
        }
        QTRY_COMPARE_WITH_TIMEOUT(ListenerDisplay::shownGreeting(), u"order 19"_s, 10000);
        QCOMPARE(drip.state(), QAbstractSocket::ConnectedState);
        QVERIFY(health.openConnections() >= 1);
        QVERIFY(health.openConnections() <= ServiceHealth::kMaxConnections);

        // Each is cut within the head's deadline.
        QTRY_VERIFY_WITH_TIMEOUT(drip.state() == QAbstractSocket::UnconnectedState, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(huge.state() == QAbstractSocket::UnconnectedState, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(noise.state() == QAbstractSocket::UnconnectedState, 15000);
        QVERIFY(dripped < dripText.size());
        idle.clear();
        QTRY_COMPARE_WITH_TIMEOUT(health.openConnections(), 0, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(get(health.port(), "/health").status, 200, 10000);
        QVERIFY(env.logText().contains(u"connections open already; closing new ones until they go"_s));
    }
};

QTEST_MAIN(TestServiceHealth)
#include "test_service_health.moc"
