// The broker client on its own: connection settings as the broker sees them,
// failures of every kind, reconnection with back-off, and an event loop that
// never waits for the broker. Runs against the private node of scripts/test.

#include "support/fixtures.h"
#include "support/libs/amqp/amqp_service.h"
#include "support/libs/amqp/amqp_test_servers.h"
#include "support/libs/amqp/amqp_worker.h"
#include "support/rabbit_node.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A few frames of the display: far below any wait these tests set (200 ms and
// more), which a blocking call would hold the loop for, and above what a
// machine busy with parallel builds costs a loop now and then.
constexpr double kMaxStallMs = 50.0;

AmqpSettings brokerSettings(int port)
{
    AmqpSettings s;
    s.host = u"127.0.0.1"_s;
    s.port = port;
    s.vhost = u"/"_s;
    s.user = u"guest"_s;
    s.password = u"guest"_s;
    s.connectionName = u"amqp-test"_s;
    return s;
}

// A port on which nothing listens.
quint16 deadPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Everything the client reported, in order.
struct Recorder {
    QStringList events;
    QList<AmqpError> errors;
    QList<QByteArray> messages;
    QList<quint64> refused;
    QList<quint64> connectedGenerations;
    int connected = 0;
    int reconnected = 0;
    int disconnected = 0;

    void attach(AmqpService &client)
    {
        client.setOnConnected([this](quint64 generation, bool reconnect) {
            ++connected;
            reconnected += reconnect ? 1 : 0;
            connectedGenerations << generation;
            events << (reconnect ? u"reconnected"_s : u"connected"_s);
        });
        client.setOnDisconnected([this] {
            ++disconnected;
            events << u"disconnected"_s;
        });
        client.setOnError([this](const AmqpError &error) {
            errors << error;
            events << u"error:"_s + AmqpError::kindName(error.kind);
        });
        client.setOnMessage([this](const QByteArray &body) { messages << body; });
        client.setOnRefused([this](quint64 size) { refused << size; });
    }
};

// Awaits a task from the test's event loop without letting an exception
// escape into QCoro::waitFor.
template <typename T> std::optional<QString> failureOf(QCoro::Task<T> task)
{
    const auto run = [](QCoro::Task<T> inner) -> QCoro::Task<std::optional<QString>> {
        try {
            co_await std::move(inner);
        } catch (const std::exception &e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(run(std::move(task)));
}

QCoro::Task<QString> consumeOrEmpty(AmqpService &client, QString exchange)
{
    AmqpQueue q;
    q.exclusive = true;
    AmqpConsumer c;
    c.noAck = true;
    try {
        co_return co_await client.declareQueueAndConsume(q, exchange, exchange, c);
    } catch (const std::exception &) {
        co_return QString();
    }
}

// Declares this test's topology on an open client and starts consuming;
// gives the queue's name, empty when a step failed.
QString declareTopology(AmqpService &client, const QString &exchange)
{
    AmqpExchange e;
    e.name = exchange;
    e.durable = false;
    e.autoDelete = true;
    if (failureOf(client.declareExchange(e)))
        return QString();
    return QCoro::waitFor(consumeOrEmpty(client, exchange));
}

QString uniqueName(const char *prefix)
{
    return QString::fromLatin1(prefix) + u'-' + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'-' +
           QString::number(QRandomGenerator::global()->generate());
}

} // namespace

class TestAmqpService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reconnectDelay_data();
    void reconnectDelay();
    void brokerSeesTheRequestedSettings();
    void deliversBodiesInOrder();
    void oversizeBodiesAreLetGoUnread();
    void floodWaitsAtTheBrokerWhileTheLoopIsBusy();
    void refusedPortFailsAndKeepsRetryingWithoutStalling();
    void silentServerNeverStallsTheLoop();
    void retriesGoOnPastTheFourthWithBackOff();
    void brokerClosingTheConnectionReconnects();
    void refusedTopologyStepRebuildsTheConnection();
    void heartbeatFailureReconnects();
    void closeStopsEverything();
    void wrongPasswordFailsWithoutRetryStorm();
};

