// The platform's records of the terminal link: token data, pairing payload,
// connect answer, connect body and tasks.

#include "app/models/auth_data.h"
#include "app/models/connect_data.h"
#include "app/models/connect_response.h"
#include "app/models/json_read.h"
#include "app/models/root_payload.h"
#include "app/models/task_data.h"
#include "support/fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Each call returns a new object, so a test may edit its copy freely. The kind strings must match
// those in parseAndWrite, which aborts on an unknown one.
QJsonObject fixture(const QString &kind)
{
    static const QHash<QString, QString> files = {
        {u"AuthData"_s, u"link/auth_data.json"_s},
        {u"RootPayload"_s, u"link/root_payload.json"_s},
        {u"ConnectResponse"_s, u"link/connect_response.json"_s},
        {u"TaskResponse"_s, u"link/task_response.json"_s},
    };
    // Built by the record's own factory instead of read from a file. A non-empty device name
    // yields two attributes, and the rows that break attributes[0] and attributes[1] need both.
    if (kind == u"ConnectData"_s)
        return ConnectData::forDevice(u"KIOSK-7"_s).toJson();
    if (kind == u"TaskData"_s)
        return TaskData::subscribe(u"own-id"_s, u"KIOSK-7"_s, u"guest-screen-app"_s).toJson();
    // Text that does not parse gives an empty object here, so a broken fixture shows up later as a
    // missing key or a failed comparison.
    return QJsonDocument::fromJson(readFixture(files.value(kind))).object();
}

// Parses with the record named by `kind` and writes it back.
QJsonObject parseAndWrite(const QString &kind, const QJsonObject &json)
{
    // A JsonParseError thrown by any fromJson passes straight through to the caller;
    // wrongShapeNamesKeyPath relies on that.
    if (kind == u"AuthData"_s)
        return AuthData::fromJson(json).toJson();
    if (kind == u"RootPayload"_s)
        return RootPayload::fromJson(json).toJson();
    if (kind == u"ConnectResponse"_s)
        return ConnectResponse::fromJson(json).toJson();
    if (kind == u"TaskResponse"_s)
        return TaskResponse::fromJson(json).toJson();
    if (kind == u"ConnectData"_s)
        return ConnectData::fromJson(json).toJson();
    if (kind == u"TaskData"_s)
        return TaskData::fromJson(json).toJson();
    // Ends the test program, so a misspelt kind in a data table cannot pass as an empty result.
    qFatal("unknown record %s", qPrintable(kind));
}

// Sets (or, with an undefined value, removes) the value at a path such as
// "payload.terminal_info.restaurant" or "attributes[1].value".
QJsonValue withValueAt(const QJsonValue &node, QStringList path, const QJsonValue &value)
{
    // The path is used up: the value replaces the whole node, whatever it was. An undefined value
    // travels back to the caller, which then drops the key.
    if (path.isEmpty())
        return value;
    // The path is passed by value, so taking its head shortens only this call's copy.
    const QString head = path.takeFirst();
    // Splits "attributes[1]" into "attributes" and "1". A plain key such as "payload" does not
    // match and takes the object branch below.
    static const QRegularExpression indexed(u"^(.*)\\[(\\d+)\\]$"_s);
    const QRegularExpressionMatch m = indexed.match(head);
    // A node that is no object becomes an empty one, so missing levels along the path are created.
    // The caller's tree stays untouched.
    QJsonObject obj = node.toObject();
    if (m.hasMatch()) {
        // The element must already exist, since the array is not grown. Removal is handled for
        // object keys only, not for array elements.
        QJsonArray list = obj.value(m.captured(1)).toArray();
        const int i = m.captured(2).toInt();
        list[i] = withValueAt(list.at(i), path, value);
        // The list is a copy taken out of the object, so the change is lost unless it is put back.
        obj[m.captured(1)] = list;
        return obj;
    }
    // Removing "payload.terminal_info": the outer call handles "payload" and passes on
    // "terminal_info"; the inner call drops that key and returns the shortened payload, which is
    // stored here.
    const QJsonValue child = withValueAt(obj.value(head), path, value);
    if (child.isUndefined())
        obj.remove(head);
    else
        obj[head] = child;
    return obj;
}

