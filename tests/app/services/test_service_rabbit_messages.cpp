// The broker message envelope and the rules that decide what a message does
// to the display, fed straight to the listener without a broker.

#include "app/models/rabbit_message.h"
#include "app/services/service_app_context.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/rabbit_node.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"
#include "views/debug/screen_logs.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString kOtherTerminal = u"99999999-0000-4000-8000-000000000000"_s;

QJsonObject fixtureObject(const QString &name)
{
    return QJsonDocument::fromJson(readFixture(u"link/"_s + name)).object();
}

QStringList messageLines(const ListenerDisplay &display, const QString &level, const QString &text)
{
    return display.linesWith(level, u"ServiceRabbit.onMessage"_s, text);
}

// onMessage does its work before it returns, so what a message changed and logged can be checked
// on the next line, without the polling that a real broker needs.
void receive(const QByteArray &body)
{
    di<ServiceRabbit>().onMessage(body);
}

// Without a time the task carries no created_at, which the listener applies and which clears the
// time it remembers.
QByteArray task(const QString &greeting, const std::optional<QString> &createdAt = std::nullopt)
{
    return ListenerDisplay::task(greeting, createdAt);
}

} // namespace

// The first group checks how bodies and settings are read. The second feeds bodies to the listener
// and compares the traces they leave: the number of applied changes, the greeting on show, the
// settings PIN and the log lines.
class TestServiceRabbitMessages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void envelope_data();
    void envelope();
    void createTaskReadsAbsentAndNullAsDefaults();
    void createdAtWrittenBackOnlyWhenPresent_data();
    void createdAtWrittenBackOnlyWhenPresent();
    void connectionSettings_data();
    void connectionSettings();
    void connectionNameIsRandomPerClient();

    void filters_data();
    void filters();
    void unpairedDisplayIgnoresContexts();
    void olderContextIsIgnored();
    void updateConfigChangesPinAtOnce();
    void malformedBodyIsReportedAndNextOneApplies_data();
    void malformedBodyIsReportedAndNextOneApplies();
    void subscriberFailureIsReportedNotThrown();
    void guestDataNeverReachesTheLog_data();
    void guestDataNeverReachesTheLog();
};

void TestServiceRabbitMessages::envelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("configUpdate");
    QTest::addColumn<bool>("gsUpdateContext");
    QTest::addColumn<QString>("terminalId");
    QTest::addColumn<QString>("key");

    QTest::newRow("update_config") << RabbitBodies::updateConfig(u"disp-1"_s, u"1234"_s) << true << false << u"disp-1"_s
                                   << u"guest-screen-app"_s;
    QTest::newRow("create_task gs_update_context")
        << RabbitBodies::contextTask(u"disp-2"_s, RabbitBodies::context(ListenerDisplay::kPairedTerminal, u"hi"_s),
                                     u"2024-05-01T10:00:00Z"_s, u"some-key"_s)
        << false << true << u"disp-2"_s << u"some-key"_s;
    // The envelope is still a task, so its terminal and key are read, but the inner method decides
    // whether it updates the context.
    QTest::newRow("create_task of another method")
        << RabbitBodies::contextTask(u"disp-3"_s, RabbitBodies::context(ListenerDisplay::kPairedTerminal, u"hi"_s),
                                     std::nullopt, u"guest-screen-app"_s, u"gs_ping"_s)
        << false << false << u"disp-3"_s << u"guest-screen-app"_s;
    // An unknown method has neither a terminal nor a key, although its data holds both here. In
    // filters() such a message therefore fails the check on terminal and key.
    QTest::newRow("unknown method keeps its data")
        << QByteArray("{\"method\":\"hello\",\"data\":{\"terminal_id\":\"disp-4\",\"key\":\"k\"}}") << false << false
        << QString() << QString();
}

void TestServiceRabbitMessages::envelope()
{
    QFETCH(QByteArray, body);
    const RabbitMessage message = RabbitMessage::fromBody(body);
    QTEST(message.isConfigUpdate(), "configUpdate");
    QTEST(message.isGsUpdateContext(), "gsUpdateContext");
    QTEST(message.terminalId(), "terminalId");
    QTEST(message.key(), "key");
    // What is written back reads as the same message.
    QCOMPARE(RabbitMessage::fromJson(message.toJson()), message);
}

