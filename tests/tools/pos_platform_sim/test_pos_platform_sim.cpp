// The platform simulator is the other side of every integration test: these
// tests hold it to the platform's wire format over real loopback HTTP and a
// real broker, independently of the display's own record classes.

#include "support/platform_sim.h"
#include "support/rabbit_node.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>
#include <QUuid>

#include <amqp.h>
#include <amqp_tcp_socket.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

const QString kTokenPath = u"/realms/master/protocol/openid-connect/token"_s;

QByteArray form(const QString &grant, const QString &client, const QString &user, const QString &password)
{
    QUrlQuery q;
    q.addQueryItem(u"grant_type"_s, grant);
    q.addQueryItem(u"client_id"_s, client);
    q.addQueryItem(u"username"_s, user);
    q.addQueryItem(u"password"_s, password);
    return q.query(QUrl::FullyEncoded).toUtf8();
}

Headers bearer(const QString &token)
{
    return {{"Authorization", "Bearer " + token.toLatin1()}};
}

QString newTerminalId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString connectPath(const QString &terminalId, const QString &component = u"guest-screen-app"_s)
{
    return u"/api/v1/terminals/"_s + terminalId + u"/components/"_s + component + u"/connect"_s;
}

QString tasksPath(const QString &terminalId, const QString &component)
{
    return u"/api/v1/terminals/"_s + terminalId + u"/components/"_s + component + u"/tasks"_s;
}

QByteArray subscribeBody(const QString &displayId, const QString &method = u"guest_screen_subscribe"_s)
{
    return QJsonDocument(QJsonObject{{u"method"_s, method},
                                     {u"relative_expiration"_s, 60},
                                     {u"payload"_s, QJsonObject{{u"terminal_id"_s, displayId},
                                                                {u"device_name"_s, u""_s},
                                                                {u"component_key"_s, u"guest-screen-app"_s}}}})
        .toJson(QJsonDocument::Compact);
}

// One raw exchange: what the server sent until it closed or `ms` passed.
QByteArray rawExchange(quint16 port, const QByteArray &request, int ms)
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < ms) {
        socket.waitForReadyRead(100);
        received += socket.readAll();
    }
    return received + socket.readAll();
}

QByteArray connectBody()
{
    return QJsonDocument(QJsonObject{{u"attributes"_s,
                                      QJsonArray{QJsonObject{{u"key"_s, u"Device.os"_s}, {u"value"_s, u"windows"_s}}}}})
        .toJson(QJsonDocument::Compact);
}

bool isWhole(const QJsonValue &v)
{
    return v.isDouble() && v.toDouble() == double(v.toInteger());
}

// ------------------------------------------------------------ guest context keys

// The guest context's keys and kinds, written out here from the platform's
// documentation, so that a typo in a scenario file cannot hide.
enum class Kind { Text, Bool, Integer, Real, Decimal, TextList, Object, ObjectList };
struct Rule {
    const char *key;
    Kind kind;
    const QList<Rule> *children = nullptr;
};

const QList<Rule> kModifier{{"name", Kind::Text}, {"quantity", Kind::Decimal}, {"price", Kind::Decimal}};
const QList<Rule> kProduct{{"name", Kind::Text},
                           {"quantity", Kind::Decimal},
                           {"price", Kind::Decimal},
                           {"modifiers", Kind::ObjectList, &kModifier}};
const QList<Rule> kOrderItem{{"itemType", Kind::Integer},
                             {"primary", Kind::Object, &kProduct},
                             {"secondary", Kind::Object, &kProduct},
                             {"modifiers", Kind::ObjectList, &kModifier}};
const QList<Rule> kClient{{"name", Kind::Text},
                          {"surname", Kind::Text},
                          {"phoneNumber", Kind::Text},
                          {"cardNumber", Kind::Text},
                          {"imageUrl", Kind::Text}};
const QList<Rule> kPromotion{{"name", Kind::Text}, {"tags", Kind::TextList}, {"imageUrl", Kind::Text}};
const QList<Rule> kRecommendation{{"name", Kind::Text},     {"tags", Kind::TextList},  {"imageUrl", Kind::Text},
                                  {"price", Kind::Decimal}, {"weight", Kind::Decimal}, {"weightType", Kind::Text}};
const QList<Rule> kLoyalty{{"recommendations", Kind::ObjectList, &kRecommendation},
                           {"promotions", Kind::ObjectList, &kPromotion},
                           {"anonymousGreetingText", Kind::Text},
                           {"anonymousLoyaltyText", Kind::Text},
                           {"anonymousQrData", Kind::Text},
                           {"clientGreetingMessage", Kind::Text},
                           {"clientPointsTotal", Kind::Integer},
                           {"clientPointsAvailable", Kind::Integer},
                           {"orderPointsSpent", Kind::Real},
                           {"orderPointsEarned", Kind::Integer},
                           {"promotionsApplied", Kind::Integer},
                           {"bonusEarnEnabled", Kind::Bool},
                           {"loyaltyEnabled", Kind::Bool}};
const QList<Rule> kOrder{{"orderItems", Kind::ObjectList, &kOrderItem},
                         {"id", Kind::Text},
                         {"number", Kind::Integer},
                         {"loyalty", Kind::Object, &kLoyalty},
                         {"client", Kind::Object, &kClient},
                         {"discountAmount", Kind::Decimal},
                         {"status", Kind::Text}};
const QList<Rule> kContext{{"terminalId", Kind::Text},        {"greetingText", Kind::Text},
                           {"greetingLogoImage", Kind::Text}, {"greetingPromoImages", Kind::TextList},
                           {"currentIikoScreen", Kind::Text}, {"orderOpened", Kind::Bool},
                           {"order", Kind::Object, &kOrder}};

void checkObject(const QJsonObject &object, const QList<Rule> &rules, const QString &where, QStringList *problems)
{
    static const QRegularExpression decimal(u"^-?\\d+(\\.\\d+)?$"_s);
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto rule =
            std::find_if(rules.begin(), rules.end(), [&it](const Rule &r) { return it.key() == QLatin1String(r.key); });
        const QString at = where + u'.' + it.key();
        if (rule == rules.end()) {
            problems->append(at + u": not a key of this record"_s);
            continue;
        }
        const QJsonValue v = it.value();
        bool ok = true;
        switch (rule->kind) {
        case Kind::Text:
            ok = v.isString();
            break;
        case Kind::Bool:
            ok = v.isBool();
            break;
        case Kind::Integer:
            ok = isWhole(v);
            break;
        case Kind::Real:
            ok = v.isDouble();
            break;
        case Kind::Decimal:
            ok = v.isDouble() || (v.isString() && decimal.match(v.toString()).hasMatch());
            break;
        case Kind::TextList:
            ok = v.isArray();
            for (const auto &item : v.toArray())
                ok = ok && item.isString();
            break;
        case Kind::Object:
            ok = v.isObject();
            if (ok)
                checkObject(v.toObject(), *rule->children, at, problems);
            break;
        case Kind::ObjectList:
            ok = v.isArray();
            for (qsizetype i = 0; ok && i < v.toArray().size(); ++i) {
                ok = v.toArray()[i].isObject();
                if (ok)
                    checkObject(v.toArray()[i].toObject(), *rule->children, at + u'[' + QString::number(i) + u']',
                                problems);
            }
            break;
        }
        if (!ok)
            problems->append(at + u": wrong JSON type"_s);
    }
}

void collectStrings(const QJsonValue &value, QStringList *out)
{
    if (value.isString())
        out->append(value.toString());
    for (const auto &item : value.toArray())
        collectStrings(item, out);
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        collectStrings(it.value(), out);
}

