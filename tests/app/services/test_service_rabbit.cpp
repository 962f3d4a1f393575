// The live update listener against a real RabbitMQ node: the topology it
// declares, what it does with what the terminal publishes, and how it
// behaves when the broker is down, silent, refuses it, or drops it.

#include "app/services/service_app_context.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/libs/amqp/amqp_test_servers.h"
#include "support/rabbit_node.h"
#include "support/utils/utils_async.h"

#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Far below the seconds a blocking connect or handshake would hold the loop
// for, and above what a sanitized build on a machine busy with parallel
// builds costs a loop now and then (54 ms seen).
constexpr double kMaxStallMs = 100.0;
// A broker account of this test's own, so that its password is long enough
// to be looked for in the log.
const char *const kUser = "gd-display-test";
const char *const kPassword = "Br0ker-Secret-4-tests";

RabbitMQConfig ownAccount()
{
    RabbitMQConfig config = RabbitNode::config();
    config.user = QString::fromLatin1(kUser);
    config.password = QString::fromLatin1(kPassword);
    return config;
}

// Port 0 lets the system pick a free port, which is read while the server still holds it. The
// server closes on return, so a connection to that number is refused at once instead of being left
// waiting.
quint16 deadPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QStringList rabbitLines(const ListenerDisplay &display, const QString &level, const QString &caller,
                        const QString &text)
{
    return display.linesWith(level, u"ServiceRabbit."_s + caller, text);
}

// Returns the first match, or an empty object when no row has that name. Fields of an empty object
// read as false, 0 or an empty text, so a caller has to check at least one field whose expected
// value is none of these, as the exchange type and the queue's exclusive flag are.
QJsonObject rowNamed(const QJsonArray &rows, const QString &key, const QString &value)
{
    for (const QJsonValue &row : rows)
        if (row[key].toString() == value)
            return row.toObject();
    return {};
}

// QVERIFY2 returns from this helper only. A hit marks the running test as failed, but the test
// function goes on with its next statement.
void verifyNoSecrets(const ListenerDisplay &display)
{
    const QString log = display.messagesText();
    QVERIFY2(!log.contains(QString::fromLatin1(kPassword)), "the broker password reached the log");
    QVERIFY2(!log.contains(ListenerDisplay::kFixturePin), "the settings PIN reached the log");
    QVERIFY2(!log.contains(u"7301"_s), "the settings PIN reached the log");
}

} // namespace

// Each test builds its own TestEnv and ListenerDisplay and drives the listener it gets from di.
// The tests with a dead and a silent broker bring their own endpoint and run without a node; the
// others skip. taskFailure waits for a task and gives the error text, or nothing on success, so
// one call covers both waiting for startListen and checking how it ended.
class TestServiceRabbit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void declaresTopologyAndAppliesPublishedContexts();
    void publishedMessagesFollowTheRules();
    void createdAtAheadOfTheClockBlocksNothing_data();
    void createdAtAheadOfTheClockBlocksNothing();
    void deadBrokerFailsStartListenAndKeepsTrying();
    void silentBrokerNeverStallsTheLoop();
    void refusedLoginFailsStartListen();
    void reconnectsAfterTheBrokerDropsTheConnection();
    void topologyFailureOnReconnectLeadsToAnotherReconnect();
    void newStartListenDropsTheOldConnection();
    void replacedConnectionFailingItsTopologyLeavesTheNewOneAlone();

private:
    bool m_haveNode = false;
};

void TestServiceRabbit::initTestCase()
{
    // Returning early instead of calling QSKIP matters: a skip in initTestCase would skip the
    // whole class, including the two tests that need no node.
    m_haveNode = RabbitNode::port() && !RabbitNode::nodeName().isEmpty();
    if (!m_haveNode)
        return;
    // May exist from an earlier run: then add_user fails and the password is
    // set again.
    if (!RabbitNode::run({u"add_user"_s, QString::fromLatin1(kUser), QString::fromLatin1(kPassword)}))
        QVERIFY(RabbitNode::run({u"change_password"_s, QString::fromLatin1(kUser), QString::fromLatin1(kPassword)}));
    // A new broker user has no access to a virtual host until this runs. The three patterns grant
    // configure, write and read on "/": declaring needs configure, binding needs write on the
    // queue and read on the exchange, and consuming needs read.
    QVERIFY(RabbitNode::run(
        {u"set_permissions"_s, u"-p"_s, u"/"_s, QString::fromLatin1(kUser), u".*"_s, u".*"_s, u".*"_s}));
}