// Three fields are null and three are left out: component_key, method and created_at. Both ways
// must read alike. The payload is the exception and has to be an object, as the malformed bodies
// further down show.
void TestServiceRabbitMessages::createTaskReadsAbsentAndNullAsDefaults()
{
    const QByteArray body = "{\"method\":\"create_task\",\"data\":{\"id\":null,\"terminal_id\":null,"
                            "\"relative_expiration\":null,\"payload\":{}}}";
    const RabbitMessage message = RabbitMessage::fromBody(body);
    const CreateTaskData *task = message.createTask();
    QVERIFY(task);
    QCOMPARE(task->id, QString());
    QCOMPARE(task->terminalId, QString());
    QCOMPARE(task->componentKey, QString());
    QCOMPARE(task->relativeExpiration, 0);
    QCOMPARE(task->method, QString());
    QCOMPARE(task->createdAt, std::nullopt);
    QCOMPARE(task->payload, AppContext::fromJson(QJsonObject()));
}

void TestServiceRabbitMessages::createdAtWrittenBackOnlyWhenPresent_data()
{
    // Undefined stands for a key that is left out, and -1 for no time at all. The real times in
    // these rows are after 1970, so their values are positive.
    QTest::addColumn<QJsonValue>("createdAt");
    QTest::addColumn<QJsonValue>("written");
    QTest::addColumn<qint64>("msecsSinceEpoch");

    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonValue::Undefined) << qint64(-1);
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QJsonValue(QJsonValue::Undefined) << qint64(-1);
    QTest::newRow("UTC") << QJsonValue(u"2024-05-01T10:00:00.250Z"_s) << QJsonValue(u"2024-05-01T10:00:00.250Z"_s)
                         << qint64(1714557600250);
    // 13:00 at +03:00 is 10:00 UTC, so the instant equals that of the row above. The offset is
    // kept on writing, while .250400 is cut to the milliseconds .250.
    QTest::newRow("offset, microseconds") << QJsonValue(u"2024-05-01T13:00:00.250400+03:00"_s)
                                          << QJsonValue(u"2024-05-01T13:00:00.250+03:00"_s) << qint64(1714557600250);
    QTest::newRow("space instead of T") << QJsonValue(u"2024-05-01 10:00:00Z"_s)
                                        << QJsonValue(u"2024-05-01T10:00:00.000Z"_s) << qint64(1714557600000);
}

void TestServiceRabbitMessages::createdAtWrittenBackOnlyWhenPresent()
{
    QFETCH(QJsonValue, createdAt);
    QFETCH(QJsonValue, written);
    QFETCH(qint64, msecsSinceEpoch);

    QJsonObject data{{u"payload"_s, QJsonObject()}};
    if (!createdAt.isUndefined())
        data.insert(u"created_at"_s, createdAt);
    const CreateTaskData task = CreateTaskData::fromJson(data);
    QCOMPARE(task.createdAt.has_value(), msecsSinceEpoch >= 0);
    if (task.createdAt)
        QCOMPARE(task.createdAt->toMSecsSinceEpoch(), msecsSinceEpoch);
    const QJsonObject out = task.toJson();
    // value() returns Undefined for a key that is not there. contains() makes the rule explicit
    // that an absent time is left out, not written as null.
    QCOMPARE(out.contains(u"created_at"_s), !written.isUndefined());
    QCOMPARE(out.value(u"created_at"_s), written);
}

void TestServiceRabbitMessages::connectionSettings_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("expected");

    QTest::newRow("decimal") << u"5673"_s << 5673;
    QTest::newRow("not a number") << u"abc"_s << 5672;
    QTest::newRow("empty") << QString() << 5672;
    // 0x1629 is 5673. A parser that detects the base would accept it, so the fallback to 5672
    // shows that it has to be a decimal number.
    QTest::newRow("hexadecimal") << u"0x1629"_s << 5672;
    // Ports end at 65535. Cutting 70000 down to 16 bits would give 4464 instead of the fallback.
    QTest::newRow("out of range") << u"70000"_s << 5672;
}