QJsonArray scenarioSteps(const QString &file)
{
    QFile f(PlatformSim::scenarioDir() + u'/' + file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(u"steps"_s).toArray();
}

double decimalOf(const QJsonValue &v)
{
    return v.isString() ? v.toString().toDouble() : v.toDouble();
}

// ------------------------------------------------------------ broker side

// The display's side of the broker, as the display declares it: its direct
// exchange and a private queue bound with the exchange's name.
class DisplayQueue final
{
public:
    DisplayQueue(int port, const QString &terminalId) : m_exchange((terminalId + u"-guest-screen-app"_s).toUtf8())
    {
        m_conn = amqp_new_connection();
        amqp_socket_t *socket = amqp_tcp_socket_new(m_conn);
        const timeval timeout{5, 0};
        if (amqp_socket_open_noblock(socket, "127.0.0.1", port, &timeout) != AMQP_STATUS_OK) {
            m_error = u"cannot reach the broker"_s;
            return;
        }
        amqp_set_rpc_timeout(m_conn, &timeout);
        if (amqp_login(m_conn, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, "guest", "guest").reply_type !=
            AMQP_RESPONSE_NORMAL) {
            m_error = u"login refused"_s;
            return;
        }
        amqp_channel_open(m_conn, 1);
        if (!rpcOk(u"channel"_s))
            return;
        const amqp_bytes_t exchange{size_t(m_exchange.size()), m_exchange.data()};
        amqp_exchange_declare(m_conn, 1, exchange, amqp_cstring_bytes("direct"), 0, 1, 1, 0, amqp_empty_table);
        if (!rpcOk(u"exchange"_s))
            return;
        amqp_queue_declare_ok_t *queue = amqp_queue_declare(m_conn, 1, amqp_empty_bytes, 0, 0, 1, 0, amqp_empty_table);
        if (!rpcOk(u"queue"_s))
            return;
        const amqp_bytes_t queueName = amqp_bytes_malloc_dup(queue->queue);
        amqp_queue_bind(m_conn, 1, queueName, exchange, exchange, amqp_empty_table);
        const bool bound = rpcOk(u"bind"_s);
        if (bound)
            amqp_basic_consume(m_conn, 1, queueName, amqp_empty_bytes, 0, 1, 0, amqp_empty_table);
        amqp_bytes_free(queueName);
        if (bound && rpcOk(u"consume"_s))
            m_ready = true;
    }

    ~DisplayQueue()
    {
        if (m_ready) {
            amqp_channel_close(m_conn, 1, AMQP_REPLY_SUCCESS);
            amqp_connection_close(m_conn, AMQP_REPLY_SUCCESS);
        }
        amqp_destroy_connection(m_conn);
    }
    Q_DISABLE_COPY_MOVE(DisplayQueue)

    bool isReady() const { return m_ready; }
    QString error() const { return m_error; }

    // The next message body, or none within the time.
    std::optional<QByteArray> next(int timeoutMs = 5000)
    {
        amqp_maybe_release_buffers(m_conn);
        amqp_envelope_t envelope{};
        timeval timeout{};
        timeout.tv_sec = timeoutMs / 1000;
        timeout.tv_usec = (timeoutMs % 1000) * 1000;
        const amqp_rpc_reply_t reply = amqp_consume_message(m_conn, &envelope, &timeout, 0);
        if (reply.reply_type != AMQP_RESPONSE_NORMAL)
            return std::nullopt;
        QByteArray body(static_cast<const char *>(envelope.message.body.bytes), qsizetype(envelope.message.body.len));
        amqp_destroy_envelope(&envelope);
        return body;
    }

private:
    bool rpcOk(const QString &step)
    {
        if (amqp_get_rpc_reply(m_conn).reply_type == AMQP_RESPONSE_NORMAL)
            return true;
        m_error = step + u" failed"_s;
        return false;
    }

    amqp_connection_state_t m_conn = nullptr;
    QByteArray m_exchange;
    QString m_error;
    bool m_ready = false;
};

} // namespace