void TestServiceRabbit::declaresTopologyAndAppliesPublishedContexts()
{
    if (!m_haveNode)
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    ListenerDisplay display(env);
    ServiceRabbit &rabbit = di<ServiceRabbit>();

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(taskFailure(rabbit.startListen(ownAccount())), std::nullopt);
    // The clock started before the connection did, so this is a lower bound: startListen has to
    // sit out the whole topology delay before it finishes.
    QVERIFY(clock.elapsed() >= ServiceRabbit::kTopologyDelay.count());
    QVERIFY(rabbit.isListening());

    const QString exchange = ListenerDisplay::exchange();
    const QString client = QString::number(rabbit.amqp()->clientIdentity());
    const QString channel = QString::number(*rabbit.amqp()->channelIdentity());
    QCOMPARE(rabbitLines(display, u"[I]"_s, u"onConnected"_s,
                         u"Connected to AMQP server. client: %1, channel: %2"_s.arg(client, channel))
                 .size(),
             1);
    QCOMPARE(rabbitLines(display, u"[I]"_s, u"onConnected"_s, u"onExchange Channel %1 name %2"_s.arg(channel, exchange))
                 .size(),
             1);
    const QStringList consumer = rabbitLines(display, u"[I]"_s, u"onConnected"_s, u"onConsumer Channel "_s + channel);
    QCOMPARE(consumer.size(), 1);
    // Takes what follows the first " queue " in the line: "... queue amq.gen-Xy" gives
    // "amq.gen-Xy". RabbitMQ makes up names with that prefix when a queue is declared without one.
    const QString queue = consumer.first().section(u" queue "_s, 1);
    QVERIFY2(queue.startsWith(u"amq.gen-"_s), qPrintable(consumer.first()));

    // As the broker sees it.
    const QJsonObject e = rowNamed(
        RabbitNode::ctlRows({u"list_exchanges"_s, u"name"_s, u"type"_s, u"durable"_s, u"auto_delete"_s, u"internal"_s}),
        u"name"_s, exchange);
    QCOMPARE(e[u"type"_s].toString(), u"direct"_s);
    QCOMPARE(e[u"durable"_s].toBool(), true);
    // An auto-delete exchange goes away with its last binding. Together with the exclusive queue
    // below, which dies with its connection, this removes the topology when the display
    // disconnects; topologyFailureOnReconnectLeadsToAnotherReconnect depends on that to take over
    // the name.
    QCOMPARE(e[u"auto_delete"_s].toBool(), true);
    QCOMPARE(e[u"internal"_s].toBool(), false);
    const QJsonObject q = rowNamed(RabbitNode::ctlRows({u"list_queues"_s, u"name"_s, u"durable"_s, u"auto_delete"_s,
                                                        u"exclusive"_s, u"consumers"_s}),
                                   u"name"_s, queue);
    QCOMPARE(q[u"exclusive"_s].toBool(), true);
    QCOMPARE(q[u"durable"_s].toBool(), false);
    QCOMPARE(q[u"auto_delete"_s].toBool(), false);
    QCOMPARE(q[u"consumers"_s].toInt(), 1);
    // The broker also lists a binding of each queue to the nameless default exchange, so the rows
    // are searched for one in which source, destination and routing key all match.
    bool bound = false;
    for (const QJsonValue &b :
         RabbitNode::ctlRows({u"list_bindings"_s, u"source_name"_s, u"destination_name"_s, u"routing_key"_s}))
        bound |= b[u"source_name"_s].toString() == exchange && b[u"destination_name"_s].toString() == queue &&
                 b[u"routing_key"_s].toString() == exchange;
    QVERIFY(bound);

    RabbitPublisher publisher(*RabbitNode::port());
    QCOMPARE(publisher.publish(exchange, exchange, ListenerDisplay::task(u"first"_s)), RabbitPublisher::Result::Routed);
    QTRY_COMPARE(ListenerDisplay::shownGreeting(), u"first"_s);
    // Another routing key reaches no queue of this display.
    QCOMPARE(publisher.publish(exchange, u"other"_s, ListenerDisplay::task(u"stray"_s)),
             RabbitPublisher::Result::Unroutable);
    verifyNoSecrets(display);
    QCOMPARE(taskFailure(rabbit.stopListen()), std::nullopt);
    QVERIFY(!rabbit.isListening());
}