void TestAmqpService::reconnectDelay_data()
{
    // However long the broker stays away, the next try is never more than
    // the steady wait and its jitter away: consuming again within seconds of
    // its return.
    QTest::addColumn<int>("attempt");
    QTest::addColumn<double>("random");
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("first, plain") << 1 << 0.5 << 1500;
    QTest::newRow("first, shortest") << 1 << 0.0 << 1200;
    QTest::newRow("fourth, longest") << 4 << 1.0 << 1800;
    QTest::newRow("fifth, plain") << 5 << 0.5 << 5000;
    QTest::newRow("fifth, shortest") << 5 << 0.0 << 4000;
    QTest::newRow("tenth, longest") << 10 << 1.0 << 6000;
    QTest::newRow("after three minutes down") << 40 << 1.0 << 6000;
    QTest::newRow("after a day down") << 20000 << 0.75 << 5500;
    QTest::newRow("a draw out of range is held to it") << 100 << 7.0 << 6000;
}

void TestAmqpService::reconnectDelay()
{
    QFETCH(int, attempt);
    QFETCH(double, random);
    QTEST(static_cast<int>(AmqpService::reconnectDelay(attempt, random).count()), "milliseconds");
}

void TestAmqpService::brokerSeesTheRequestedSettings()
{
    if (!RabbitNode::port() || RabbitNode::nodeName().isEmpty())
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    AmqpService client(brokerSettings(*RabbitNode::port()));
    Recorder recorder;
    recorder.attach(client);
    client.connect();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.connected, 1, 10000);
    QVERIFY(client.isOpen());
    QVERIFY(client.channelIdentity().has_value());

    const QString name = client.settings().connectionName;
    QVERIFY2(QRegularExpression(u"^[A-Za-z0-9]{8}_amqp-test$"_s).match(name).hasMatch(), qPrintable(name));
    QJsonObject mine;
    const QJsonArray rows = RabbitNode::ctlRows(
        {u"list_connections"_s, u"client_properties"_s, u"frame_max"_s, u"timeout"_s, u"channel_max"_s});
    // Client properties come as [key, type, value] triples.
    for (const QJsonValue &row : rows)
        for (const QJsonValue &property : row[u"client_properties"_s].toArray())
            if (property[0].toString() == u"connection_name"_s && property[2].toString() == name)
                mine = row.toObject();
    QVERIFY2(!mine.isEmpty(), QJsonDocument(rows).toJson().constData());
    QCOMPARE(mine[u"frame_max"_s].toInt(), 4096);
    QCOMPARE(mine[u"timeout"_s].toInt(), 5);
    QVERIFY(recorder.errors.isEmpty());
}

void TestAmqpService::deliversBodiesInOrder()
{
    if (!RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    AmqpService client(brokerSettings(*RabbitNode::port()));
    Recorder recorder;
    recorder.attach(client);
    client.connect();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.connected, 1, 10000);
    const QString exchange = uniqueName("order");
    const QString queue = declareTopology(client, exchange);
    QVERIFY(queue.startsWith(u"amq.gen-"_s));

    // Bodies larger than one 4 KB frame come in pieces: they must arrive whole.
    RabbitPublisher publisher(*RabbitNode::port());
    QList<QByteArray> sent;
    for (int i = 0; i < 300; ++i) {
        QByteArray body = QByteArray::number(i) + ':';
        if (i % 50 == 0)
            body += QByteArray(20000, 'x');
        sent << body;
        QCOMPARE(publisher.publish(exchange, exchange, body), RabbitPublisher::Result::Routed);
    }
    QTRY_COMPARE_WITH_TIMEOUT(recorder.messages.size(), sent.size(), 10000);
    QCOMPARE(recorder.messages, sent);
}