void TestServiceRabbitMessages::connectionSettings()
{
    QFETCH(QString, port);
    TestEnv env;
    RabbitMQConfig config =
        RabbitMQConfig::fromJson(fixtureObject(u"connect_response.json"_s).value(u"rabbit_mq_config"_s).toObject());
    config.port = port;
    const AmqpSettings s = ServiceRabbit::connectionSettings(config);
    QTEST(s.port, "expected");
    QCOMPARE(s.host, u"mq.example.test"_s);
    QCOMPARE(s.vhost, u"/pos"_s);
    QCOMPARE(s.user, u"gs-display"_s);
    QCOMPARE(s.password, config.password);
    // In AMQP tuning, 0 means that this side sets no limit on channels, and the 4096 bytes below
    // are the smallest frame limit the protocol allows.
    QCOMPARE(s.channelMax, 0);
    QCOMPARE(s.frameMax, 4096);
    QCOMPARE(s.heartbeatSeconds, 5);
    QCOMPARE(s.maxConnectionAttempts, 5);
    QCOMPARE(s.connectionAttemptWait, std::chrono::milliseconds(1500));
}

void TestServiceRabbitMessages::connectionNameIsRandomPerClient()
{
    TestEnv env;
    const QRegularExpression shape(u"^[A-Za-z0-9]{8}_guest-screen-app$"_s);
    QSet<QString> names;
    QSet<QChar> seen;
    for (int i = 0; i < 200; ++i) {
        AmqpService client(ServiceRabbit::connectionSettings(RabbitNode::config()));
        const QString name = client.settings().connectionName;
        QVERIFY2(shape.match(name).hasMatch(), qPrintable(name));
        names.insert(name);
        for (QChar c : name.left(8))
            seen.insert(c);
    }
    // Two of 200 names with eight characters out of 62 coincide with a chance of about one in ten
    // billion, so a repeat points to the generator and not to bad luck.
    QCOMPARE(names.size(), 200);
    // 1600 draws from 62 characters: every one of them turns up.
    QCOMPARE(seen.size(), 62);
}

// Rows name a kind, not a body, because the bodies contain the display's own id, which is known
// once its services run; filters() looks the body up by that name. An empty line means that the
// message must pass or be dropped without an ignore entry.
void TestServiceRabbitMessages::filters_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("line");

    const QString mismatch = u"Ignore message - mismatch terminalId or key"_s;
    QTest::newRow("own display, paired terminal") << u"ok"_s << true << QString() << QString();
    QTest::newRow("another display") << u"otherDisplay"_s << false << u"[T]"_s << mismatch;
    QTest::newRow("another component") << u"otherKey"_s << false << u"[T]"_s << mismatch;
    QTest::newRow("config for another display") << u"configOtherDisplay"_s << false << u"[T]"_s << mismatch;
    QTest::newRow("config for another component") << u"configOtherKey"_s << false << u"[T]"_s << mismatch;
    QTest::newRow("unknown method") << u"unknownMethod"_s << false << u"[T]"_s << mismatch;
    QTest::newRow("another terminal's context")
        << u"otherTerminal"_s << false << u"[I]"_s
        << u"Ignore message from other terminal. messageTerminalId[%1] payloadTerminalId[%2]"_s.arg(
               kOtherTerminal, ListenerDisplay::kPairedTerminal);
    // A payload without a terminalId counts as foreign and is printed as null; it is not taken as
    // a match for every terminal.
    QTest::newRow("context without a terminal")
        << u"noTerminal"_s << false << u"[I]"_s
        << u"Ignore message from other terminal. messageTerminalId[null] payloadTerminalId[%1]"_s.arg(
               ListenerDisplay::kPairedTerminal);
    // Addressed to this display and component, so it passes the first check. As it is no context
    // update, it is then dropped without an ignore line.
    QTest::newRow("another task method") << u"otherTaskMethod"_s << false << QString() << QString();
}