// Sends seven messages in a fixed order and then checks what they left behind. The order matters:
// t10 has to be applied first for t09 to count as old, and t11 comes last to mark the end of the
// run.
void TestServiceRabbit::publishedMessagesFollowTheRules()
{
    if (!m_haveNode)
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    ListenerDisplay display(env);
    ServiceRabbit &rabbit = di<ServiceRabbit>();
    QCOMPARE(taskFailure(rabbit.startListen(ownAccount())), std::nullopt);
    const QString exchange = ListenerDisplay::exchange();
    const QString own = ListenerDisplay::ownId();
    RabbitPublisher publisher(*RabbitNode::port());
    const auto send = [&](const QByteArray &body) {
        return publisher.publish(exchange, exchange, body) == RabbitPublisher::Result::Routed;
    };

    QVERIFY(send(ListenerDisplay::task(u"t10"_s, u"2024-05-01T10:00:00Z"_s)));
    QVERIFY(send(RabbitBodies::contextTask(u"another-display"_s,
                                           RabbitBodies::context(ListenerDisplay::kPairedTerminal, u"x"_s))));
    QVERIFY(send(RabbitBodies::contextTask(own, RabbitBodies::context(u"another-terminal"_s, u"x"_s))));
    QVERIFY(send(ListenerDisplay::task(u"t09"_s, u"2024-05-01T09:00:00Z"_s)));
    // Two braces are opened and one is closed, which leaves 56 bytes of invalid JSON. The PIN
    // inside must stay out of the log, and the number of bytes is checked further down.
    QVERIFY(send("{\"method\":\"update_config\",\"data\":{\"settings_pin\":\"7301\"}"));
    QVERIFY(send(RabbitBodies::updateConfig(own, u"7301"_s)));
    QVERIFY(send(ListenerDisplay::task(u"t11"_s, u"2024-05-01T11:00:00Z"_s)));

    // The messages share one queue and reach its single consumer in order, so once t11 is shown
    // the other six have been handled too. The counts below can therefore be compared without
    // waiting.
    QTRY_COMPARE(ListenerDisplay::shownGreeting(), u"t11"_s);
    // These are t10 and t11. The other five were filtered out, failed to decode or changed the
    // configuration only.
    QCOMPARE(display.changes, 2);
    QCOMPARE(di<ServiceTerminals>().getSettingsPin(), u"7301"_s);
    // The truncated one is not JSON: only its size and hash are shown.
    QCOMPARE(rabbitLines(display, u"[D]"_s, u"onMessage"_s, u"Received {"_s).size(), 6);
    QCOMPARE(rabbitLines(display, u"[D]"_s, u"onMessage"_s, u"Received 56 bytes, not JSON, sha256 "_s).size(), 1);
    QCOMPARE(rabbitLines(display, u"[T]"_s, u"onMessage"_s, u"Ignore message - mismatch terminalId or key"_s).size(),
             1);
    QCOMPARE(rabbitLines(display, u"[I]"_s, u"onMessage"_s,
                         u"Ignore message from other terminal. messageTerminalId[another-terminal] "
                         u"payloadTerminalId[%1]"_s.arg(ListenerDisplay::kPairedTerminal))
                 .size(),
             1);
    QCOMPARE(rabbitLines(display, u"[I]"_s, u"onMessage"_s,
                         u"Ignore old message. prevCreatedAt[2024-05-01T10:00:00.000Z] "
                         u"newCreatedAt[2024-05-01T09:00:00.000Z]"_s)
                 .size(),
             1);
    QCOMPARE(rabbitLines(display, u"[E]"_s, u"onMessage"_s, u"Failed decode payload ["_s).size(), 1);
    QVERIFY(rabbit.isListening());
    verifyNoSecrets(display);
}

void TestServiceRabbit::createdAtAheadOfTheClockBlocksNothing_data()
{
    QTest::addColumn<QString>("ahead");
    QTest::newRow("a POS clock two minutes fast")
        << QDateTime::currentDateTimeUtc().addSecs(120).toString(Qt::ISODateWithMs);
    // If the listener remembered this time as it stands, each later update would look old until
    // that year.
    QTest::newRow("year 9999") << u"9999-12-31T23:59:59Z"_s;
}