// A body over the limit is read frame by frame and let go: the handler never
// sees it, the owner hears its size, and the connection goes on with the
// next message as if nothing happened.
void TestAmqpService::oversizeBodiesAreLetGoUnread()
{
    if (!RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    AmqpSettings settings = brokerSettings(*RabbitNode::port());
    settings.maxMessageBytes = 64 * 1024;
    AmqpService client(settings);
    Recorder recorder;
    recorder.attach(client);
    client.connect();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.connected, 1, 10000);
    const QString exchange = uniqueName("oversize");
    QVERIFY(!declareTopology(client, exchange).isEmpty());

    RabbitPublisher publisher(*RabbitNode::port());
    const QByteArray atTheLimit(64 * 1024, 'a');
    const QList<QByteArray> sent{"first", QByteArray(8 * 1024 * 1024, 'h'), "second", atTheLimit,
                                 QByteArray(64 * 1024 + 1, 'o'), QByteArray(), "last"};
    for (const QByteArray &body : sent)
        QCOMPARE(publisher.publish(exchange, exchange, body), RabbitPublisher::Result::Routed);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.messages.size(), 5, 10000);
    QCOMPARE(recorder.messages, (QList<QByteArray>{"first", "second", atTheLimit, QByteArray(), "last"}));
    QCOMPARE(recorder.refused, (QList<quint64>{8 * 1024 * 1024, 64 * 1024 + 1}));
    QCOMPARE(recorder.errors.size(), 0);
    QCOMPARE(recorder.connected, 1);
    QVERIFY(client.isOpen());
}

void TestAmqpService::floodWaitsAtTheBrokerWhileTheLoopIsBusy()
{
    if (!RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    // The broker gives up on a client after two missed heartbeats: 2 s here.
    AmqpSettings settings = brokerSettings(*RabbitNode::port());
    settings.heartbeatSeconds = 1;
    AmqpService client(settings);
    Recorder recorder;
    recorder.attach(client);
    client.connect();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.connected, 1, 10000);
    const QString exchange = uniqueName("flood");
    QVERIFY(!declareTopology(client, exchange).isEmpty());

    // The loop is busy (publishing blocks it, then a wait longer than the
    // broker's patience) while the broker pushes 400 messages: the worker
    // reads no more than it may leave waiting, and keeps the link alive.
    RabbitPublisher publisher(*RabbitNode::port());
    QList<QByteArray> sent;
    for (int i = 0; i < 400; ++i) {
        sent << QByteArray::number(i) + ':' + QByteArray(2000, 'x');
        QCOMPARE(publisher.publish(exchange, exchange, sent.last()), RabbitPublisher::Result::Routed);
    }
    QThread::msleep(3500);
    QVERIFY2(client.pendingDeliveries() <= AmqpWorker::kMaxUntakenMessages,
             qPrintable(QString::number(client.pendingDeliveries())));
    QVERIFY(client.pendingDeliveries() > 0);
    // Held back, not lost: every one arrives, in order, and the connection
    // stayed up through the wait.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.messages.size(), sent.size(), 20000);
    QCOMPARE(recorder.messages, sent);
    QCOMPARE(recorder.disconnected, 0);
    QCOMPARE(client.pendingDeliveries(), 0);
}

void TestAmqpService::refusedPortFailsAndKeepsRetryingWithoutStalling()
{
    TestEnv env;
    AmqpSettings settings = brokerSettings(deadPort());
    settings.connectionAttemptWait = 200ms;
    AmqpService client(settings);
    Recorder recorder;
    recorder.attach(client);
    LoopStallProbe probe;
    probe.start();

    client.connect();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, 10000);
    QCOMPARE(recorder.errors.first().kind, AmqpErrorKind::ConnectionFailed);
    QVERIFY2(recorder.errors.first().message.contains(QString::number(settings.port)),
             qPrintable(recorder.errors.first().message));
    QCOMPARE(recorder.events, (QStringList{u"error:ConnectionFailedException"_s, u"disconnected"_s}));
    QVERIFY(client.isReconnectPending());
    QCOMPARE(client.reconnectAttempt(), 1);
    QVERIFY(client.reconnectWait() >= 1200ms && client.reconnectWait() <= 1800ms);
    QVERIFY(env.logText().contains(u"Reconnect attempt 1 in %1 ms"_s.arg(client.reconnectWait().count())));

    // The next try comes by itself.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 2, 10000);
    probe.stop();
    QCOMPARE(recorder.connected, 0);
    QVERIFY(!env.logText().contains(u"guest"_s + u"@"_s));
    // Last: on a machine too busy to judge, this skips.
    GD_VERIFY_LOOP_NOT_STALLED(probe, kMaxStallMs);
}