// Differs from QJsonValue(), which is null: this one makes withValueAt delete the key, while null
// leaves the key in place without a usable value.
const QJsonValue kRemove{QJsonValue::Undefined};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs first and fills the table
// for the slot of the same name, which then runs once per row.
class TestLinkRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsFixtures();
    void roundTrip_data();
    void roundTrip();
    void wrongShapeNamesKeyPath_data();
    void wrongShapeNamesKeyPath();
    void integersAreTruncatedNumbers_data();
    void integersAreTruncatedNumbers();
    void optionalParts();
    void undecodableText_data();
    void undecodableText();
    void storedTextKeepsLeadingMark_data();
    void storedTextKeepsLeadingMark();
    void brokerPort_data();
    void brokerPort();
    void terminalConfigForLogsHidesPin();
    void connectBodyAndSubscribeTask();
};

// Checks fields against known values, because a round trip alone would miss two fields swapped the
// same way in reading and in writing.
void TestLinkRecords::readsFixtures()
{
    const AuthData auth = AuthData::fromJson(fixture(u"AuthData"_s));
    QCOMPARE(auth.accessToken, u"eyJhbGciOiJSUzI1NiJ9.access-token-body.signature"_s);
    QCOMPARE(auth.expiresIn, 300);
    QCOMPARE(auth.refreshExpiresIn, 1800);
    QCOMPARE(auth.tokenType, u"Bearer"_s);
    QCOMPARE(auth.notBeforePolicy, 0);
    QCOMPARE(auth.scope, u"profile email"_s);

    const RootPayload payload = RootPayload::fromJson(fixture(u"RootPayload"_s));
    QCOMPARE(payload.secondsLeft, 283);
    QCOMPARE(payload.payload.connection.terminalId, u"1b7e6c3a-0d2f-4a5e-8b9c-7d6e5f4a3b2c"_s);
    QCOMPARE(payload.payload.connection.componentName, u"pos-front"_s);
    QCOMPARE(payload.payload.terminalInfo.terminalGroup.name, u"Зал"_s);
    QCOMPARE(payload.payload.terminalInfo.restaurant.companyName, u"ООО «Ромашка»"_s);

    const ConnectResponse connect = ConnectResponse::fromJson(fixture(u"ConnectResponse"_s));
    QCOMPARE(connect.number, 42);
    QCOMPARE(connect.rabbitMqConfig.host, u"mq.example.test"_s);
    // The port is stored as text and converted here. 5673 differs from the fallback 5672, so a
    // failed conversion cannot pass unnoticed.
    QCOMPARE(connect.rabbitMqConfig.portNumber(), 5673);
    // Leaves the test when data is absent, before the lines below dereference the optional.
    QVERIFY(connect.config.data);
    QCOMPARE(connect.config.data->sessionTimeoutMinutes, std::optional<int>(10));
    QCOMPARE(connect.config.data->settingsPin, std::optional<QString>(u"4417"_s));
    QCOMPARE(connect.attributes.size(), 1);

    const TaskResponse task = TaskResponse::fromJson(fixture(u"TaskResponse"_s));
    QVERIFY(task.isDone());
    QVERIFY(task.payload);
    QVERIFY(task.result && task.result->isObject());
    QCOMPARE(task.createdAt, u"2024-05-01T10:00:00Z"_s);
}