// The listener may apply a context dated in the future but must not remember that date. What it
// keeps is at most the current time, so the terminal's next update is not taken for an old one.
void TestServiceRabbit::createdAtAheadOfTheClockBlocksNothing()
{
    QFETCH(QString, ahead);
    if (!m_haveNode)
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    ListenerDisplay display(env);
    ServiceRabbit &rabbit = di<ServiceRabbit>();
    QCOMPARE(taskFailure(rabbit.startListen(ownAccount())), std::nullopt);
    const QString exchange = ListenerDisplay::exchange();
    RabbitPublisher publisher(*RabbitNode::port());
    const auto send = [&](const QString &greeting, const QString &createdAt) {
        return publisher.publish(exchange, exchange, ListenerDisplay::task(greeting, createdAt))
               == RabbitPublisher::Result::Routed;
    };
    // The milliseconds matter. With a remembered time of 10:00:00.300, an update made at
    // 10:00:00.450 but written as 10:00:00 would count as older and be dropped.
    const auto utc = [](qint64 secs) { return QDateTime::currentDateTimeUtc().addSecs(secs).toString(Qt::ISODateWithMs); };

    QVERIFY(send(u"ahead"_s, ahead));
    QTRY_COMPARE(ListenerDisplay::shownGreeting(), u"ahead"_s);
    // An optional without a value would also compare as not later. That a time was remembered at
    // all is shown by the hour-old message below being dropped.
    QVERIFY(rabbit.lastCreatedAt() <= QDateTime::currentDateTimeUtc());
    // Older than the one applied, by our clock: still dropped.
    QVERIFY(send(u"an hour old"_s, utc(-3600)));
    // The next update from the terminal is applied at once.
    QVERIFY(send(u"now"_s, utc(0)));
    QTRY_COMPARE(ListenerDisplay::shownGreeting(), u"now"_s);
    QVERIFY(send(u"a second later"_s, utc(1)));
    QTRY_COMPARE(ListenerDisplay::shownGreeting(), u"a second later"_s);
    QCOMPARE(display.changes, 3);
    QCOMPARE(rabbitLines(display, u"[I]"_s, u"onMessage"_s, u"Ignore old message."_s).size(), 1);
}

// A refused connection ends startListen with an error but leaves the connection object in place
// with a retry pending. stopListen is what ends the retries here, and afterwards amqp() is null.
void TestServiceRabbit::deadBrokerFailsStartListenAndKeepsTrying()
{
    TestEnv env;
    ListenerDisplay display(env);
    ServiceRabbit &rabbit = di<ServiceRabbit>();
    RabbitMQConfig config = ownAccount();
    config.port = QString::number(deadPort());
    LoopStallProbe probe;
    probe.start();

    const std::optional<QString> failure = taskFailure(rabbit.startListen(config));
    probe.stop();
    QVERIFY(failure);
    QVERIFY2(failure->startsWith(u"ConnectionFailedException: "_s), qPrintable(*failure));
    QVERIFY(!rabbit.isListening());
    QCOMPARE(rabbitLines(display, u"[E]"_s, u"onError"_s, u"An error occurred: ConnectionFailedException"_s).size(), 1);
    QCOMPARE(rabbitLines(display, u"[I]"_s, u"onDisconnected"_s, u"Disconnected from AMQP server. client: "_s).size(),
             1);

    // It goes on trying in the background until told to stop.
    QVERIFY(rabbit.amqp()->isReconnectPending());
    QCOMPARE(taskFailure(rabbit.stopListen()), std::nullopt);
    QCOMPARE(rabbit.amqp(), nullptr);
    verifyNoSecrets(display);
    // Last: on a machine too busy to judge, this skips.
    GD_VERIFY_LOOP_NOT_STALLED(probe, kMaxStallMs);
}

void TestServiceRabbit::silentBrokerNeverStallsTheLoop()
{
    TestEnv env;
    ListenerDisplay display(env);
    ServiceRabbit &rabbit = di<ServiceRabbit>();
    SilentServer silent;
    RabbitMQConfig config = ownAccount();
    config.port = QString::number(silent.port());
    LoopStallProbe probe;
    probe.start();

    // Stopped while the broker keeps the handshake waiting.
    QTimer::singleShot(1500, this, [&rabbit] { runDetached(rabbit.stopListen()); });
    const std::optional<QString> failure = taskFailure(rabbit.startListen(config));
    probe.stop();
    // A stop during the handshake finishes the pending startListen with this text rather than
    // leaving it waiting. If the task had succeeded, the empty optional would fail the comparison.
    QCOMPARE(failure, u"Disconnected from AMQP server."_s);
    QCOMPARE(silent.acceptedCount(), 1);
    QVERIFY(!rabbit.isListening());
    // Last: on a machine too busy to judge, this skips.
    GD_VERIFY_LOOP_NOT_STALLED(probe, kMaxStallMs);
}