void TestAmqpService::silentServerNeverStallsTheLoop()
{
    TestEnv env;
    SilentServer silent;
    AmqpSettings settings = brokerSettings(silent.port());
    settings.handshakeTimeout = 600ms;
    settings.maxConnectionAttempts = 2;
    settings.connectionAttemptWait = 100ms;
    AmqpService client(settings);
    Recorder recorder;
    recorder.attach(client);
    LoopStallProbe probe;
    probe.start();

    client.connect();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, 10000);
    probe.stop();
    QCOMPARE(silent.acceptedCount(), 2);
    QCOMPARE(recorder.errors.first().kind, AmqpErrorKind::ConnectionFailed);
    client.close();
    // Last: on a machine too busy to judge, this skips.
    GD_VERIFY_LOOP_NOT_STALLED(probe, kMaxStallMs);
}

void TestAmqpService::retriesGoOnPastTheFourthWithBackOff()
{
    TestEnv env;
    AmqpSettings settings = brokerSettings(deadPort());
    settings.maxConnectionAttempts = 1;
    AmqpService client(settings);
    // Each wait is drawn afresh: the shortest and the longest by turns.
    int draws = 0;
    client.setRandom([&draws] { return double(draws++ % 2); });
    Recorder recorder;
    recorder.attach(client);
    client.connect();

    // Four quick tries, then the steady wait, each with its jitter.
    QTRY_VERIFY_WITH_TIMEOUT(env.logText().contains(u"Reconnect attempt 5 in 4000 ms"_s), 15000);
    QCOMPARE(client.reconnectWait(), 4000ms);
    QCOMPARE(recorder.errors.size(), 5);
    QVERIFY(client.isReconnectPending());
    for (int attempt = 1; attempt <= 4; ++attempt)
        QVERIFY(env.logText().contains(u"Reconnect attempt %1 in %2 ms"_s.arg(attempt).arg(attempt % 2 ? 1200 : 1800)));
    // Exactly one reconnect is pending per failure.
    QCOMPARE(env.logLines().filter(u"Reconnect attempt"_s).size(), 5);
}

void TestAmqpService::brokerClosingTheConnectionReconnects()
{
    if (!RabbitNode::port() || RabbitNode::nodeName().isEmpty())
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    AmqpService client(brokerSettings(*RabbitNode::port()));
    Recorder recorder;
    recorder.attach(client);
    client.connect();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.connected, 1, 10000);
    const QString exchange = uniqueName("closing");
    QVERIFY(!declareTopology(client, exchange).isEmpty());
    const quint64 firstGeneration = client.generation();

    QVERIFY(RabbitNode::closeAllConnections());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reconnected, 1, 15000);
    QCOMPARE(recorder.errors.size(), 1);
    QCOMPARE(recorder.errors.first().kind, AmqpErrorKind::Connection);
    QVERIFY2(recorder.errors.first().message.contains(u"320"_s), qPrintable(recorder.errors.first().message));
    QCOMPARE(recorder.events,
             (QStringList{u"connected"_s, u"error:ConnectionException"_s, u"disconnected"_s, u"reconnected"_s}));
    QVERIFY(client.generation() != firstGeneration);

    // The new connection needs its topology again; then it delivers.
    QVERIFY(!declareTopology(client, exchange).isEmpty());
    QCOMPARE(client.reconnectAttempt(), 0);
    RabbitPublisher publisher(*RabbitNode::port());
    QCOMPARE(publisher.publish(exchange, exchange, "after"), RabbitPublisher::Result::Routed);
    QTRY_COMPARE(recorder.messages, QList<QByteArray>{"after"});
}