void TestLinkRecords::roundTrip_data()
{
    QTest::addColumn<QString>("kind");
    // The kind serves as row name too, so a failure report says which record broke.
    for (const char *kind : {"AuthData", "RootPayload", "ConnectResponse", "TaskResponse", "ConnectData", "TaskData"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// What is stored is read back unchanged: no key lost, renamed or retyped.
void TestLinkRecords::roundTrip()
{
    QFETCH(QString, kind);
    const QJsonObject original = fixture(kind);
    const QJsonObject written = parseAndWrite(kind, original);
    // Key order does not matter in this comparison, but a null optional key would: it is dropped
    // on writing, so the fixtures must not contain one.
    QCOMPARE(written, original);
    QCOMPARE(parseAndWrite(kind, written), original);
}

void TestLinkRecords::wrongShapeNamesKeyPath_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QJsonValue>("value");

    QTest::newRow("auth: no access_token") << u"AuthData"_s << u"access_token"_s << kRemove;
    QTest::newRow("auth: expires_in as text") << u"AuthData"_s << u"expires_in"_s << QJsonValue(u"300"_s);
    QTest::newRow("auth: null not-before-policy") << u"AuthData"_s << u"not-before-policy"_s << QJsonValue();
    QTest::newRow("auth: scope as list") << u"AuthData"_s << u"scope"_s << QJsonValue(QJsonArray{});
    QTest::newRow("payload: no terminal_info")
        << u"RootPayload"_s << u"payload.terminal_info"_s << kRemove;
    QTest::newRow("payload: terminal id as number")
        << u"RootPayload"_s << u"payload.connection.terminal_id"_s << QJsonValue(17);
    QTest::newRow("payload: null address")
        << u"RootPayload"_s << u"payload.terminal_info.restaurant.address"_s << QJsonValue();
    QTest::newRow("payload: restaurant as text")
        << u"RootPayload"_s << u"payload.terminal_info.restaurant"_s << QJsonValue(u"Пельменная"_s);
    QTest::newRow("payload: seconds_left as text") << u"RootPayload"_s << u"seconds_left"_s << QJsonValue(u"1"_s);
    QTest::newRow("connect: port as number")
        << u"ConnectResponse"_s << u"rabbit_mq_config.port"_s << QJsonValue(5672);
    QTest::newRow("connect: no password")
        << u"ConnectResponse"_s << u"rabbit_mq_config.password"_s << kRemove;
    QTest::newRow("connect: time-out as text")
        << u"ConnectResponse"_s << u"config.data.session_timeout_minutes"_s << QJsonValue(u"10"_s);
    QTest::newRow("connect: data as list") << u"ConnectResponse"_s << u"config.data"_s << QJsonValue(QJsonArray{});
    QTest::newRow("connect: no config") << u"ConnectResponse"_s << u"config"_s << kRemove;
    QTest::newRow("connect: attributes as object")
        << u"ConnectResponse"_s << u"attributes"_s << QJsonValue(QJsonObject{});
    QTest::newRow("connect: number beyond int") << u"ConnectResponse"_s << u"number"_s << QJsonValue(1e12);
    QTest::newRow("task: status as text") << u"TaskResponse"_s << u"status"_s << QJsonValue(u"3"_s);
    QTest::newRow("task: payload as list") << u"TaskResponse"_s << u"payload"_s << QJsonValue(QJsonArray{});
    QTest::newRow("task: no updated_at") << u"TaskResponse"_s << u"updated_at"_s << kRemove;
    QTest::newRow("connect body: value as number")
        << u"ConnectData"_s << u"attributes[1].value"_s << QJsonValue(7);
    QTest::newRow("connect body: attribute as text")
        << u"ConnectData"_s << u"attributes[0]"_s << QJsonValue(u"Device.os=windows"_s);
    QTest::newRow("task body: payload component as null")
        << u"TaskData"_s << u"payload.component_key"_s << QJsonValue();
}

// The whole record is refused; the error names where, never what was there.
void TestLinkRecords::wrongShapeNamesKeyPath()
{
    QFETCH(QString, kind);
    QFETCH(QString, at);
    QFETCH(QJsonValue, value);

    // Splitting at dots keeps the index with its key: "attributes[1].value" becomes
    // "attributes[1]" and "value".
    const QJsonObject input = withValueAt(fixture(kind), at.split(u'.'), value).toObject();
    try {
        parseAndWrite(kind, input);
        // Reached only when nothing was thrown. QFAIL records the failure and returns, so the
        // handler below is not involved.
        QFAIL("the record was accepted");
    } catch (const JsonParseError &e) {
        QCOMPARE(e.path(), at);
        QVERIFY2(e.message().contains(at), qPrintable(e.message()));
        // The rejected value may be personal or secret, such as a PIN, so the message must not
        // repeat it. Null, list and object values have no such text to look for.
        if (value.isString())
            QVERIFY2(!e.message().contains(value.toString()), qPrintable(e.message()));
        if (value.isDouble())
            QVERIFY2(!e.message().contains(QString::number(value.toDouble())), qPrintable(e.message()));
    }
}

// The rows tell truncation from its neighbours: rounding would turn 299.9 into 300, and rounding
// down would turn -1.7 into -2. The last row is the upper limit that must still be accepted.
void TestLinkRecords::integersAreTruncatedNumbers_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("whole") << QJsonValue(300) << 300;
    QTest::newRow("fraction cut") << QJsonValue(299.9) << 299;
    QTest::newRow("negative fraction cut toward zero") << QJsonValue(-1.7) << -1;
    QTest::newRow("largest int") << QJsonValue(2147483647.0) << 2147483647;
}

void TestLinkRecords::integersAreTruncatedNumbers()
{
    QFETCH(QJsonValue, value);
    QFETCH(int, expected);
    QJsonObject json = fixture(u"AuthData"_s);
    json[u"expires_in"_s] = value;
    QCOMPARE(AuthData::fromJson(json).expiresIn, expected);
}

void TestLinkRecords::optionalParts()
{
    // The terminal configuration may come without data, and data without keys;
    // null counts as absent, and nothing absent is written back.
    QJsonObject connect = fixture(u"ConnectResponse"_s);
    connect[u"config"_s] = QJsonObject{};
    QCOMPARE(ConnectResponse::fromJson(connect).config.data, std::nullopt);
    QCOMPARE(ConnectResponse::fromJson(connect).toJson().value(u"config"_s).toObject(), QJsonObject{});

    connect[u"config"_s] = QJsonObject{{u"data"_s, QJsonValue()}};
    QCOMPARE(ConnectResponse::fromJson(connect).config.data, std::nullopt);

    const TerminalConfigData empty = TerminalConfigData::fromJson(
        QJsonObject{{u"session_timeout_minutes"_s, QJsonValue()}, {u"settings_pin"_s, QJsonValue()}});
    QCOMPARE(empty.sessionTimeoutMinutes, std::nullopt);
    QCOMPARE(empty.settingsPin, std::nullopt);
    QCOMPARE(empty.sessionTimeoutOrDefault(), 240);
    QCOMPARE(empty.toJson(), QJsonObject{});

    const TerminalConfigData pinOnly = TerminalConfigData::fromJson(QJsonObject{{u"settings_pin"_s, u""_s}});
    QCOMPARE(pinOnly.settingsPin, std::optional<QString>(QString()));
    QCOMPARE(pinOnly.toJson(), (QJsonObject{{u"settings_pin"_s, u""_s}}));

    // A PIN that is not a text does not cost the whole answer: it is kept as
    // it came, written back, and masked like any PIN.
    QJsonObject numberPin = fixture(u"ConnectResponse"_s);
    QJsonObject config = numberPin.value(u"config"_s).toObject();
    config[u"data"_s] = QJsonObject{{u"session_timeout_minutes"_s, 10}, {u"settings_pin"_s, 4417}};
    numberPin[u"config"_s] = config;
    const TerminalConfigData kept = *ConnectResponse::fromJson(numberPin).config.data;
    QCOMPARE(kept.settingsPin, std::nullopt);
    QVERIFY(kept.hasSettingsPin());
    QCOMPARE(kept.toJson().value(u"settings_pin"_s), QJsonValue(4417));
    QCOMPARE(kept.toLogText(), u"{session_timeout_minutes: 10, settings_pin: ***}"_s);
    QVERIFY(!QJsonDocument(kept.toJsonWithoutPin()).toJson().contains("4417"));

    // A task answer may lack its payload and result; a null result is none,
    // a text result is kept as it is.
    QJsonObject task = fixture(u"TaskResponse"_s);
    task.remove(u"payload"_s);
    task[u"result"_s] = QJsonValue();
    const TaskResponse bare = TaskResponse::fromJson(task);
    QCOMPARE(bare.payload, std::nullopt);
    QCOMPARE(bare.result, std::nullopt);
    QVERIFY(!bare.toJson().contains(u"result"_s));
    task[u"result"_s] = u"terminal is busy"_s;
    task[u"status"_s] = 4;
    const TaskResponse failed = TaskResponse::fromJson(task);
    QVERIFY(!failed.isDone());
    QCOMPARE(failed.result, std::optional<QJsonValue>(QJsonValue(u"terminal is busy"_s)));
}

void TestLinkRecords::undecodableText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut short") << QByteArray(R"({"access_token": "abc)");
    QTest::newRow("not JSON") << QByteArray("access_token=secret-value-1");
    // Valid JSON, but with a list at the root, so decoding alone does not settle it: the root must
    // also be an object.
    QTest::newRow("a list") << QByteArray("[1, 2]");
}

// Stored text is decoded before it is parsed; a text that is no JSON object
// fails with an empty path and without quoting the text.
void TestLinkRecords::undecodableText()
{
    QFETCH(QByteArray, text);
    try {
        // The failure must come from decoding or the root check. Had the text got as far as
        // AuthData, the error would carry a key such as "access_token" and the empty-path check
        // would fail.
        AuthData::fromJson(JsonRead::rootObject(JsonRead::decode(text)));
        QFAIL("the text was accepted");
    } catch (const JsonParseError &e) {
        QCOMPARE(e.path(), QString());
        QVERIFY(!e.message().contains(u"secret-value-1"_s));
        QVERIFY(!e.message().contains(u"abc"_s));
    }
}

// The doubled row catches a reader that restores or strips just one mark; the last row checks that
// a mark away from the start is left alone.
void TestLinkRecords::storedTextKeepsLeadingMark_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("leading") << u"\uFEFFpw"_s;
    QTest::newRow("doubled") << u"\uFEFF\uFEFFpw"_s;
    QTest::newRow("only the mark") << u"\uFEFF"_s;
    QTest::newRow("inside") << u"p\uFEFFw"_s;
}