class TestPosPlatformSim final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PlatformSim> m_sim;
    QString m_token;

    // Connects a display with that id, so the simulator publishes to it.
    void connectDisplay(PlatformSim &sim, const QString &terminalId)
    {
        const auto reply = sim.request("PUT", connectPath(terminalId), connectBody(), bearer(sim.fetchToken()));
        QCOMPARE(reply.status, 200);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_sim = std::make_unique<PlatformSim>();
        QVERIFY2(m_sim->isRunning(), qPrintable(m_sim->startError()));
    }

    void init()
    {
        m_sim->control("DELETE", u"next-response"_s);
        m_sim->healFaults();
        m_sim->setClockSkew(0);
        m_sim->setContext(std::nullopt);
        m_token = m_sim->fetchToken();
        QVERIFY(!m_token.isEmpty());
        m_sim->clearRequests();
    }

    void cleanupTestCase() { m_sim.reset(); }

    // ------------------------------------------------------------ token

    void tokenGrant_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        const QByteArray formType = "application/x-www-form-urlencoded";
        const QString pw = PlatformSim::authPassword();
        QTest::newRow("service account") << form(u"password"_s, u"nftgbpmi-njv"_s, u"guest-screen-app"_s, pw)
                                         << formType << 200 << QString();
        QTest::newRow("wrong password") << form(u"password"_s, u"nftgbpmi-njv"_s, u"guest-screen-app"_s, u"x"_s)
                                        << formType << 401 << u"invalid_grant"_s;
        QTest::newRow("wrong user") << form(u"password"_s, u"nftgbpmi-njv"_s, u"admin"_s, pw) << formType << 401
                                    << u"invalid_grant"_s;
        QTest::newRow("wrong client") << form(u"password"_s, u"other"_s, u"guest-screen-app"_s, pw) << formType << 401
                                      << u"invalid_client"_s;
        QTest::newRow("other grant") << form(u"client_credentials"_s, u"nftgbpmi-njv"_s, u"guest-screen-app"_s, pw)
                                     << formType << 400 << u"unsupported_grant_type"_s;
        QTest::newRow("JSON instead of a form") << QJsonDocument(QJsonObject{{u"grant_type"_s, u"password"_s}}).toJson()
                                                << QByteArray("application/json") << 400 << u"invalid_request"_s;
    }

    void tokenGrant()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        QFETCH(QString, error);

        const auto reply = m_sim->request("POST", kTokenPath, body, {{"Content-Type", contentType}});
        QCOMPARE(reply.status, status);
        const QJsonObject answer = reply.object();
        if (!error.isEmpty()) {
            QCOMPARE(answer.value(u"error"_s).toString(), error);
            QVERIFY(!answer.contains(u"access_token"_s));
            return;
        }
        const QStringList texts{u"access_token"_s, u"refresh_token"_s, u"token_type"_s, u"session_state"_s, u"scope"_s};
        const QStringList numbers{u"expires_in"_s, u"refresh_expires_in"_s, u"not-before-policy"_s};
        QCOMPARE(answer.size(), texts.size() + numbers.size());
        for (const QString &key : texts)
            QVERIFY2(answer.value(key).isString() && !answer.value(key).toString().isEmpty(), qPrintable(key));
        for (const QString &key : numbers)
            QVERIFY2(isWhole(answer.value(key)), qPrintable(key));
    }

    void tokensAreFreshAndCanBeInvalidated()
    {
        const QString first = m_sim->fetchToken();
        const QString second = m_sim->fetchToken();
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
        const QString code = m_sim->issuePairCode();
        QCOMPARE(m_sim->request("GET", u"/api/v1/payload/"_s + code, {}, bearer(first)).status, 200);
        QCOMPARE(m_sim->request("GET", u"/api/v1/payload/"_s + code, {}, bearer(second)).status, 200);

        QVERIFY(m_sim->invalidateTokens().object().value(u"invalidated"_s).toInt() >= 2);
        QCOMPARE(m_sim->request("GET", u"/api/v1/payload/"_s + code, {}, bearer(first)).status, 401);
        QCOMPARE(m_sim->request("GET", u"/api/v1/payload/"_s + code, {}, bearer(second)).status, 401);
        // A new grant works again: what a refresh does.
        QCOMPARE(m_sim->request("GET", u"/api/v1/payload/"_s + code, {}, bearer(m_sim->fetchToken())).status, 200);
    }

    // ------------------------------------------------------------ payload

    void payload_data()
    {
        QTest::addColumn<QString>("issued");    // code issued through the control API, "" for none
        QTest::addColumn<int>("validSeconds");  // of the issued code
        QTest::addColumn<QString>("requested"); // path segment as sent
        QTest::addColumn<QString>("auth");      // "valid", "none", "garbage"
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");

        QTest::newRow("issued code") << u"481516"_s << 600 << u"481516"_s << u"valid"_s << 200 << QString();
        QTest::newRow("unknown code") << QString() << 0 << u"999000"_s << u"valid"_s << 404 << u"Not found"_s;
        QTest::newRow("expired code") << u"271828"_s << 0 << u"271828"_s << u"valid"_s << 404 << u"Not found"_s;
        QTest::newRow("code with a slash, encoded")
            << u"AB/12"_s << 600 << u"AB%2F12"_s << u"valid"_s << 200 << QString();
        QTest::newRow("no token") << u"314159"_s << 600 << u"314159"_s << u"none"_s << 401 << u"Not authenticated"_s;
        QTest::newRow("unknown token") << u"161803"_s << 600 << u"161803"_s << u"garbage"_s << 401
                                       << u"Invalid or expired token"_s;
    }

    void payload()
    {
        QFETCH(QString, issued);
        QFETCH(int, validSeconds);
        QFETCH(QString, requested);
        QFETCH(QString, auth);
        QFETCH(int, status);
        QFETCH(QString, detail);

        if (!issued.isEmpty()) {
            const auto r = m_sim->control("POST", u"pair-code"_s,
                                          QJsonObject{{u"code"_s, issued}, {u"seconds_left"_s, validSeconds}});
            QCOMPARE(r.object().value(u"code"_s).toString(), issued);
        }
        const Headers headers = auth == u"valid"_s     ? bearer(m_token)
                                : auth == u"garbage"_s ? bearer(u"not-a-token"_s)
                                                       : Headers{};
        const auto reply = m_sim->request("GET", u"/api/v1/payload/"_s + requested, {}, headers);
        QCOMPARE(reply.status, status);
        const QJsonObject root = reply.object();
        if (status != 200) {
            QCOMPARE(root.value(u"detail"_s).toString(), detail);
            return;
        }
        QVERIFY(isWhole(root.value(u"seconds_left"_s)));
        QVERIFY(root.value(u"seconds_left"_s).toInt() > 0);
        QVERIFY(root.value(u"seconds_left"_s).toInt() <= validSeconds);
        const QJsonObject payload = root.value(u"payload"_s).toObject();
        QCOMPARE(payload.keys(), (QStringList{u"connection"_s, u"terminal_info"_s}));
        const QJsonObject connection = payload.value(u"connection"_s).toObject();
        QCOMPARE(connection.value(u"terminal_id"_s).toString(), PlatformSim::posTerminalId());
        QCOMPARE(connection.value(u"component_name"_s).toString(), PlatformSim::componentName());
        const QJsonObject info = payload.value(u"terminal_info"_s).toObject();
        QCOMPARE(info.value(u"terminal"_s).toObject().value(u"id"_s).toString(), PlatformSim::posTerminalId());
        const QList<QPair<QString, QStringList>> records{
            {u"terminal"_s, {u"id"_s, u"name"_s}},
            {u"terminal_group"_s, {u"id"_s, u"name"_s}},
            {u"restaurant"_s, {u"address"_s, u"company_name"_s, u"name"_s}},
        };
        for (const auto &[record, keys] : records) {
            const QJsonObject o = info.value(record).toObject();
            QCOMPARE(o.keys(), keys);
            for (const QString &key : keys)
                QVERIFY2(!o.value(key).toString().isEmpty(), qPrintable(record + u'.' + key));
        }
        QVERIFY(info.value(u"restaurant"_s).toObject().value(u"name"_s).toString().contains(u"Ресторан"_s));
    }

    // ------------------------------------------------------------ connect

    void connectAnswer()
    {
        PlatformSim sim({u"--settings-pin"_s, u"4321"_s, u"--session-timeout-minutes"_s, u"10"_s});
        QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
        const QString token = sim.fetchToken();
        const QString display = newTerminalId();
        const QByteArray body =
            QJsonDocument(
                QJsonObject{{u"attributes"_s,
                             QJsonArray{QJsonObject{{u"key"_s, u"Device.os"_s}, {u"value"_s, u"windows"_s}},
                                        QJsonObject{{u"key"_s, u"Device.name"_s}, {u"value"_s, u"Касса у входа"_s}}}}})
                .toJson();

        const auto reply = sim.request("PUT", connectPath(display), body, bearer(token));
        QCOMPARE(reply.status, 200);
        const QJsonObject answer = reply.object();
        QCOMPARE(answer.keys(),
                 (QStringList{u"attributes"_s, u"config"_s, u"id"_s, u"number"_s, u"rabbit_mq_config"_s, u"tasks"_s}));
        QVERIFY(answer.value(u"id"_s).isString());
        QVERIFY(isWhole(answer.value(u"number"_s)));
        QCOMPARE(answer.value(u"attributes"_s).toArray(),
                 QJsonDocument::fromJson(body).object()[u"attributes"_s].toArray());
        QVERIFY(answer.value(u"tasks"_s).isArray());

        const QJsonObject rabbit = answer.value(u"rabbit_mq_config"_s).toObject();
        QCOMPARE(rabbit.keys(), (QStringList{u"host"_s, u"password"_s, u"port"_s, u"user"_s, u"vhost"_s}));
        for (const QString &key : rabbit.keys())
            QVERIFY2(rabbit.value(key).isString(), qPrintable(key)); // the port too: a decimal text
        QCOMPARE(rabbit.value(u"port"_s).toString(), QString::number(PlatformSim::brokerPort().value_or(1)));
        QCOMPARE(rabbit.value(u"host"_s).toString(), u"127.0.0.1"_s);

        const QJsonObject data = answer.value(u"config"_s).toObject().value(u"data"_s).toObject();
        QCOMPARE(data.value(u"settings_pin"_s).toString(), u"4321"_s);
        QCOMPARE(data.value(u"session_timeout_minutes"_s).toInt(), 10);

        // The simulator now publishes to this display.
        QCOMPARE(sim.state().value(u"display_terminal_id"_s).toString(), display);
        // The same display keeps its record; another one gets its own.
        const QJsonObject again = sim.request("PUT", connectPath(display), body, bearer(token)).object();
        QCOMPARE(again.value(u"id"_s), answer.value(u"id"_s));
        QCOMPARE(again.value(u"number"_s), answer.value(u"number"_s));
        const QString other = newTerminalId();
        const QJsonObject second = sim.request("PUT", connectPath(other), body, bearer(token)).object();
        QVERIFY(second.value(u"id"_s) != answer.value(u"id"_s));
        QVERIFY(second.value(u"number"_s) != answer.value(u"number"_s));
        QCOMPARE(sim.state().value(u"display_terminal_id"_s).toString(), other);
    }

    void connectRejects_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<int>("status");

        QTest::newRow("no token") << u"guest-screen-app"_s << connectBody() << false << 401;
        QTest::newRow("other component") << u"kitchen-screen"_s << connectBody() << true << 404;
        QTest::newRow("body not JSON") << u"guest-screen-app"_s << QByteArray("attributes=1") << true << 422;
        QTest::newRow("no attributes") << u"guest-screen-app"_s << QByteArray("{}") << true << 422;
        QTest::newRow("attribute value not a text")
            << u"guest-screen-app"_s << QByteArray("{\"attributes\":[{\"key\":\"Device.os\",\"value\":1}]}") << true
            << 422;
    }

    void connectRejects()
    {
        QFETCH(QString, component);
        QFETCH(QByteArray, body);
        QFETCH(bool, withToken);
        QFETCH(int, status);

        const QString before = m_sim->state().value(u"display_terminal_id"_s).toString();
        const auto reply = m_sim->request("PUT", connectPath(newTerminalId(), component), body,
                                          withToken ? bearer(m_token) : Headers{});
        QCOMPARE(reply.status, status);
        QVERIFY(!reply.object().value(u"detail"_s).toString().isEmpty());
        // A refused connect does not redirect the publishing.
        QCOMPARE(m_sim->state().value(u"display_terminal_id"_s).toString(), before);
    }

    // ------------------------------------------------------------ subscription task

    void subscribeTask_data()
    {
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("withContext");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<int>("taskStatus");
        QTest::addColumn<bool>("hasResult");

        const QString pos = PlatformSim::posTerminalId();
        const QString comp = PlatformSim::componentName();
        const QString subscribe = u"guest_screen_subscribe"_s;
        QTest::newRow("no context yet") << pos << comp << u"?sync=true"_s << subscribe << false << 200 << 3 << false;
        QTest::newRow("current context") << pos << comp << u"?sync=true"_s << subscribe << true << 200 << 3 << true;
        QTest::newRow("other method") << pos << comp << u"?sync=true"_s << u"reboot"_s << true << 200 << 4 << true;
        QTest::newRow("not synchronous") << pos << comp << QString() << subscribe << true << 200 << 1 << false;
        QTest::newRow("other terminal") << newTerminalId() << comp << u"?sync=true"_s << subscribe << true << 404 << 0
                                        << false;
        QTest::newRow("other component") << pos << u"guest-screen-app"_s << u"?sync=true"_s << subscribe << true << 404
                                         << 0 << false;
    }

    void subscribeTask()
    {
        QFETCH(QString, terminal);
        QFETCH(QString, component);
        QFETCH(QString, query);
        QFETCH(QString, method);
        QFETCH(bool, withContext);
        QFETCH(int, httpStatus);
        QFETCH(int, taskStatus);
        QFETCH(bool, hasResult);

        const QJsonObject context{{u"terminalId"_s, PlatformSim::posTerminalId()},
                                  {u"orderOpened"_s, true},
                                  {u"order"_s, QJsonObject{{u"number"_s, 7}, {u"status"_s, u"New"_s}}}};
        if (withContext)
            QCOMPARE(m_sim->setContext(context).status, 200);
        const QString display = newTerminalId();
        const auto reply = m_sim->request("POST", tasksPath(terminal, component) + query,
                                          subscribeBody(display, method), bearer(m_token));
        QCOMPARE(reply.status, httpStatus);
        if (httpStatus != 200)
            return;
        const QJsonObject task = reply.object();
        for (const char *key : {"id", "terminal_id", "component_key", "method", "updated_at", "created_at"})
            QVERIFY2(task.value(QLatin1String(key)).isString(), key);
        QVERIFY(isWhole(task.value(u"relative_expiration"_s)));
        QCOMPARE(task.value(u"relative_expiration"_s).toInt(), 60);
        QCOMPARE(task.value(u"method"_s).toString(), method);
        QCOMPARE(task.value(u"terminal_id"_s).toString(), PlatformSim::posTerminalId());
        QCOMPARE(task.value(u"status"_s).toInt(), taskStatus);
        QCOMPARE(task.contains(u"result"_s), hasResult);
        if (taskStatus == 3 && hasResult)
            QCOMPARE(task.value(u"result"_s).toObject(), context);
        if (taskStatus == 4)
            QVERIFY(task.value(u"result"_s).toObject().value(u"message"_s).toString().contains(method));
        if (taskStatus == 3) {
            const QJsonArray subscribers = m_sim->state().value(u"subscribers"_s).toArray();
            QVERIFY(subscribers.contains(display));
        }
    }

    void servicesNeedAToken_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("payload") << QByteArray("GET") << u"/api/v1/payload/123"_s << QByteArray();
        QTest::newRow("connect") << QByteArray("PUT") << connectPath(newTerminalId()) << connectBody();
        QTest::newRow("tasks") << QByteArray("POST")
                               << tasksPath(PlatformSim::posTerminalId(), PlatformSim::componentName()) +
                                      u"?sync=true"_s
                               << subscribeBody(newTerminalId());
    }

    void servicesNeedAToken()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QCOMPARE(m_sim->request(method, path, body).status, 401);
        QCOMPARE(m_sim->request(method, path, body, {{"Authorization", "Basic Z3Vlc3Q6Z3Vlc3Q="}}).status, 401);
        m_sim->invalidateTokens();
        QCOMPARE(m_sim->request(method, path, body, bearer(m_token)).status, 401);
    }

    // ------------------------------------------------------------ scripted answers

    void nextResponse_data()
    {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("tokenIssued"); // did the service itself run?

        QTest::newRow("500 with an error body")
            << QJsonObject{{u"path_contains"_s, u"openid-connect"_s},
                           {u"status"_s, 500},
                           {u"body"_s, QJsonObject{{u"error"_s, u"Сервис недоступен"_s}}}}
            << 500 << u"{\"error\":\"Сервис недоступен\"}"_s.toUtf8() << false;
        QTest::newRow("401 with a text body") << QJsonObject{{u"path_contains"_s, u"/token"_s},
                                                             {u"status"_s, 401},
                                                             {u"body"_s, u"denied"_s},
                                                             {u"content_type"_s, u"text/plain"_s}}
                                              << 401 << QByteArray("denied") << false;
        QTest::newRow("404 after a delay") << QJsonObject{{u"path_contains"_s, u"token"_s},
                                                          {u"status"_s, 404},
                                                          {u"delay_ms"_s, 300},
                                                          {u"body"_s, QJsonObject{{u"detail"_s, u"Not found"_s}}}}
                                           << 404 << QByteArray("{\"detail\":\"Not found\"}") << false;
        QTest::newRow("delay only: the real answer, late")
            << QJsonObject{{u"path_contains"_s, u"token"_s}, {u"delay_ms"_s, 300}} << 200 << QByteArray() << true;
    }

    void nextResponse()
    {
        QFETCH(QJsonObject, script);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, tokenIssued);

        // A script for another path waits for its own request.
        QCOMPARE(m_sim->nextResponse({{u"path_contains"_s, u"/api/v1/payload/"_s}, {u"status"_s, 503}}).status, 200);
        QCOMPARE(m_sim->nextResponse(script).status, 200);
        const int tokensBefore = m_sim->state().value(u"valid_tokens"_s).toInt();

        QElapsedTimer clock;
        clock.start();
        const auto reply =
            m_sim->request("POST", kTokenPath,
                           form(u"password"_s, u"nftgbpmi-njv"_s, u"guest-screen-app"_s, PlatformSim::authPassword()),
                           {{"Content-Type", "application/x-www-form-urlencoded"}});
        QCOMPARE(reply.status, status);
        if (!body.isEmpty())
            QCOMPARE(reply.body, body);
        if (script.contains(u"delay_ms"_s))
            QVERIFY(clock.elapsed() >= script.value(u"delay_ms"_s).toInt());
        QCOMPARE(m_sim->state().value(u"valid_tokens"_s).toInt() > tokensBefore, tokenIssued);

        // Each script answers once: the same request now gets the real answer.
        QCOMPARE(
            m_sim
                ->request("POST", kTokenPath,
                          form(u"password"_s, u"nftgbpmi-njv"_s, u"guest-screen-app"_s, PlatformSim::authPassword()),
                          {{"Content-Type", "application/x-www-form-urlencoded"}})
                .status,
            200);
        QCOMPARE(m_sim->request("GET", u"/api/v1/payload/x"_s, {}, bearer(m_token)).status, 503);
    }

    // ------------------------------------------------------------ lasting faults

    void tokenFaults_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("json"); // does the body read as JSON?
        QTest::newRow("invalid_grant") << u"token_invalid_grant"_s << 401 << true;
        QTest::newRow("garbage") << u"token_garbage"_s << 200 << false;
    }

    void tokenFaults()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(bool, json);
        QCOMPARE(m_sim->setFault({{u"kind"_s, kind}}).status, 200);
        QCOMPARE(m_sim->state().value(u"faults"_s).toArray(), QJsonArray{kind});
        // It lasts: every try gets it, the right password notwithstanding.
        for (int i = 0; i < 2; ++i) {
            const auto reply = m_sim->request(
                "POST", kTokenPath,
                form(u"password"_s, u"nftgbpmi-njv"_s, u"guest-screen-app"_s, PlatformSim::authPassword()),
                {{"Content-Type", "application/x-www-form-urlencoded"}});
            QCOMPARE(reply.status, status);
            QJsonParseError error{};
            QJsonDocument::fromJson(reply.body, &error);
            QCOMPARE(error.error == QJsonParseError::NoError, json);
            if (json)
                QCOMPARE(reply.object().value(u"error"_s).toString(), u"invalid_grant"_s);
        }
        QVERIFY(m_sim->logText().contains(u"(fault)"_s));
        QCOMPARE(m_sim->healFaults().status, 200);
        QVERIFY(!m_sim->fetchToken().isEmpty());
    }

    void tokenCutFault()
    {
        QCOMPARE(m_sim->setFault({{u"kind"_s, u"token_cut"_s}}).status, 200);
        const QByteArray body =
            form(u"password"_s, u"nftgbpmi-njv"_s, u"guest-screen-app"_s, PlatformSim::authPassword());
        const QByteArray received = rawExchange(m_sim->port(),
                                                "POST " + kTokenPath.toUtf8() +
                                                    " HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                                    "application/x-www-form-urlencoded\r\nContent-Length: " +
                                                    QByteArray::number(body.size()) + "\r\n\r\n" + body,
                                                5000);
        QVERIFY2(received.startsWith("HTTP/1.1 200 "), received.constData());
        static const QRegularExpression length(u"Content-Length: (\\d+)"_s);
        const qsizetype announced = length.match(QString::fromLatin1(received)).captured(1).toLongLong();
        const qsizetype arrived = received.size() - received.indexOf("\r\n\r\n") - 4;
        QVERIFY(announced > 100);
        QVERIFY2(arrived < announced && arrived > 0, qPrintable(u"%1 of %2"_s.arg(arrived).arg(announced)));
        QCOMPARE(m_sim->healFaults().status, 200);
        QVERIFY(!m_sim->fetchToken().isEmpty());
    }

    void serviceFaults_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("connect"); // which call: connect or the subscription task
        QTest::newRow("connect 401") << u"connect_401"_s << true;
        QTest::newRow("tasks 401") << u"tasks_401"_s << false;
    }

    void serviceFaults()
    {
        QFETCH(QString, kind);
        QFETCH(bool, connect);
        QCOMPARE(m_sim->setFault({{u"kind"_s, kind}}).status, 200);
        const QString display = newTerminalId();
        auto call = [&] {
            return connect ? m_sim->request("PUT", connectPath(display), connectBody(), bearer(m_token))
                           : m_sim->request("POST",
                                            tasksPath(PlatformSim::posTerminalId(), PlatformSim::componentName()) +
                                                u"?sync=true"_s,
                                            subscribeBody(display), bearer(m_token));
        };
        QCOMPARE(call().status, 401);
        QCOMPARE(call().status, 401);
        QCOMPARE(m_sim->healFaults().status, 200);
        QCOMPARE(call().status, 200);
    }

    void dripFault()
    {
        QCOMPARE(
            m_sim->setFault({{u"kind"_s, u"drip"_s}, {u"path_contains"_s, u"/nowhere"_s}, {u"bytes_per_second"_s, 20}})
                .status,
            200);
        // Other paths answer at once.
        QCOMPARE(m_sim->request("GET", u"/images/client.png"_s).status, 200);
        QElapsedTimer clock;
        clock.start();
        const auto reply = m_sim->request("GET", u"/nowhere"_s);
        QCOMPARE(reply.status, 404);
        QCOMPARE(reply.object().value(u"detail"_s).toString(), u"Not Found"_s);
        // 22 bytes at 20 a second.
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(m_sim->healFaults().status, 200);
    }

    void hugeFault()
    {
        const qint64 size = 5 * 1024 * 1024 + 3;
        QCOMPARE(
            m_sim->setFault({{u"kind"_s, u"huge"_s}, {u"path_contains"_s, u"/connect"_s}, {u"bytes"_s, size}}).status,
            200);
        const auto reply = m_sim->request("PUT", connectPath(newTerminalId()), connectBody(), bearer(m_token));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body.size(), size);
        QVERIFY(reply.object().value(u"pad"_s).isString());
        QCOMPARE(m_sim->healFaults().status, 200);
        QVERIFY(m_sim->state().value(u"faults"_s).toArray().isEmpty());
    }

    void badFaults_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("unknown kind") << QByteArray("{\"kind\":\"meteor\"}");
        QTest::newRow("no kind") << QByteArray("{}");
        QTest::newRow("drip too fast") << QByteArray("{\"kind\":\"drip\",\"bytes_per_second\":0}");
        QTest::newRow("huge not a number") << QByteArray("{\"kind\":\"huge\",\"bytes\":\"big\"}");
    }

    void badFaults()
    {
        QFETCH(QByteArray, body);
        QCOMPARE(m_sim->request("POST", u"/control/fault"_s, body).status, 400);
        QVERIFY(m_sim->state().value(u"faults"_s).toArray().isEmpty());
    }

    void hangingAnswer()
    {
        QCOMPARE(m_sim->nextResponse({{u"path_contains"_s, u"/api/v1/payload/"_s}, {u"hang"_s, true}}).status, 200);
        const QString code = m_sim->issuePairCode();
        const auto hung = m_sim->request("GET", u"/api/v1/payload/"_s + code, {}, bearer(m_token), 700);
        QCOMPARE(hung.status, 0); // the client gave up
        // The request did arrive; the server just never said a word.
        QCOMPARE(m_sim->requests().size(), 1);
        QVERIFY(m_sim->logText().contains(u"no answer (scripted)"_s));
        // The simulator itself is not stuck.
        QCOMPARE(m_sim->request("GET", u"/api/v1/payload/"_s + code, {}, bearer(m_token)).status, 200);
    }

    void badControlCalls_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");

        QTest::newRow("body not JSON") << QByteArray("POST") << u"next-response"_s << QByteArray("{") << 400;
        QTest::newRow("status out of range")
            << QByteArray("POST") << u"next-response"_s << QByteArray("{\"status\":42}") << 400;
        QTest::newRow("nothing to script")
            << QByteArray("POST") << u"next-response"_s << QByteArray("{\"path_contains\":\"token\"}") << 400;
        QTest::newRow("context not an object")
            << QByteArray("POST") << u"publish-context"_s << QByteArray("{\"context\":[1]}") << 400;
        QTest::newRow("created_at not a text")
            << QByteArray("POST") << u"publish-context"_s << QByteArray("{\"context\":{},\"created_at\":5}") << 400;
        QTest::newRow("PIN not a text") << QByteArray("POST") << u"publish-config"_s
                                        << QByteArray("{\"settings_pin\":1234}") << 400;
        QTest::newRow("missing scenario")
            << QByteArray("POST") << u"scenario"_s << QByteArray("{\"file\":\"no_such_scenario.json\"}") << 400;
        QTest::newRow("unknown operation") << QByteArray("POST") << u"reboot"_s << QByteArray() << 404;
    }

    void badControlCalls()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, operation);
        QFETCH(QByteArray, body);
        QFETCH(int, status);

        const auto reply = m_sim->request(method, u"/control/"_s + operation, body);
        QCOMPARE(reply.status, status);
        QVERIFY(!reply.object().value(u"error"_s).toString().isEmpty());
        QCOMPARE(m_sim->state().value(u"pending_overrides"_s).toInt(), 0);
    }

    // ------------------------------------------------------------ HTTP handling

    void connectionHandling_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("closedByServer");

        const QByteArray state = "GET /control/state HTTP/1.1\r\nHost: x\r\n\r\n";
        QTest::newRow("keep-alive, pipelined") << state + state << QList<int>{200, 200} << false;
        QTest::newRow("Connection: close")
            << QByteArray("GET /control/state HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") << QList<int>{200}
            << true;
        QTest::newRow("HTTP/1.0 closes") << QByteArray("GET /control/state HTTP/1.0\r\n\r\n") << QList<int>{200}
                                         << true;
        QTest::newRow("chunked body")
            << QByteArray("POST /control/context HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "6\r\n{\"cont\r\n10\r\next\":{\"a\":1}}   \r\n0\r\n\r\n")
            << QList<int>{200} << false;
        QTest::newRow("malformed request line") << QByteArray("HELLO\r\n\r\n") << QList<int>{400} << true;
        QTest::newRow("oversized body") << QByteArray(
                                               "POST /control/context HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n")
                                        << QList<int>{413} << true;
        QTest::newRow("bad content length")
            << QByteArray("POST /control/context HTTP/1.1\r\nContent-Length: ten\r\n\r\n") << QList<int>{400} << true;
    }

    void connectionHandling()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QList<int>, statuses);
        QFETCH(bool, closedByServer);

        QTcpSocket socket;
        socket.connectToHost(u"127.0.0.1"_s, m_sim->port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(sent);
        QByteArray received;
        static const QRegularExpression statusLine(u"HTTP/1\\.1 (\\d{3}) "_s);
        auto countAnswers = [&received] {
            QList<int> found;
            auto it = statusLine.globalMatch(QString::fromUtf8(received));
            while (it.hasNext())
                found.append(it.next().captured(1).toInt());
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll(), countAnswers().size() >= statuses.size()), 5000);
        QCOMPARE(countAnswers(), statuses);
        if (closedByServer)
            QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
        else
            QVERIFY(received.contains("Connection: keep-alive"));
        if (sent.contains("chunked"))
            QVERIFY(m_sim->state().value(u"context"_s).toObject().value(u"a"_s).toInt() == 1);
    }

    void clientAskingToClose()
    {
        // The server closes after each answer; the client opens a new
        // connection every time and still gets whole answers.
        for (int i = 0; i < 3; ++i) {
            const auto reply = m_sim->request("GET", u"/images/client.png"_s, {}, {{"Connection", "close"}});
            QCOMPARE(reply.status, 200);
            QVERIFY(QImage::fromData(reply.body).width() > 0);
        }
    }

    void requestLog()
    {
        const QString code = m_sim->issuePairCode();
        m_sim->request("GET", u"/api/v1/payload/"_s + code, {}, bearer(m_token));
        m_sim->request("PUT", connectPath(u"log-test"_s), connectBody(), bearer(m_token));
        m_sim->state(); // control calls stay out of the log

        const QJsonArray log = m_sim->requests();
        QCOMPARE(log.size(), 2);
        const QJsonObject get = log[0].toObject();
        QCOMPARE(get.value(u"method"_s).toString(), u"GET"_s);
        QCOMPARE(get.value(u"path"_s).toString(), u"/api/v1/payload/"_s + code);
        QCOMPARE(get.value(u"headers"_s).toObject().value(u"authorization"_s).toString(), u"Bearer "_s + m_token);
        const QJsonObject put = log[1].toObject();
        QCOMPARE(put.value(u"method"_s).toString(), u"PUT"_s);
        QCOMPARE(put.value(u"body"_s).toString().toUtf8(), connectBody());

        m_sim->clearRequests();
        QCOMPARE(m_sim->requests().size(), 0);
        // Tokens never reach the simulator's own output.
        QVERIFY(!m_sim->logText().contains(m_token));
    }

    // ------------------------------------------------------------ pictures

    void images_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("decodes");
        for (const char *name : {"promo_1.jpg", "promo_2.jpg", "promo_3.png", "greeting_logo.png", "client.png",
                                 "dish_1.jpg", "dish_2.jpg", "dish_3.jpg"})
            QTest::newRow(name) << QString::fromLatin1(name) << 200 << true;
        QTest::newRow("broken.png") << u"broken.png"_s << 200 << false;
        QTest::newRow("unknown") << u"nothing.png"_s << 404 << false;
        QTest::newRow("path outside") << u"..%2Fsim.log"_s << 404 << false;
    }

    void images()
    {
        QFETCH(QString, name);
        QFETCH(int, status);
        QFETCH(bool, decodes);
        const auto reply = m_sim->request("GET", u"/images/"_s + name);
        QCOMPARE(reply.status, status);
        QImage image;
        QCOMPARE(image.loadFromData(reply.body), decodes);
        if (decodes)
            QVERIFY(image.width() >= 200 && image.height() >= 200);
    }

    // ------------------------------------------------------------ scenarios

    void scenarioFiles_data()
    {
        QTest::addColumn<QString>("file");
        const QStringList files = QDir(PlatformSim::scenarioDir()).entryList({u"*.json"_s}, QDir::Files);
        QVERIFY(files.contains(u"demo.json"_s));
        for (const QString &file : files)
            QTest::newRow(qPrintable(file)) << file;
    }

    void scenarioFiles()
    {
        QFETCH(QString, file);
        const QJsonArray steps = scenarioSteps(file);
        QVERIFY(!steps.isEmpty());
        QStringList problems;
        QSet<QString> images;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QJsonObject step = steps[i].toObject();
            const QJsonObject context = step.value(u"context"_s).toObject();
            QVERIFY2(!context.isEmpty(), qPrintable(u"step %1 has no context"_s.arg(i)));
            checkObject(context, kContext, u"step %1"_s.arg(i), &problems);
            if (context.value(u"terminalId"_s).toString() != u"{{pos_terminal_id}}"_s)
                problems << u"step %1: the context does not come from the simulated terminal"_s.arg(i);
            if (step.contains(u"delay_ms"_s) && !isWhole(step.value(u"delay_ms"_s)))
                problems << u"step %1: bad delay"_s.arg(i);
            QStringList texts;
            collectStrings(context, &texts);
            for (const QString &text : texts)
                if (text.startsWith(u"{{sim}}"_s))
                    images.insert(text.mid(7));
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        // Every picture a scenario names is one the simulator serves.
        for (const QString &path : images)
            QVERIFY2(m_sim->request("GET", path).status == 200, qPrintable(path));
    }

    void scenarioStories_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *file : {"order_growing.json", "payment.json", "closed_with_points.json", "idle_promos.json",
                                 "loyalty_guest.json", "anonymous_guest.json", "demo.json"})
            QTest::newRow(file) << QString::fromLatin1(file);
    }

    void scenarioStories()
    {
        QFETCH(QString, file);
        const QJsonArray steps = scenarioSteps(file);
        QVERIFY(!steps.isEmpty());
        QList<QJsonObject> contexts;
        for (const auto &step : steps)
            contexts << step.toObject().value(u"context"_s).toObject();
        auto order = [](const QJsonObject &c) { return c.value(u"order"_s).toObject(); };
        auto loyalty = [&order](const QJsonObject &c) { return order(c).value(u"loyalty"_s).toObject(); };
        auto isPay = [](const QJsonObject &c) { return c.value(u"currentIikoScreen"_s) == u"OrderPayScreen"_s; };
        auto isClosed = [&order](const QJsonObject &c) { return order(c).value(u"status"_s) == u"Closed"_s; };
        auto isIdle = [](const QJsonObject &c) {
            return !c.value(u"orderOpened"_s).toBool() && !c.value(u"greetingPromoImages"_s).toArray().isEmpty();
        };

        if (file == u"order_growing.json"_s) {
            qsizetype previous = -1;
            bool longName = false, modifiers = false, secondary = false;
            for (const QJsonObject &c : contexts) {
                const QJsonArray items = order(c).value(u"orderItems"_s).toArray();
                QVERIFY(items.size() > previous);
                previous = items.size();
                for (const auto &item : items) {
                    const QJsonObject primary = item[u"primary"_s].toObject();
                    longName |= primary.value(u"name"_s).toString().size() >= 40;
                    modifiers |= !primary.value(u"modifiers"_s).toArray().isEmpty();
                    secondary |= item.toObject().contains(u"secondary"_s);
                }
            }
            QVERIFY(longName && modifiers && secondary);
        } else if (file == u"payment.json"_s) {
            QVERIFY(isPay(contexts.last()));
            QVERIFY(!isClosed(contexts.last()));
        } else if (file == u"closed_with_points.json"_s) {
            QVERIFY(isClosed(contexts.last()));
            QVERIFY(loyalty(contexts.last()).value(u"orderPointsEarned"_s).toInt() > 0);
            QVERIFY(order(contexts.last()).contains(u"client"_s));
        } else if (file == u"idle_promos.json"_s) {
            for (const QJsonObject &c : contexts)
                QVERIFY(isIdle(c) && !c.contains(u"order"_s));
        } else if (file == u"loyalty_guest.json"_s) {
            const QJsonObject last = contexts.last();
            QVERIFY(!order(last).value(u"client"_s).toObject().value(u"name"_s).toString().isEmpty());
            QVERIFY(decimalOf(order(last).value(u"discountAmount"_s)) > 0);
            QVERIFY(loyalty(last).value(u"clientPointsAvailable"_s).toInt() > 0);
            QVERIFY(loyalty(last).value(u"orderPointsSpent"_s).toDouble() > 0);
            QVERIFY(!loyalty(last).value(u"promotions"_s).toArray().isEmpty());
            QVERIFY(!loyalty(last).value(u"recommendations"_s).toArray().isEmpty());
        } else if (file == u"anonymous_guest.json"_s) {
            for (const QJsonObject &c : contexts) {
                QVERIFY(!order(c).contains(u"client"_s));
                QVERIFY(!loyalty(c).value(u"anonymousQrData"_s).toString().isEmpty());
                QVERIFY(loyalty(c).value(u"loyaltyEnabled"_s).toBool());
            }
        } else if (file == u"demo.json"_s) {
            // The loop's phases, each run of equal phases counted once.
            QStringList phases;
            for (const QJsonObject &c : contexts) {
                const QString guest = order(c).contains(u"client"_s) ? u"guest"_s : u"anonymous"_s;
                const QString phase = isIdle(c)     ? u"idle"_s
                                      : isClosed(c) ? guest + u" closed"_s
                                      : isPay(c)    ? guest + u" payment"_s
                                                    : guest + u" order"_s;
                if (phases.isEmpty() || phases.last() != phase)
                    phases << phase;
            }
            QCOMPARE(phases, (QStringList{u"idle"_s, u"guest order"_s, u"guest payment"_s, u"guest closed"_s, u"idle"_s,
                                          u"anonymous order"_s, u"anonymous payment"_s, u"anonymous closed"_s}));
            bool discount = false, points = false;
            for (const QJsonObject &c : contexts) {
                discount |= decimalOf(order(c).value(u"discountAmount"_s)) > 0;
                points |= loyalty(c).value(u"orderPointsEarned"_s).toInt() > 0;
            }
            QVERIFY(discount && points);
        }
    }

    void scenarioPlayback()
    {
        const QJsonArray steps = scenarioSteps(u"payment.json"_s);
        QCOMPARE(steps.size(), 2);
        auto expected = [this, &steps](int i) {
            QByteArray text = QJsonDocument(steps[i].toObject().value(u"context"_s).toObject()).toJson();
            text.replace("{{sim}}", m_sim->baseUrl().toUtf8());
            text.replace("{{pos_terminal_id}}", PlatformSim::posTerminalId().toUtf8());
            return QJsonDocument::fromJson(text).object();
        };
        auto subscribedContext = [this] {
            const auto reply = m_sim->request(
                "POST", tasksPath(PlatformSim::posTerminalId(), PlatformSim::componentName()) + u"?sync=true"_s,
                subscribeBody(newTerminalId()), bearer(m_token));
            return reply.object().value(u"result"_s).toObject();
        };

        QCOMPARE(m_sim->playScenario(u"payment"_s, false, true).status, 200);
        QCOMPARE(subscribedContext(), expected(0));
        QCOMPARE(m_sim->scenarioNext().status, 200);
        QCOMPARE(subscribedContext(), expected(1));
        QCOMPARE(m_sim->scenarioNext().status, 409); // no loop: over

        // In a loop on the timer, the steps keep coming round.
        QCOMPARE(m_sim->playScenario(u"payment.json"_s, true, false, 20).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->state().value(u"scenario"_s).toObject().value(u"loops_done"_s).toInt() >= 2,
                                 10000);
        m_sim->control("POST", u"scenario/stop"_s);
        QVERIFY(!m_sim->state().value(u"scenario"_s).toObject().value(u"running"_s).toBool());
    }

    // ------------------------------------------------------------ broker

    void publishWithoutBroker()
    {
        // Nothing listens on port 1: the answer says so at once, and the
        // simulator keeps serving.
        PlatformSim sim({u"--amqp-port"_s, u"1"_s});
        QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
        connectDisplay(sim, newTerminalId());
        QElapsedTimer clock;
        clock.start();
        const auto reply = sim.publishContext(QJsonObject{{u"orderOpened"_s, false}});
        QCOMPARE(reply.status, 502);
        QVERIFY2(reply.object().value(u"error"_s).toString().contains(u"cannot reach the broker"_s),
                 reply.body.constData());
        QCOMPARE(sim.state().value(u"publish_failures"_s).toInt(), 1);
        QCOMPARE(sim.request("GET", u"/images/client.png"_s).status, 200);
    }

    void publishBeforeAnyDisplay()
    {
        PlatformSim sim;
        QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
        const auto reply = sim.publishContext(QJsonObject{{u"orderOpened"_s, false}});
        QCOMPARE(reply.status, 409);
        QVERIFY(reply.object().value(u"error"_s).toString().contains(u"terminal_id"_s));
    }

    void publishContext_data()
    {
        QTest::addColumn<QJsonObject>("options");
        QTest::addColumn<QJsonObject>("expectedData"); // keys that must hold these values; null: must be absent

        const QString other = newTerminalId();
        QTest::newRow("defaults") << QJsonObject{}
                                  << QJsonObject{{u"component_key"_s, u"guest-screen-app"_s},
                                                 {u"method"_s, u"gs_update_context"_s},
                                                 {u"relative_expiration"_s, 60}};
        QTest::newRow("given created_at") << QJsonObject{{u"created_at"_s, u"2024-05-01T10:00:00.000Z"_s}}
                                          << QJsonObject{{u"created_at"_s, u"2024-05-01T10:00:00.000Z"_s}};
        QTest::newRow("no created_at") << QJsonObject{{u"created_at"_s, QJsonValue()}}
                                       << QJsonObject{{u"created_at"_s, QJsonValue()}};
        QTest::newRow("another display's id")
            << QJsonObject{{u"terminal_id"_s, other}} << QJsonObject{{u"terminal_id"_s, other}};
        QTest::newRow("another component") << QJsonObject{{u"component_key"_s, u"kitchen-screen"_s}}
                                           << QJsonObject{{u"component_key"_s, u"kitchen-screen"_s}};
        QTest::newRow("another task") << QJsonObject{{u"method"_s, u"gs_ping"_s}}
                                      << QJsonObject{{u"method"_s, u"gs_ping"_s}};
    }

    void publishContext()
    {
        QFETCH(QJsonObject, options);
        QFETCH(QJsonObject, expectedData);
        const auto port = PlatformSim::brokerPort();
        if (!port)
            QSKIP("GD_AMQP_PORT is not set: no test broker");

        const QString display = newTerminalId();
        connectDisplay(*m_sim, display);
        DisplayQueue queue(*port, display);
        QVERIFY2(queue.isReady(), qPrintable(queue.error()));

        const QJsonObject context{{u"orderOpened"_s, true},
                                  {u"order"_s, QJsonObject{{u"number"_s, 12}, {u"discountAmount"_s, u"5.50"_s}}}};
        const auto reply = m_sim->publishContext(context, options);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.object().value(u"routed"_s).toBool(), true);
        QCOMPARE(reply.object().value(u"exchange"_s).toString(), display + u"-guest-screen-app"_s);

        const std::optional<QByteArray> body = queue.next();
        QVERIFY(body);
        const QJsonObject envelope = QJsonDocument::fromJson(*body).object();
        QCOMPARE(envelope.keys(), (QStringList{u"data"_s, u"method"_s}));
        QCOMPARE(envelope.value(u"method"_s).toString(), u"create_task"_s);
        const QJsonObject data = envelope.value(u"data"_s).toObject();
        QVERIFY(!data.value(u"id"_s).toString().isEmpty());
        QVERIFY(isWhole(data.value(u"relative_expiration"_s)));
        if (!expectedData.contains(u"terminal_id"_s))
            QCOMPARE(data.value(u"terminal_id"_s).toString(), display);
        if (!expectedData.contains(u"created_at"_s)) {
            const QDateTime created = QDateTime::fromString(data.value(u"created_at"_s).toString(), Qt::ISODateWithMs);
            QVERIFY(created.isValid());
            QVERIFY(qAbs(created.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        }
        for (auto it = expectedData.begin(); it != expectedData.end(); ++it) {
            if (it.value().isNull())
                QVERIFY2(!data.contains(it.key()), qPrintable(it.key()));
            else
                QCOMPARE(data.value(it.key()), it.value());
        }
        // The context goes out as given, from the simulated terminal.
        QJsonObject sent = context;
        sent.insert(u"terminalId"_s, PlatformSim::posTerminalId());
        QCOMPARE(data.value(u"payload"_s).toObject(), sent);
    }

    void clockSkew_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("two minutes fast") << qint64(120);
        QTest::newRow("an hour slow") << qint64(-3600);
        QTest::newRow("year 9999") << QDateTime::currentDateTimeUtc().secsTo(
            QDateTime(QDate(9999, 6, 1), QTime(0, 0), QTimeZone::utc()));
    }

    void clockSkew()
    {
        QFETCH(qint64, seconds);
        const auto port = PlatformSim::brokerPort();
        if (!port)
            QSKIP("GD_AMQP_PORT is not set: no test broker");
        const QString display = newTerminalId();
        connectDisplay(*m_sim, display);
        DisplayQueue queue(*port, display);
        QVERIFY2(queue.isReady(), qPrintable(queue.error()));

        QCOMPARE(m_sim->setClockSkew(seconds).status, 200);
        QCOMPARE(m_sim->state().value(u"clock_skew_seconds"_s).toInteger(), seconds);
        QCOMPARE(m_sim->publishContext(QJsonObject{{u"orderOpened"_s, false}}).status, 200);
        // A given time is still sent as given.
        QCOMPARE(m_sim
                     ->publishContext(QJsonObject{{u"orderOpened"_s, false}},
                                      {{u"created_at"_s, u"2024-05-01T10:00:00.000Z"_s}})
                     .status,
                 200);
        QCOMPARE(m_sim->setClockSkew(0).status, 200);

        const std::optional<QByteArray> skewed = queue.next();
        QVERIFY(skewed);
        const QDateTime created = QDateTime::fromString(
            QJsonDocument::fromJson(*skewed).object().value(u"data"_s).toObject().value(u"created_at"_s).toString(),
            Qt::ISODateWithMs);
        QVERIFY(created.isValid());
        QVERIFY(qAbs(QDateTime::currentDateTimeUtc().addSecs(seconds).secsTo(created)) < 60);
        const std::optional<QByteArray> given = queue.next();
        QVERIFY(given);
        QCOMPARE(QJsonDocument::fromJson(*given).object().value(u"data"_s).toObject().value(u"created_at"_s).toString(),
                 u"2024-05-01T10:00:00.000Z"_s);
        QCOMPARE(m_sim->request("POST", u"/control/clock-skew"_s, "{\"seconds\":\"soon\"}").status, 400);
    }

    void publishContextFromAnotherTerminal_data()
    {
        QTest::addColumn<QJsonValue>("contextTerminal");
        QTest::addColumn<QJsonValue>("expected");
        const QString other = newTerminalId();
        QTest::newRow("another terminal") << QJsonValue(other) << QJsonValue(other);
        QTest::newRow("no terminal") << QJsonValue(QJsonValue::Null) << QJsonValue(QJsonValue::Undefined);
    }

    void publishContextFromAnotherTerminal()
    {
        QFETCH(QJsonValue, contextTerminal);
        QFETCH(QJsonValue, expected);
        const auto port = PlatformSim::brokerPort();
        if (!port)
            QSKIP("GD_AMQP_PORT is not set: no test broker");
        const QString display = newTerminalId();
        connectDisplay(*m_sim, display);
        DisplayQueue queue(*port, display);
        QVERIFY2(queue.isReady(), qPrintable(queue.error()));

        const QJsonObject context{{u"terminalId"_s, PlatformSim::posTerminalId()}, {u"orderOpened"_s, false}};
        QCOMPARE(m_sim->publishContext(context, {{u"context_terminal_id"_s, contextTerminal}}).status, 200);
        const auto body = queue.next();
        QVERIFY(body);
        const QJsonObject payload =
            QJsonDocument::fromJson(*body).object().value(u"data"_s).toObject().value(u"payload"_s).toObject();
        QCOMPARE(payload.value(u"terminalId"_s), expected);
    }

    void publishConfigAndRaw()
    {
        const auto port = PlatformSim::brokerPort();
        if (!port)
            QSKIP("GD_AMQP_PORT is not set: no test broker");
        PlatformSim sim;
        QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
        const QString display = newTerminalId();
        connectDisplay(sim, display);
        DisplayQueue queue(*port, display);
        QVERIFY2(queue.isReady(), qPrintable(queue.error()));

        const auto reply = sim.publishConfig({{u"session_timeout_minutes"_s, 15}, {u"settings_pin"_s, u"9876"_s}});
        QCOMPARE(reply.status, 200);
        QVERIFY(!reply.body.contains("9876"));
        const auto config = queue.next();
        QVERIFY(config);
        const QJsonObject envelope = QJsonDocument::fromJson(*config).object();
        QCOMPARE(envelope.value(u"method"_s).toString(), u"update_config"_s);
        const QJsonObject data = envelope.value(u"data"_s).toObject();
        QCOMPARE(data.keys(), (QStringList{u"data"_s, u"key"_s, u"terminal_id"_s}));
        QCOMPARE(data.value(u"terminal_id"_s).toString(), display);
        QCOMPARE(data.value(u"key"_s).toString(), u"guest-screen-app"_s);
        QCOMPARE(data.value(u"data"_s).toObject(),
                 (QJsonObject{{u"session_timeout_minutes"_s, 15}, {u"settings_pin"_s, u"9876"_s}}));
        // The next connect hands out the same configuration.
        const auto connect = sim.request("PUT", connectPath(display), connectBody(), bearer(sim.fetchToken()));
        QCOMPARE(connect.object()[u"config"_s][u"data"_s][u"settings_pin"_s].toString(), u"9876"_s);

        // A raw body arrives byte for byte, however broken.
        const QByteArray raw = "{\"method\":\"create_task\",\"data\": [broken";
        QCOMPARE(sim.publishRaw(raw).status, 200);
        QCOMPARE(queue.next(), std::optional<QByteArray>(raw));
        // The PIN is not written to the simulator's output.
        QVERIFY(!sim.logText().contains(u"9876"_s));
    }

    void publishToMissingExchangeRecovers()
    {
        const auto port = PlatformSim::brokerPort();
        if (!port)
            QSKIP("GD_AMQP_PORT is not set: no test broker");
        PlatformSim sim;
        QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
        const QString display = newTerminalId();
        connectDisplay(sim, display);

        // The display has not declared its exchange yet: the broker refuses.
        const auto refused = sim.publishContext(QJsonObject{{u"orderOpened"_s, false}});
        QCOMPARE(refused.status, 502);
        QVERIFY2(refused.object().value(u"error"_s).toString().contains(u"404"_s), refused.body.constData());

        DisplayQueue queue(*port, display);
        QVERIFY2(queue.isReady(), qPrintable(queue.error()));
        const auto accepted = sim.publishContext(QJsonObject{{u"orderOpened"_s, true}});
        QCOMPARE(accepted.status, 200);
        QVERIFY(accepted.object().value(u"routed"_s).toBool());
        QVERIFY(queue.next());
    }

    void publishAfterTheBrokerDroppedTheLink()
    {
        const auto port = PlatformSim::brokerPort();
        const QString node = qEnvironmentVariable("GD_RABBIT_NODE");
        if (!port || node.isEmpty())
            QSKIP("GD_AMQP_PORT and GD_RABBIT_NODE are not set: no test broker to steer");
        PlatformSim sim;
        QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
        const QString first = newTerminalId();
        connectDisplay(sim, first);
        {
            DisplayQueue queue(*port, first);
            QVERIFY2(queue.isReady(), qPrintable(queue.error()));
            QCOMPARE(sim.publishContext(QJsonObject{{u"orderOpened"_s, false}}).status, 200);
            QVERIFY(sim.state().value(u"amqp_connected"_s).toBool());
        }

        // The broker throws every client out, the simulator among them.
        QVERIFY(RabbitNode::closeAllConnections());

        const QString second = newTerminalId();
        connectDisplay(sim, second);
        DisplayQueue queue(*port, second);
        QVERIFY2(queue.isReady(), qPrintable(queue.error()));
        const auto reply = sim.publishContext(QJsonObject{{u"orderOpened"_s, true}});
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.object().value(u"routed"_s).toBool());
        QVERIFY(queue.next());
    }

    void scenarioStepsArePublished()
    {
        const auto port = PlatformSim::brokerPort();
        if (!port)
            QSKIP("GD_AMQP_PORT is not set: no test broker");
        const QString display = newTerminalId();
        connectDisplay(*m_sim, display);
        DisplayQueue queue(*port, display);
        QVERIFY2(queue.isReady(), qPrintable(queue.error()));

        QCOMPARE(m_sim->playScenario(u"order_growing.json"_s, false, true).status, 200);
        QCOMPARE(m_sim->scenarioNext().status, 200);
        QList<QJsonObject> received;
        for (int i = 0; i < 2; ++i) {
            const auto body = queue.next();
            QVERIFY(body);
            received << QJsonDocument::fromJson(*body).object().value(u"data"_s).toObject();
        }
        QCOMPARE(received[0].value(u"method"_s).toString(), u"gs_update_context"_s);
        const QJsonObject second = received[1].value(u"payload"_s).toObject();
        QCOMPARE(second.value(u"terminalId"_s).toString(), PlatformSim::posTerminalId());
        QCOMPARE(second[u"order"_s][u"orderItems"_s].toArray().size(), 1);
        // Later steps are never older than earlier ones.
        QVERIFY(QDateTime::fromString(received[0].value(u"created_at"_s).toString(), Qt::ISODateWithMs) <=
                QDateTime::fromString(received[1].value(u"created_at"_s).toString(), Qt::ISODateWithMs));
        QVERIFY(second[u"greetingLogoImage"_s].toString().startsWith(m_sim->baseUrl()));
    }
};

QTEST_MAIN(TestPosPlatformSim)
#include "test_pos_platform_sim.moc"