void TestAmqpService::refusedTopologyStepRebuildsTheConnection()
{
    if (!RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    AmqpService client(brokerSettings(*RabbitNode::port()));
    Recorder recorder;
    recorder.attach(client);
    client.connect();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.connected, 1, 10000);

    // The broker reserves "amq." names: the declaration closes the channel.
    AmqpExchange reserved;
    reserved.name = u"amq.not-allowed"_s;
    const std::optional<QString> failure = failureOf(client.declareExchange(reserved));
    QVERIFY(failure);
    QVERIFY2(failure->contains(u"ChannelException"_s) && failure->contains(u"403"_s), qPrintable(*failure));

    QTRY_COMPARE(recorder.errors.size(), 1);
    QCOMPARE(recorder.errors.first().kind, AmqpErrorKind::Channel);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reconnected, 1, 10000);
    QCOMPARE(recorder.errors.size(), 1);
}

void TestAmqpService::heartbeatFailureReconnects()
{
    if (!RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    FreezableProxy proxy(static_cast<quint16>(*RabbitNode::port()));
    AmqpService client(brokerSettings(proxy.port()));
    Recorder recorder;
    recorder.attach(client);
    client.connect();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.connected, 1, 10000);

    // The broker goes quiet without closing anything: only the missing
    // heartbeats tell.
    proxy.freeze();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, 20000);
    QCOMPARE(recorder.errors.first().kind, AmqpErrorKind::Heartbeat);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reconnected, 1, 10000);
    QCOMPARE(proxy.relayedCount(), 2);
    QVERIFY(client.isOpen());
}

void TestAmqpService::closeStopsEverything()
{
    TestEnv env;
    SilentServer silent;
    AmqpSettings settings = brokerSettings(silent.port());
    settings.handshakeTimeout = 3s;
    auto client = std::make_unique<AmqpService>(settings);
    Recorder recorder;
    recorder.attach(*client);
    client->connect();
    QTRY_COMPARE(silent.acceptedCount(), 1);

    // The worker is stuck in the handshake; closing does not wait for it.
    QElapsedTimer clock;
    clock.start();
    client->close();
    client.reset();
    QVERIFY2(clock.elapsed() < 16, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(200);
    QVERIFY(recorder.events.isEmpty());

    // With a refused port, close() also ends the retries.
    AmqpSettings dead = brokerSettings(deadPort());
    dead.maxConnectionAttempts = 1;
    AmqpService retrying(dead);
    recorder.attach(retrying);
    retrying.connect();
    QTRY_COMPARE(recorder.errors.size(), 1);
    QVERIFY(retrying.isReconnectPending());
    retrying.close();
    QVERIFY(!retrying.isReconnectPending());
    QTest::qWait(2000);
    QCOMPARE(recorder.errors.size(), 1);
}

void TestAmqpService::wrongPasswordFailsWithoutRetryStorm()
{
    if (!RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    AmqpSettings settings = brokerSettings(*RabbitNode::port());
    settings.password = u"not-the-Pa55word-of-guest"_s;
    AmqpService client(settings);
    Recorder recorder;
    recorder.attach(client);
    QElapsedTimer clock;
    clock.start();
    client.connect();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, 10000);
    // Turned down by the broker: not tried five times in a row.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(recorder.errors.first().kind, AmqpErrorKind::ConnectionFailed);
    QVERIFY2(recorder.errors.first().message.contains(u"ACCESS_REFUSED"_s) ||
                 recorder.errors.first().message.contains(u"403"_s),
             qPrintable(recorder.errors.first().message));
    QVERIFY(!recorder.errors.first().message.contains(settings.password));
    client.close();
}

QTEST_GUILESS_MAIN(TestAmqpService)
#include "test_amqp_service.moc"