// A U+FEFF that starts a text, in a value or a key, is read as sent and is
// still there after the record is stored and restored: Qt's decoder hides one
// written raw there.
void TestLinkRecords::storedTextKeepsLeadingMark()
{
    QFETCH(QString, text);
    QJsonObject json = fixture(u"ConnectResponse"_s);
    json = withValueAt(json, {u"rabbit_mq_config"_s, u"password"_s}, text).toObject();
    json = withValueAt(json, {u"id"_s}, text).toObject();
    // Puts the mark at the start of a key as well as a value, since both are strings that the
    // decoder handles.
    json[u"attributes"_s] = QJsonArray{QJsonObject{{text, text}}};
    // Qt writes the mark raw, as a peer may send it.
    const QByteArray received = QJsonDocument(json).toJson();
    const ConnectResponse record = ConnectResponse::fromJson(JsonRead::rootObject(JsonRead::decode(received)));
    QCOMPARE(record.id, text);
    QCOMPARE(record.attributes, (QJsonArray{QJsonObject{{text, text}}}));

    // Compact here, indented above, so the mark is tested in both layouts of the text.
    const QByteArray stored = QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact);
    const ConnectResponse restored = ConnectResponse::fromJson(JsonRead::rootObject(JsonRead::decode(stored)));
    QCOMPARE(restored.rabbitMqConfig.password, text);
    QCOMPARE(restored.id, text);
    QCOMPARE(restored.attributes, record.attributes);
    QVERIFY(restored == record);
}