void TestServiceRabbit::refusedLoginFailsStartListen()
{
    if (!m_haveNode)
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    ListenerDisplay display(env);
    RabbitMQConfig config = ownAccount();
    // The wrong password contains the right one. A log that shows the wrong one therefore fails
    // both checks below, and one that shows just the right part is still caught by
    // verifyNoSecrets.
    config.password = u"Wrong-"_s + config.password;
    const std::optional<QString> failure = taskFailure(di<ServiceRabbit>().startListen(config));
    QVERIFY(failure);
    QVERIFY2(failure->contains(u"ACCESS_REFUSED"_s), qPrintable(*failure));
    QVERIFY(!display.messagesText().contains(config.password));
    verifyNoSecrets(display);
}

void TestServiceRabbit::reconnectsAfterTheBrokerDropsTheConnection()
{
    if (!m_haveNode)
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    ListenerDisplay display(env);
    ServiceRabbit &rabbit = di<ServiceRabbit>();
    QList<bool> listeningWhenReconnected;
    // Records the listening state at the moment of each call, so the test can tell that the
    // callback runs once the consumer is back and not merely once the connection is open.
    rabbit.setOnReconnected([&] { listeningWhenReconnected << rabbit.isListening(); });
    QCOMPARE(taskFailure(rabbit.startListen(ownAccount())), std::nullopt);
    // The first connection is not a reconnection and must not call back.
    QVERIFY(listeningWhenReconnected.isEmpty());

    // rabbitmqctl may take long enough on a busy machine to close the
    // reconnected connection too: count per drop rather than expect one.
    QVERIFY(RabbitNode::closeAllConnections());
    QTRY_VERIFY_WITH_TIMEOUT(!listeningWhenReconnected.isEmpty() && rabbit.isListening(), 15000);
    // A second close, if there was one, surfaces within this.
    QTest::qWait(1000);
    QTRY_VERIFY_WITH_TIMEOUT(rabbit.isListening(), 15000);
    // The error lines give the number of drops the listener saw. With two drops there must be two
    // disconnect lines, two callbacks that each saw true, and three consumers: the first one and
    // one per drop.
    const qsizetype drops =
        rabbitLines(display, u"[E]"_s, u"onError"_s, u"An error occurred: ConnectionException"_s).size();
    QVERIFY(drops >= 1);
    // One disconnect, one reconnect and one consumer per drop: no duplicate retries.
    QCOMPARE(rabbitLines(display, u"[I]"_s, u"onDisconnected"_s, u"Disconnected from AMQP server."_s).size(), drops);
    QTRY_COMPARE(listeningWhenReconnected, QList<bool>(drops, true));
    QCOMPARE(rabbitLines(display, u"[I]"_s, u"onConnected"_s, u"onConsumer Channel "_s).size(), drops + 1);

    // Created after the drops, since closeAllConnections would have closed this connection as
    // well.
    RabbitPublisher publisher(*RabbitNode::port());
    const QString exchange = ListenerDisplay::exchange();
    QCOMPARE(publisher.publish(exchange, exchange, ListenerDisplay::task(u"after the outage"_s)),
             RabbitPublisher::Result::Routed);
    QTRY_COMPARE(ListenerDisplay::shownGreeting(), u"after the outage"_s);
    verifyNoSecrets(display);
}

// Reconnecting takes two steps, opening the connection and declaring the topology. Here the first
// succeeds and the second fails, and the listener has to start over instead of staying connected
// without a consumer.
void TestServiceRabbit::topologyFailureOnReconnectLeadsToAnotherReconnect()
{
    if (!m_haveNode)
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    ListenerDisplay display(env);
    ServiceRabbit &rabbit = di<ServiceRabbit>();
    int reconnected = 0;
    rabbit.setOnReconnected([&] { ++reconnected; });
    QCOMPARE(taskFailure(rabbit.startListen(ownAccount())), std::nullopt);

    // While the display is away, someone takes its exchange name with other
    // properties: declaring it is refused.
    QVERIFY(RabbitNode::closeAllConnections());
    RabbitPublisher squatter(*RabbitNode::port());
    const QString exchange = ListenerDisplay::exchange();
    // The old exchange has to disappear before this can succeed, since declaring an existing name
    // with other properties is refused. Hence the retries, which race with the listener's own
    // reconnect.
    QTRY_VERIFY(squatter.declareExchange(exchange, false, false));
    QTRY_VERIFY_WITH_TIMEOUT(!rabbitLines(display, u"[E]"_s, u"onConnected"_s, u"PRECONDITION_FAILED"_s).isEmpty(),
                             15000);
    QVERIFY(!rabbit.isListening());
    QCOMPARE(reconnected, 0);

    // The next attempt is already on its way and succeeds once the name is free.
    QVERIFY(squatter.deleteExchange(exchange));
    QTRY_COMPARE_WITH_TIMEOUT(reconnected, 1, 15000);
    QVERIFY(rabbit.isListening());
    QVERIFY(rabbitLines(display, u"[E]"_s, u"onError"_s, u"An error occurred: ChannelException"_s).size() >= 1);
}