void TestServiceRabbitMessages::filters()
{
    QFETCH(QString, kind);
    QFETCH(bool, applied);
    QFETCH(QString, level);
    QFETCH(QString, line);

    TestEnv env;
    ListenerDisplay display(env);
    const QString own = ListenerDisplay::ownId();
    const QJsonObject context = RabbitBodies::context(ListenerDisplay::kPairedTerminal, u"fresh"_s);
    QJsonObject noTerminal = context;
    noTerminal.remove(u"terminalId"_s);
    const QHash<QString, QByteArray> bodies{
        {u"ok"_s, RabbitBodies::contextTask(own, context)},
        {u"otherDisplay"_s, RabbitBodies::contextTask(kOtherTerminal, context)},
        {u"otherKey"_s, RabbitBodies::contextTask(own, context, std::nullopt, u"kitchen-screen-app"_s)},
        {u"configOtherDisplay"_s, RabbitBodies::updateConfig(kOtherTerminal, u"9090"_s)},
        {u"configOtherKey"_s, RabbitBodies::updateConfig(own, u"9090"_s, 15, u"kitchen-screen-app"_s)},
        {u"unknownMethod"_s,
         QJsonDocument(QJsonObject{{u"method"_s, u"ping"_s}, {u"data"_s, QJsonObject{{u"terminal_id"_s, own}}}})
             .toJson()},
        {u"otherTerminal"_s, RabbitBodies::contextTask(own, RabbitBodies::context(kOtherTerminal, u"fresh"_s))},
        {u"noTerminal"_s, RabbitBodies::contextTask(own, noTerminal)},
        {u"otherTaskMethod"_s,
         RabbitBodies::contextTask(own, context, std::nullopt, u"guest-screen-app"_s, u"gs_other"_s)},
    };
    QVERIFY(bodies.contains(kind));

    receive(bodies.value(kind));

    // A message that is dropped leaves this line too, so the log shows what arrived and not just
    // what was applied.
    QCOMPARE(messageLines(display, u"[D]"_s, u"Received {"_s).size(), 1);
    QCOMPARE(display.changes, applied ? 1 : 0);
    QCOMPARE(ListenerDisplay::shownGreeting(), applied ? u"fresh"_s : QString());
    // The two config kinds carry another PIN, which must not be taken over from a message meant
    // for another display or component.
    QCOMPARE(di<ServiceTerminals>().getSettingsPin(), ListenerDisplay::kFixturePin);
    if (!line.isEmpty())
        QVERIFY2(messageLines(display, level, line).size() == 1, qPrintable(env.logText()));
    QVERIFY(env.logLines().filter(u" [E] "_s).isEmpty());
    if (line.isEmpty())
        QVERIFY(env.logLines().filter(u"Ignore"_s).isEmpty());
}

void TestServiceRabbitMessages::unpairedDisplayIgnoresContexts()
{
    TestEnv env;
    ListenerDisplay display(env);
    // Clearing the payloads takes away the pairing, after which the listener has no terminal to
    // compare with. It must then refuse the context, not accept the first one that comes.
    di<ServicePayloads>().clear();
    env.clearLog();
    receive(task(u"fresh"_s));
    QCOMPARE(display.changes, 0);
    QCOMPARE(messageLines(display, u"[I]"_s,
                          u"Ignore message from other terminal. messageTerminalId[%1] "
                          u"payloadTerminalId[null]"_s.arg(ListenerDisplay::kPairedTerminal))
                 .size(),
             1);
}