// Text that is not wholly a number from 1 to 65535 gives 5672. So "5673x" is not read as 5673, and
// 70000 is not cut down to fit. The accepted rows use other ports than 5672 to stay
// distinguishable.
void TestLinkRecords::brokerPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::newRow("decimal") << u"5673"_s << 5673;
    QTest::newRow("not a number") << u"abc"_s << 5672;
    QTest::newRow("empty") << u""_s << 5672;
    QTest::newRow("trailing garbage") << u"5673x"_s << 5672;
    QTest::newRow("zero") << u"0"_s << 5672;
    QTest::newRow("beyond the port range") << u"70000"_s << 5672;
    QTest::newRow("surrounding spaces") << u" 5674 "_s << 5674;
}

void TestLinkRecords::brokerPort()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    RabbitMQConfig config;
    config.port = text;
    QCOMPARE(config.portNumber(), port);
}

void TestLinkRecords::terminalConfigForLogsHidesPin()
{
    const TerminalConfigData data{10, u"4417"_s};
    // The PIN is masked, not left out, so a log still shows that one is set. Without a PIN no mask
    // appears, as the empty record below shows.
    QCOMPARE(data.toLogText(), u"{session_timeout_minutes: 10, settings_pin: ***}"_s);
    const QJsonObject shown = data.toJsonWithoutPin();
    QVERIFY(shown.contains(u"settings_pin"_s));
    // Searches the serialized text, so the PIN would be found under any key and at any depth.
    QVERIFY(!QJsonDocument(shown).toJson().contains("4417"));
    QCOMPARE(shown.value(u"session_timeout_minutes"_s).toInt(), 10);
    QCOMPARE(TerminalConfigData{}.toLogText(), u"{}"_s);
    QVERIFY(!TerminalConfigData{}.toJsonWithoutPin().contains(u"settings_pin"_s));
}