void TestServiceRabbit::newStartListenDropsTheOldConnection()
{
    if (!m_haveNode)
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    ListenerDisplay display(env);
    ServiceRabbit &rabbit = di<ServiceRabbit>();

    // The first listener is replaced while it waits to declare its topology:
    // its wait must come to nothing.
    QCoro::Task<void> first = rabbit.startListen(ownAccount());
    // Open but not yet past the topology delay is the state in which the replacement has to
    // happen. The pointer is tested first because amqp() can be null.
    QTRY_VERIFY(rabbit.amqp() && rabbit.amqp()->isOpen());
    QCOMPARE(taskFailure(rabbit.startListen(ownAccount())), std::nullopt);
    QCOMPARE(taskFailure(std::move(first)), u"Disconnected from AMQP server."_s);
    // Gives a wait left over from the first connection the full delay to fire, so that a second
    // declaration would show up in the counts below.
    QTest::qWait(static_cast<int>(ServiceRabbit::kTopologyDelay.count()));

    QCOMPARE(rabbitLines(display, u"[I]"_s, u"onConnected"_s, u"onExchange Channel "_s).size(), 1);
    QCOMPARE(rabbitLines(display, u"[I]"_s, u"onConnected"_s, u"Connected to AMQP server."_s).size(), 1);
    QVERIFY(rabbit.isListening());
}

void TestServiceRabbit::replacedConnectionFailingItsTopologyLeavesTheNewOneAlone()
{
    if (!m_haveNode)
        QSKIP(RabbitNode::missingMessage());
    TestEnv env;
    ListenerDisplay display(env);
    ServiceRabbit &rabbit = di<ServiceRabbit>();

    // The first listener's broker hangs once the connection is open: its
    // exchange declaration waits for an answer that never comes.
    FreezableProxy proxy(quint16(*RabbitNode::port()));
    RabbitMQConfig hanging = ownAccount();
    hanging.port = QString::number(proxy.port());
    QCoro::Task<void> first = rabbit.startListen(hanging);
    QTRY_VERIFY_WITH_TIMEOUT(rabbit.amqp() && rabbit.amqp()->isOpen(), 10000);
    // Frozen after the handshake and before the topology delay is over: earlier, the connection
    // would not open; later, the exchange might already be declared.
    proxy.freeze();
    // This line is logged before the exchange is declared, so seeing it with the proxy frozen
    // means that the first listener has passed its delay and is stuck in that step.
    QTRY_COMPARE_WITH_TIMEOUT(
        rabbitLines(display, u"[I]"_s, u"onConnected"_s, u"Connected to AMQP server."_s).size(), 1, 10000);

    // Replaced while declaring: the step it was in fails when its
    // connection closes, and that must not fail the new listener.
    QCOMPARE(taskFailure(rabbit.startListen(ownAccount())), std::nullopt);
    QCOMPARE(taskFailure(std::move(first)), u"Disconnected from AMQP server."_s);
    QVERIFY(rabbit.isListening());
    // This one belongs to the second listener; the first got no answer to its declaration.
    QCOMPARE(rabbitLines(display, u"[I]"_s, u"onConnected"_s, u"onConsumer Channel "_s).size(), 1);

    // It receives what the terminal publishes.
    RabbitPublisher publisher(*RabbitNode::port());
    const QString exchange = ListenerDisplay::exchange();
    QCOMPARE(publisher.publish(exchange, exchange, ListenerDisplay::task(u"on the new link"_s)),
             RabbitPublisher::Result::Routed);
    QTRY_COMPARE(ListenerDisplay::shownGreeting(), u"on the new link"_s);
}

QTEST_GUILESS_MAIN(TestServiceRabbit)
#include "test_service_rabbit.moc"