void TestServiceRabbitMessages::olderContextIsIgnored()
{
    TestEnv env;
    ListenerDisplay display(env);
    const auto shown = [] { return ListenerDisplay::shownGreeting(); };

    receive(task(u"t10"_s, u"2024-05-01T10:00:00.000Z"_s));
    QCOMPARE(shown(), u"t10"_s);

    // Earlier than the last one applied: dropped, whatever the clock zone.
    receive(task(u"t09"_s, u"2024-05-01T12:59:59.999+03:00"_s));
    // 12:59:59.999 at +03:00 is 09:59:59.999 UTC, one millisecond before t10. Comparing the texts
    // or the local hours would take it for the newer one.
    QCOMPARE(shown(), u"t10"_s);
    QCOMPARE(messageLines(display, u"[I]"_s,
                          u"Ignore old message. prevCreatedAt[2024-05-01T10:00:00.000Z] "
                          u"newCreatedAt[2024-05-01T12:59:59.999+03:00]"_s)
                 .size(),
             1);

    // The same time is applied.
    receive(task(u"t10 again"_s, u"2024-05-01T10:00:00.000Z"_s));
    // A context is dropped when it is strictly older, so two updates made in the same millisecond
    // are both applied.
    QCOMPARE(shown(), u"t10 again"_s);

    // Without a time: applied, and the remembered time is forgotten...
    receive(task(u"untimed"_s));
    QCOMPARE(shown(), u"untimed"_s);
    // A time kept from t10 would make the listener drop t08 below, although the context on show
    // has no time to compare with.
    QCOMPARE(di<ServiceRabbit>().lastCreatedAt(), std::nullopt);

    // ...so an older time than before is applied again.
    receive(task(u"t08"_s, u"2024-05-01T08:00:00Z"_s));
    QCOMPARE(shown(), u"t08"_s);
    QCOMPARE(display.changes, 4);
    QCOMPARE(messageLines(display, u"[I]"_s, u"Ignore old message"_s).size(), 1);
}

void TestServiceRabbitMessages::updateConfigChangesPinAtOnce()
{
    TestEnv env;
    ListenerDisplay display(env);
    // The starting value has to be known, or the check after the message could pass without any
    // change.
    QCOMPARE(di<ServiceTerminals>().getSettingsPin(), ListenerDisplay::kFixturePin);

    receive(RabbitBodies::updateConfig(ListenerDisplay::ownId(), u"8086"_s, 25));

    QCOMPARE(di<ServiceTerminals>().getSettingsPin(), u"8086"_s);
    QCOMPARE(di<ServiceTerminals>().configData()->sessionTimeoutMinutes, 25);
    // A configuration update is not a context change, so it does not count as one here.
    QCOMPARE(display.changes, 0);
    const QString log = display.messagesText();
    QVERIFY2(!log.contains(u"8086"_s), qPrintable(log));
    QVERIFY2(messageLines(display, u"[D]"_s, u"Received "_s).size() == 1, qPrintable(log));
}

void TestServiceRabbitMessages::malformedBodyIsReportedAndNextOneApplies_data()
{
    QTest::addColumn<QByteArray>("body");
    // The reason is matched as a part of the error line. For a bad field it starts with the path
    // to it: data.data.session_timeout_minutes is the time-out inside the config object of the
    // message data.
    QTest::addColumn<QString>("reason");

    QTest::newRow("not JSON") << QByteArray("settings_pin=5150 <html>") << u"malformed JSON"_s;
    QTest::newRow("truncated JSON") << QByteArray("{\"method\":\"update_config\",\"data\":{\"settings_pin\":\"5150\"")
                                    << u"malformed JSON"_s;
    QTest::newRow("array at the top") << QByteArray("[1,2]") << u"expected an object"_s;
    QTest::newRow("no data") << QByteArray("{\"method\":\"create_task\"}") << u"data: expected an object"_s;
    QTest::newRow("data not an object") << QByteArray("{\"method\":\"create_task\",\"data\":\"x\"}")
                                        << u"data: expected an object"_s;
    QTest::newRow("no method") << QByteArray("{\"data\":{}}") << u"method: expected a text"_s;
    QTest::newRow("task without payload")
        << QByteArray("{\"method\":\"create_task\",\"data\":{\"method\":\"gs_update_context\"}}")
        << u"data.payload: expected an object"_s;
    QTest::newRow("created_at not a date")
        << QByteArray("{\"method\":\"create_task\",\"data\":{\"payload\":{},\"created_at\":\"yesterday\"}}")
        << u"data.created_at: expected an ISO 8601 date-time"_s;
    // Here the PIN is one level too high. The message is refused, but its arrival is logged all
    // the same, so hiding the PIN cannot depend on its place in a valid message.
    QTest::newRow("config without data, with a PIN beside it")
        << QByteArray("{\"method\":\"update_config\",\"data\":{\"terminal_id\":\"x\",\"key\":\"k\","
                      "\"settings_pin\":\"5150\"}}")
        << u"data.data: expected an object"_s;
    QTest::newRow("time-out of the wrong type")
        << QByteArray("{\"method\":\"update_config\",\"data\":{\"terminal_id\":\"x\",\"key\":\"k\","
                      "\"data\":{\"session_timeout_minutes\":\"soon\"}}}")
        << u"data.data.session_timeout_minutes: expected an integer"_s;
}