void TestLinkRecords::connectBodyAndSubscribeTask()
{
    const QJsonObject os{{u"key"_s, u"Device.os"_s}, {u"value"_s, u"windows"_s}};
    // An empty device name leaves the Device.name attribute out altogether instead of sending it
    // empty.
    QCOMPARE(ConnectData::forDevice(QString()).toJson(), (QJsonObject{{u"attributes"_s, QJsonArray{os}}}));
    QCOMPARE(ConnectData::forDevice(u"KIOSK-7"_s).toJson(),
             (QJsonObject{{u"attributes"_s,
                           QJsonArray{os, QJsonObject{{u"key"_s, u"Device.name"_s}, {u"value"_s, u"KIOSK-7"_s}}}}}));

    // Unlike the connect body, the task keeps an empty device name as an empty string under
    // device_name.
    const QJsonObject task = TaskData::subscribe(u"own-id"_s, QString(), u"guest-screen-app"_s).toJson();
    QCOMPARE(task, (QJsonObject{{u"method"_s, u"guest_screen_subscribe"_s},
                                {u"relative_expiration"_s, 60},
                                {u"payload"_s, QJsonObject{{u"terminal_id"_s, u"own-id"_s},
                                                          {u"device_name"_s, u""_s},
                                                          {u"component_key"_s, u"guest-screen-app"_s}}}}));
}

// Runs with a core application only, so these tests need no display.
QTEST_GUILESS_MAIN(TestLinkRecords)
#include "test_link_records.moc"
