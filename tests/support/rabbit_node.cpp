/*
 * Drives a real RabbitMQ node and prepares the receiving side that is tested against it.
 * Environment variables name the node: admin commands reach it through rabbitmqctl, run locally or
 * over a relay, and messages go to its loopback port over one blocking connection. That connection
 * opens on first use, and a null handle means it is closed, which the retry in publishing relies
 * on. The JSON builders make the message bodies. The display fixture registers the app's services
 * in the shared locator, feeds them paired data and then reads back the greeting, the change count
 * and the log.
 */
#include "support/rabbit_node.h"

#include "app/services/service_app_context.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"

#include <amqp.h>
#include <amqp_tcp_socket.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QtDebug>

#include <sys/time.h>

using namespace Qt::StringLiterals;

// No value means no broker to test against: the variable is unset, not a number, zero or negative.
// "5673" gives 5673; "abc" and "0" give none.
std::optional<int> RabbitNode::port()
{
    bool ok = false;
    const int value = qEnvironmentVariable("GD_AMQP_PORT").toInt(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

QString RabbitNode::nodeName()
{
    return qEnvironmentVariable("GD_RABBIT_NODE");
}

const char *RabbitNode::missingMessage()
{
    return "no RabbitMQ node: run through scripts/test, or start one with "
           "'source scripts/lib.sh; gd_start_rabbit' and export GD_AMQP_PORT and GD_RABBIT_NODE";
}

RabbitMQConfig RabbitNode::config()
{
    RabbitMQConfig c;
    c.user = u"guest"_s;
    c.password = u"guest"_s;
    c.vhost = u"/"_s;
    c.host = u"127.0.0.1"_s;
    // Falls back to AMQP's standard port, so a config can be built without a broker. Ask port() to
    // learn whether there is one.
    c.port = QString::number(port().value_or(5672));
    return c;
}

namespace {

// The result of one rabbitmqctl call, whichever way it ran. `ok` needs an exit code of 0; `err`
// holds the program's error output or the reason the relay wasn't reached.
struct CtlRun {
    bool ok = false;
    QByteArray out;
    QByteArray err;
};

// Under Wine a Linux program that a Windows one starts runs, but its end is
// never seen: the Windows tests reach rabbitmqctl through scripts/test's
// relay on the port GD_RABBITMQCTL_RELAY names (one JSON line of arguments
// in, one JSON object with its exit code and output back).
CtlRun runThroughRelay(int relayPort, const QStringList &arguments)
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, static_cast<quint16>(relayPort));
    if (!socket.waitForConnected(5'000))
        return {false, {}, "no rabbitmqctl relay: " + socket.errorString().toUtf8()};
    // The newline ends the request. Compact JSON escapes line breaks inside strings, so the
    // arguments always fit on one line.
    socket.write(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n');
    QByteArray reply;
    // The reply carries no length: the relay closing the connection marks its end. The 120 s apply
    // to each wait for more data, not to the whole reply.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(120'000))
        reply += socket.readAll();
    // Data that came in together with the close is still buffered when the loop stops.
    reply += socket.readAll();
    const QJsonObject answer = QJsonDocument::fromJson(reply).object();
    // A missing, cut or unreadable reply parses to an empty object. Its code then reads as -1, so
    // the run counts as failed.
    return {answer.value(u"code"_s).toInt(-1) == 0, answer.value(u"out"_s).toString().toUtf8(),
            answer.value(u"err"_s).toString().toUtf8()};
}

// Adds the node's name and the quiet flag before the arguments, for both ways of running. Without
// -q, informational lines could mix with the output that callers parse.
CtlRun runCtl(const QStringList &arguments)
{
    const QStringList all = QStringList{u"-n"_s, RabbitNode::nodeName(), u"-q"_s} + arguments;
    // An unset variable or one that is no number reads as 0, which selects the local program.
    if (const int relayPort = qEnvironmentVariableIntValue("GD_RABBITMQCTL_RELAY"); relayPort > 0)
        return runThroughRelay(relayPort, all);
    QProcess process;
    process.start(u"rabbitmqctl"_s, all);
    // The order matters: exit status and code mean something only once the process has finished. A
    // program that couldn't be started fails at the first test.
    const bool ok =
        process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return {ok, process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

// Returns empty bytes on failure and also for a command that prints nothing. Use run() where the
// two must be told apart.
QByteArray RabbitNode::ctl(const QStringList &arguments)
{
    const CtlRun run = runCtl(arguments);
    if (!run.ok) {
        qWarning() << "rabbitmqctl" << arguments << "failed:" << run.err;
        return {};
    }
    return run.out;
}

// A failed command gives an empty array, the same as a listing without rows; only the warning from
// ctl() shows the difference.
QJsonArray RabbitNode::ctlRows(const QStringList &arguments)
{
    return QJsonDocument::fromJson(ctl(arguments + QStringList{u"--formatter"_s, u"json"_s})).array();
}

// Logs nothing on failure, unlike ctl(), so it suits commands that are expected to fail.
bool RabbitNode::run(const QStringList &arguments)
{
    return runCtl(arguments).ok;
}

// Doesn't connect yet; the first publish or exchange call does. `confirm` decides whether
// publish() can tell a routed message from an unroutable one.
RabbitPublisher::RabbitPublisher(int port, bool confirm) : m_port(port), m_confirm(confirm) {}

RabbitPublisher::~RabbitPublisher()
{
    if (m_conn) {
        // The channel is closed before the connection that carries it, and both before reset()
        // frees the handle.
        amqp_channel_close(m_conn, 1, AMQP_REPLY_SUCCESS);
        amqp_connection_close(m_conn, AMQP_REPLY_SUCCESS);
    }
    reset();
}

// Clears the handle after freeing it. The null is what makes ensureOpen() connect again and
// publish() try once more, so failure paths must come through here.
void RabbitPublisher::reset()
{
    if (m_conn)
        amqp_destroy_connection(m_conn);
    m_conn = nullptr;
}

// Opens everything or nothing: each failed step resets, so a handle left set means a logged-in
// connection with channel 1 open. A handle already set is taken as it is; a connection the broker
// has closed since then shows only at the next use.
bool RabbitPublisher::ensureOpen()
{
    if (m_conn)
        return true;
    m_conn = amqp_new_connection();
    // The socket belongs to the connection and is freed with it.
    amqp_socket_t *socket = amqp_tcp_socket_new(m_conn);
    timeval timeout{5, 0};
    // Also bounds login, channel and exchange calls to 5 s each, which would otherwise wait
    // without end for a silent broker.
    amqp_set_rpc_timeout(m_conn, &timeout);
    if (!socket || amqp_socket_open_noblock(socket, "127.0.0.1", m_port, &timeout) != AMQP_STATUS_OK) {
        reset();
        return false;
    }
    // The 0 before the login method turns heartbeats off. Nothing here would send them between two
    // publishes, and the broker would drop an idle connection.
    if (amqp_login(m_conn, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, "guest", "guest").reply_type !=
        AMQP_RESPONSE_NORMAL) {
        reset();
        return false;
    }
    amqp_channel_open(m_conn, 1);
    // amqp_channel_open() doesn't report the outcome in a status code; the reply to the last call
    // has to be fetched.
    if (amqp_get_rpc_reply(m_conn).reply_type != AMQP_RESPONSE_NORMAL) {
        reset();
        return false;
    }
    if (m_confirm) {
        // Confirm mode belongs to the channel, so it is selected again on every new connection,
        // before anything is published.
        amqp_confirm_select(m_conn, 1);
        if (amqp_get_rpc_reply(m_conn).reply_type != AMQP_RESPONSE_NORMAL) {
            reset();
            return false;
        }
    }
    return true;
}

RabbitPublisher::Result RabbitPublisher::publish(const QString &exchange, const QString &routingKey,
                                                 const QByteArray &body)
{
    // One more try on a fresh connection: the broker may have closed the old
    // one since the last publish.
    const Result first = publishOnce(exchange, routingKey, body);
    // Failed has two causes, and the handle tells them apart. Null means the connection was
    // dropped, so a second try makes sense; still set means the broker refused the message with a
    // nack, which is final.
    if (first != Result::Failed || m_conn)
        return first;
    return publishOnce(exchange, routingKey, body);
}

RabbitPublisher::Result RabbitPublisher::publishOnce(const QString &exchange, const QString &routingKey,
                                                     const QByteArray &body)
{
    if (!ensureOpen())
        return Result::Failed;
    // amqp_cstring_bytes() just points at the text, so the UTF-8 copies need names that keep them
    // alive during the call.
    const QByteArray exchangeUtf8 = exchange.toUtf8();
    const QByteArray keyUtf8 = routingKey.toUtf8();
    amqp_basic_properties_t properties{};
    // The flags say which properties are sent; without this one the content type would be ignored.
    properties._flags = AMQP_BASIC_CONTENT_TYPE_FLAG;
    properties.content_type = amqp_cstring_bytes("application/json");
    const amqp_bytes_t bodyBytes{static_cast<size_t>(body.size()), const_cast<char *>(body.constData())};
    // The message is mandatory only with confirms on: the broker then returns one that no queue
    // takes, instead of silently dropping it.
    const int status =
        amqp_basic_publish(m_conn, 1, amqp_cstring_bytes(exchangeUtf8.constData()),
                           amqp_cstring_bytes(keyUtf8.constData()), m_confirm ? 1 : 0, 0, &properties, bodyBytes);
    if (status != AMQP_STATUS_OK) {
        reset();
        return Result::Failed;
    }
    // Sent says no more than that the message was written to the connection.
    if (!m_confirm)
        return Result::Sent;

    // For an unroutable message the broker sends the return first and the ack after it. The return
    // is remembered here until the ack arrives: return then ack gives Unroutable, ack alone gives
    // Routed.
    bool returned = false;
    for (;;) {
        amqp_frame_t frame{};
        timeval timeout{5, 0};
        // Each frame gets a fresh 5 s. After a time-out the connection has to go, because a late
        // ack would be taken for that of the next message.
        if (amqp_simple_wait_frame_noblock(m_conn, &frame, &timeout) != AMQP_STATUS_OK) {
            reset();
            return Result::Failed;
        }
        if (frame.frame_type != AMQP_FRAME_METHOD)
            continue;
        switch (frame.payload.method.id) {
        case AMQP_BASIC_RETURN_METHOD: {
            amqp_message_t message{};
            // The returned message follows as header and body frames. They are read off here, so
            // that the loop goes on with the next method.
            if (amqp_read_message(m_conn, frame.channel, &message, 0).reply_type != AMQP_RESPONSE_NORMAL) {
                reset();
                return Result::Failed;
            }
            amqp_destroy_message(&message);
            returned = true;
            break;
        }
        case AMQP_BASIC_ACK_METHOD:
            return returned ? Result::Unroutable : Result::Routed;
        // The connection stays open, which keeps publish() from sending the message again.
        case AMQP_BASIC_NACK_METHOD:
            return Result::Failed;
        // Publishing to an exchange that doesn't exist ends here: the broker closes the channel.
        // The reset makes publish() try once more before it reports Failed.
        case AMQP_CHANNEL_CLOSE_METHOD:
        case AMQP_CONNECTION_CLOSE_METHOD:
            reset();
            return Result::Failed;
        default:
            break;
        }
    }
}

namespace RabbitBodies {

// Only the terminal and the greeting vary, so tests tell contexts apart by the greeting. The price
// is text while the quantity is a number.
QJsonObject context(const QString &terminalId, const QString &greeting)
{
    return QJsonObject{
        {u"terminalId"_s, terminalId},
        {u"greetingText"_s, greeting},
        {u"currentIikoScreen"_s, u"OrderEditScreen"_s},
        {u"orderOpened"_s, true},
        {u"order"_s, QJsonObject{{u"id"_s, u"order-1"_s},
                                 {u"number"_s, 17},
                                 {u"status"_s, u"New"_s},
                                 {u"orderItems"_s,
                                  QJsonArray{QJsonObject{{u"itemType"_s, 0},
                                                         {u"primary"_s, QJsonObject{{u"name"_s, u"Борщ"_s},
                                                                                    {u"quantity"_s, 1},
                                                                                    {u"price"_s, u"350.00"_s}}}}}}}},
    };
}

// Two ids are involved: `displayId` addresses the task to the display, while the context inside
// names its own terminal.
QByteArray contextTask(const QString &displayId, const QJsonObject &context, const std::optional<QString> &createdAt,
                       const QString &componentKey, const QString &taskMethod)
{
    QJsonObject data{{u"id"_s, u"task-7"_s},         {u"terminal_id"_s, displayId}, {u"component_key"_s, componentKey},
                     {u"relative_expiration"_s, 60}, {u"method"_s, taskMethod},     {u"payload"_s, context}};
    // Without a value the key is left out, not sent as null.
    if (createdAt)
        data.insert(u"created_at"_s, *createdAt);
    return QJsonDocument(QJsonObject{{u"method"_s, u"create_task"_s}, {u"data"_s, data}})
        .toJson(QJsonDocument::Compact);
}

// The settings sit one level deeper than in a task: the outer data names the display and the key,
// the inner data holds the values.
QByteArray updateConfig(const QString &displayId, const QString &settingsPin, int sessionTimeoutMinutes,
                        const QString &key)
{
    const QJsonObject data{{u"terminal_id"_s, displayId},
                           {u"key"_s, key},
                           {u"data"_s, QJsonObject{{u"session_timeout_minutes"_s, sessionTimeoutMinutes},
                                                   {u"settings_pin"_s, settingsPin}}}};
    return QJsonDocument(QJsonObject{{u"method"_s, u"update_config"_s}, {u"data"_s, data}})
        .toJson(QJsonDocument::Compact);
}

} // namespace RabbitBodies

bool RabbitPublisher::declareExchange(const QString &name, bool durable, bool autoDelete)
{
    if (!ensureOpen())
        return false;
    const QByteArray utf8 = name.toUtf8();
    // The zeros mean neither passive nor internal. Declaring an existing exchange again with other
    // flags makes the broker close the channel, so the result is false and the next call
    // reconnects.
    amqp_exchange_declare(m_conn, 1, amqp_cstring_bytes(utf8.constData()), amqp_cstring_bytes("direct"), 0,
                          durable ? 1 : 0, autoDelete ? 1 : 0, 0, amqp_empty_table);
    if (amqp_get_rpc_reply(m_conn).reply_type != AMQP_RESPONSE_NORMAL) {
        reset();
        return false;
    }
    return true;
}

bool RabbitPublisher::deleteExchange(const QString &name)
{
    if (!ensureOpen())
        return false;
    const QByteArray utf8 = name.toUtf8();
    // The last 0 means "even if in use": the exchange goes away although queues are still bound to
    // it.
    amqp_exchange_delete(m_conn, 1, amqp_cstring_bytes(utf8.constData()), 0);
    if (amqp_get_rpc_reply(m_conn).reply_type != AMQP_RESPONSE_NORMAL) {
        reset();
        return false;
    }
    return true;
}

namespace {
// A fixture that doesn't parse gives an empty object, not an error.
QJsonObject linkFixture(const QString &name)
{
    return QJsonDocument::fromJson(readFixture(u"link/"_s + name)).object();
}
} // namespace

ListenerDisplay::ListenerDisplay(TestEnv &env) : m_env(env)
{
    auto &locator = ServiceLocator::instance();
    // Lazy singletons are built when di() first asks for them, so everything is registered before
    // the first use below.
    locator.registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
    locator.registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
    locator.registerLazySingleton<ServiceTerminals>([] { return std::make_shared<ServiceTerminals>(); });
    locator.registerLazySingleton<ServicePayloads>([] { return std::make_shared<ServicePayloads>(); });
    locator.registerLazySingleton<ServiceAppContext>([] { return std::make_shared<ServiceAppContext>(); });
    locator.registerLazySingleton<ServiceRabbit>([] { return std::make_shared<ServiceRabbit>(); });
    // Waits until the storage is ready before the services after it are set up.
    QCoro::waitFor(di<ToolsStorage>().init());
    di<ServiceTerminals>().init();
    di<ServicePayloads>().setData(RootPayload::fromJson(linkFixture(u"root_payload.json"_s)));
    di<ServiceTerminals>().setData(ConnectResponse::fromJson(linkFixture(u"connect_response.json"_s)));
    CrashReporter::start(QString());
    // Subscribes after the paired data is in place, so `changes` counts from the finished set-up
    // on. The handler captures `this`.
    m_subscription =
        di<ToolsEventBus>().subscribe<EventAppContextChanged>([this](const EventAppContextChanged &) { ++changes; });
    // Lines written during set-up would otherwise turn up in linesWith() and messagesText().
    m_env.clearLog();
}

ListenerDisplay::~ListenerDisplay()
{
    // The bus lives in the locator and can outlive this object; a later event would reach a
    // dangling `this`.
    m_subscription->unsubscribe();
}

QString ListenerDisplay::ownId()
{
    return di<ServiceTerminals>().getTerminalId();
}

// Built from the display's own id: "abc" gives "abc-guest-screen-app".
QString ListenerDisplay::exchange()
{
    return ownId() + u"-guest-screen-app"_s;
}

// Empty both when there is no context and when the context has no greeting.
QString ListenerDisplay::shownGreeting()
{
    const std::optional<AppContext> &context = di<ServiceAppContext>().payload();
    return context ? context->greetingText.value_or(QString()) : QString();
}

// The task goes to this display's id, but the context inside belongs to the paired terminal.
QByteArray ListenerDisplay::task(const QString &greeting, const std::optional<QString> &createdAt)
{
    return RabbitBodies::contextTask(ownId(), RabbitBodies::context(kPairedTerminal, greeting), createdAt);
}

QStringList ListenerDisplay::linesWith(const QString &level, const QString &caller, const QString &text) const
{
    QStringList out;
    // Level E and caller X give " E [X] ". The spaces and brackets keep a longer level or caller
    // name from matching.
    const QString prefix = u' ' + level + u" ["_s + caller + u"] "_s;
    for (const QString &line : m_env.logLines())
        if (line.contains(prefix) && line.contains(text))
            out << line;
    return out;
}

QString ListenerDisplay::messagesText() const
{
    QStringList out;
    // Drops the first two space-separated fields of each line and keeps the rest: "a b c d"
    // becomes "c d".
    for (const QString &line : m_env.logLines())
        out << line.section(u' ', 2);
    return out.join(u'\n');
}

namespace {
// Takes the task by value, so it lives in this coroutine's frame until it has finished. Exceptions
// not derived from std::exception pass through.
QCoro::Task<std::optional<QString>> catchFailure(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}
} // namespace

// No value means that the task finished normally. An exception with an empty text still gives a
// value, so test for presence and not for emptiness.
std::optional<QString> taskFailure(QCoro::Task<void> task)
{
    return QCoro::waitFor(catchFailure(std::move(task)));
}