// Each body must be reported once and leave the listener able to take the next message. An
// exception that escaped onMessage would pass through receive and fail the test.
void TestServiceRabbitMessages::malformedBodyIsReportedAndNextOneApplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    TestEnv env;
    ListenerDisplay display(env);

    receive(body);

    const QStringList failed = messageLines(display, u"[E]"_s, u"Failed decode payload ["_s);
    QVERIFY2(failed.size() == 1, qPrintable(env.logText()));
    QVERIFY2(failed.first().contains(reason), qPrintable(failed.first()));
    // The report went to the crash reporter (which, without an address,
    // logs it).
    QVERIFY2(env.logText().contains(u"not sent to the crash reporter"_s), qPrintable(env.logText()));
    QCOMPARE(display.changes, 0);

    receive(task(u"next"_s));
    QCOMPARE(ListenerDisplay::shownGreeting(), u"next"_s);
    QCOMPARE(display.changes, 1);

    const QString log = display.messagesText();
    // The PIN on its own, not four digits inside the random terminal id.
    static const QRegularExpression pin(u"(?<![0-9a-fA-F-])5150(?![0-9a-fA-F-])"_s);
    // The pattern finds 5150 in "pin=5150 " but not in "a5150f-", where hex digits adjoin it.
    QVERIFY2(!log.contains(pin), qPrintable(log));
}

void TestServiceRabbitMessages::subscriberFailureIsReportedNotThrown()
{
    TestEnv env;
    ListenerDisplay display(env);
    // The subscriber throws while the context change is being announced, and the exception must
    // not leave onMessage: otherwise the test would end at receive below.
    auto failing = di<ToolsEventBus>().subscribe<EventAppContextChanged>(
        [](const EventAppContextChanged &) { throw std::runtime_error("view failed to rebuild"); });

    receive(task(u"first"_s));
    QVERIFY(messageLines(display, u"[E]"_s, u"view failed to rebuild"_s).size() == 1);

    // Has to come before the second message, which the throwing subscriber would otherwise turn
    // into an error again.
    failing->unsubscribe();
    receive(task(u"second"_s));
    QCOMPARE(ListenerDisplay::shownGreeting(), u"second"_s);
}

// The guest's name, phone and card number, in every form a terminal has sent
// them, never reach a log line (the logs screen and its export read the same
// lines) or the crash reporter (which, without an address, logs its report).
void TestServiceRabbitMessages::guestDataNeverReachesTheLog_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("applied");
    // The display's own id is known once its services run.
    const QByteArray own = "{own}";
    const QByteArray paired = ListenerDisplay::kPairedTerminal.toUtf8();
    // The extra piece lands in the payload beside the order, after the brace that closes the
    // order; the last three braces close payload, data and envelope. It therefore has to start
    // with a comma.
    const auto envelope = [&](const QByteArray &client, const QByteArray &extra = {}) -> QByteArray {
        return R"({"method":"create_task","data":{"terminal_id":")" + own +
               R"(","component_key":"guest-screen-app","method":"gs_update_context","payload":{"terminalId":")" +
               paired + R"(","orderOpened":true,"order":{"id":"o-1","client":)" + client + "}" + extra + "}}}";
    };
    // The phone and card are pasted in as raw JSON, so the caller decides their type: with quotes
    // they are texts, without them numbers, and a list or an object works as well.
    const auto client = [](const QByteArray &phone, const QByteArray &card) -> QByteArray {
        return R"({"name":"Анастасия","surname":"Воронцова","phoneNumber":)" + phone + R"(,"cardNumber":)" + card +
               "}";
    };
    QTest::newRow("texts") << envelope(client(R"("+7 916 123-45-67")", R"("4276 3800 1234 5678")")) << true;
    // A number where the context expects a text fails to decode. That adds the error line and the
    // crash report to the places where the guest's data could show up.
    QTest::newRow("JSON numbers") << envelope(client("79161234567", "4276380012345678")) << false;
    QTest::newRow("in lists") << envelope(client("[79161234567]", R"(["4276380012345678"])")) << false;
    // The guest's data sits inside a free text, so hiding fields by their JSON names is not
    // enough. The proper phone and card are empty texts, which lets the message apply.
    QTest::newRow("a printed map in a text")
        << envelope(client(R"("")", R"("")"),
                    R"(,"comment":"Client{name: Анастасия, surname: Воронцова, phoneNumber: 79161234567, )"
                    R"(cardNumber: 4276380012345678}")")
        << true;
    QTest::newRow("a nested map") << envelope(client(R"({"mobile":79161234567})", R"({"pan":4276380012345678})"))
                                  << false;
    // left() counts bytes, and each Cyrillic letter takes two in UTF-8. The cut is made before
    // {own} is filled in, so changing the names or the envelope moves the place where the body
    // ends.
    QTest::newRow("a body cut short") << envelope(client("79161234567", "4276380012345678")).left(330) << false;
    QTest::newRow("not JSON") << QByteArray("client{name=Анастасия surname=Воронцова phoneNumber=79161234567 "
                                            "cardNumber=4276380012345678")
                              << false;
}

void TestServiceRabbitMessages::guestDataNeverReachesTheLog()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, applied);
    TestEnv env;
    ListenerDisplay display(env);

    receive(body.replace("{own}", ListenerDisplay::ownId().toUtf8()));

    QCOMPARE(display.changes, applied ? 1 : 0);
    QCOMPARE(messageLines(display, u"[D]"_s, u"Received "_s).size(), 1);
    QCOMPARE(messageLines(display, u"[E]"_s, u"Failed decode payload ["_s).size(), applied ? 0 : 1);
    if (!applied)
        QVERIFY2(env.logText().contains(u"not sent to the crash reporter"_s), qPrintable(env.logText()));
    // Without the terminal ids, random on every run, whose hex digits could
    // pass for a piece of a phone or a card.
    static const QRegularExpression uuid(u"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"_s);
    const QString log = display.messagesText().remove(uuid);
    // The logs screen lists the same lines and saves them as its export.
    const ScreenLogs screen(QStringList{});
    QStringList exportedLines;
    // Starting at section 2 drops the first two fields between spaces: "a b c d" becomes "c d".
    for (const QString &line : screen.allText().split(u'\n'))
        exportedLines << line.section(u' ', 2); // without the time, whose digits could pass for a phone's
    const QString exported = exportedLines.join(u'\n').remove(uuid);
    // An empty export would pass the checks that follow, so it has to be shown first that it holds
    // the received line.
    QVERIFY(exported.contains(u"Received "_s));
    // Short fragments catch both spellings: 1234567 is found in 79161234567 but not in +7 916
    // 123-45-67, where 916 is. 4276 and 3800 do the same for a card printed in groups of four.
    for (const QString &secret : {u"Анастасия"_s, u"Воронцова"_s, u"916"_s, u"1234567"_s, u"4276"_s, u"3800"_s}) {
        QVERIFY2(!log.contains(secret), qPrintable(secret + u" in:\n"_s + log));
        QVERIFY2(!exported.contains(secret), qPrintable(secret + u" in the logs screen"_s));
    }
}

// QTEST_MAIN creates the application object that fits the linked Qt modules, with GUI support
// where they have it; the last test builds a ScreenLogs view.
QTEST_MAIN(TestServiceRabbitMessages)
#include "test_service_rabbit_messages.moc"
