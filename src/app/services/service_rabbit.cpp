/*
 * Keeps one consumer connection to the message broker and turns the messages that arrive into
 * config and context updates. startListen replaces the connection in m_amqp and waits on a shared
 * result; once connected, _afterConnected runs onConnected, which declares exchange, queue and
 * consumer and only then marks the link as listening. The result is settled by the end of that
 * setup, by an error or a drop, or by stopListen. Callbacks compare their connection with m_amqp,
 * so a replaced one has no say. onMessage filters bodies by terminal, pairing and age before
 * passing a context on.
 */
#include "app/services/service_rabbit.h"

#include "app/models/json_read.h"
#include "app/models/rabbit_message.h"
#include "app/services/service_app_context.h"
#include "app/services/service_payloads.h"
#include "app/services/service_terminals.h"
#include "configs/app_settings.h"
#include "configs/config_product.h"
#include "support/app/service_locator.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_metrics.h"
#include "support/utils/utils_async.h"
#include "support/utils/utils_redaction.h"
#include "support/utils/utils_stack_trace.h"

#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QTimer>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString &disconnectedText()
{
    static const QString text = u"Disconnected from AMQP server."_s;
    return text;
}

std::exception_ptr disconnectedError()
{
    return std::make_exception_ptr(std::runtime_error(disconnectedText().toStdString()));
}

// The body as a log line may show it: read as JSON, with every credential
// and the guest's name, phone and card number masked in the parsed tree,
// whatever JSON type they came as. A body that is not JSON is never shown,
// only its size and the start of its hash, to match it with the terminal's
// own log.
QString bodyForLog(const QByteArray &body, const std::optional<QJsonValue> &decoded)
{
    if (decoded) {
        const QJsonValue redacted = UtilsRedaction::json(*decoded);
        // A JSON document holds only an object or an array, so any other redacted value, such as a
        // bare number, is logged as [].
        const QJsonDocument doc = redacted.isObject() ? QJsonDocument(redacted.toObject())
                                                      : QJsonDocument(redacted.toArray());
        return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    }
    return u"%1 bytes, not JSON, sha256 %2"_s.arg(body.size()).arg(
        QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().left(16)));
}

QString dateText(const std::optional<QDateTime> &time)
{
    return time ? time->toString(Qt::ISODateWithMs) : u"null"_s;
}

QString exceptionText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

void countIgnored(const QString &filter)
{
    ToolsMetrics::instance().add(QString::fromLatin1(ToolsMetrics::kMessagesIgnored), u"filter"_s, filter);
}

} // namespace

// m_lostAt is initialised by calling m_clock, so m_clock has to be declared before it. A new
// service counts as lost from its construction.
ServiceRabbit::ServiceRabbit() : m_clock([] { return std::chrono::steady_clock::now(); }), m_lostAt(m_clock()) {}

ServiceRabbit::~ServiceRabbit()
{
    // Deleted here and not left to the QObject parent, which would do it only after this object's
    // own members are gone, though the callbacks use them.
    delete m_amqp;
    _failPending(disconnectedError());
}

ServiceRabbit::LinkState ServiceRabbit::linkState() const
{
    if (m_listening)
        return LinkState::listening;
    ServiceLocator &locator = ServiceLocator::instance();
    if (!locator.isRegistered<ServicePayloads>() || !locator.get<ServicePayloads>().connection())
        return LinkState::unpaired;
    // Reconnecting also covers the very first attempt: it means paired but not listening.
    return LinkState::reconnecting;
}

std::optional<std::chrono::steady_clock::time_point> ServiceRabbit::linkLostAt() const
{
    return m_listening ? std::nullopt : m_lostAt;
}

std::optional<std::chrono::steady_clock::time_point> ServiceRabbit::nextRetryAt() const
{
    // m_nextRetryAt keeps its last value, so it counts only while a retry is really pending.
    if (m_listening || !m_amqp || !m_amqp->isReconnectPending())
        return std::nullopt;
    return m_nextRetryAt;
}

void ServiceRabbit::setClock(Clock clock)
{
    m_clock = std::move(clock);
    if (!m_listening)
        m_lostAt = m_clock();
}

void ServiceRabbit::_setListening(bool listening)
{
    // Repeated calls change nothing: an error at second 10 followed by the disconnect at second 12
    // leaves m_lostAt at 10 and emits one signal.
    if (m_listening == listening)
        return;
    m_listening = listening;
    if (listening)
        m_lostAt.reset();
    else
        m_lostAt = m_clock();
    Q_EMIT linkStateChanged();
}

AmqpSettings ServiceRabbit::connectionSettings(const RabbitMQConfig &config)
{
    AmqpSettings s;
    s.host = config.host;
    s.port = config.portNumber();
    s.vhost = config.vhost;
    s.user = config.user;
    s.password = config.password;
    s.connectionName = ConfigProduct().componentKey();
    s.maxConnectionAttempts = 5;
    s.connectionAttemptWait = std::chrono::milliseconds(1500);
    s.channelMax = 0;
    s.frameMax = 4096;
    s.heartbeatSeconds = 5;
    s.maxMessageBytes = AppSettings::instance().brokerMaxMessageBytes();
    return s;
}

QString ServiceRabbit::exchangeName()
{
    // A terminal id of 17 and a component key of abc would give 17-abc; onMessage checks the same
    // two values again in the message itself.
    return di<ServiceTerminals>().getTerminalId() + u'-' + ConfigProduct().componentKey();
}

QCoro::Task<void> ServiceRabbit::startListen(RabbitMQConfig config)
{
    QPointer<ServiceRabbit> self(this);
    // Ends the old link first and fails the result an earlier startListen may still be waiting on.
    // This object can be destroyed during a wait, hence the check before members are touched.
    co_await stopListen();
    if (!self)
        throw std::runtime_error(disconnectedText().toStdString());

    // Registered before the connection exists, so that the password is known to the log masking
    // from the first line it could appear in.
    UtilsRedaction::addSecret(config.password);
    auto *amqp = new AmqpService(connectionSettings(config), this);
    m_amqp = amqp;
    // The callbacks and m_pending hold copies of this result; settling one of them wakes the wait
    // at the end.
    AmqpResult<> pending;
    m_pending = pending;

    // Each callback belongs to this connection and settles only its own
    // result: a connection replaced by a later startListen may still finish
    // a topology step it had begun, and its failure is no failure of the new
    // link.
    const QPointer<AmqpService> own(amqp);
    amqp->setOnConnected([this, own, pending](quint64 generation, bool reconnect) {
        runDetached(_afterConnected(own, pending, generation, reconnect));
    });
    amqp->setOnDisconnected([this, own, pending]() mutable {
        if (own != m_amqp)
            return;
        onDisconnected();
        pending.fail(disconnectedError());
    });
    amqp->setOnError([this, own, pending](const AmqpError &error) mutable {
        if (own != m_amqp)
            return;
        onError(error);
        pending.fail(std::make_exception_ptr(AmqpException(error)));
    });
    amqp->setOnMessage([this, own](const QByteArray &body) {
        if (own == m_amqp)
            onMessage(body);
    });
    amqp->setOnRefused([this, own](quint64 size) {
        if (own == m_amqp)
            onRefused(size);
    });
    amqp->connect();

    co_await pending;
}

QCoro::Task<void> ServiceRabbit::stopListen()
{
    // Also while not listening: a listener that is still connecting or
    // waiting to reconnect must stop trying.
    if (AmqpService *amqp = m_amqp) {
        // Cleared before close(), so that callbacks fired by the closing no longer match m_amqp
        // and are ignored. deleteLater lets a call that came from one of the connection's own
        // callbacks return first.
        m_amqp = nullptr;
        amqp->close();
        amqp->deleteLater();
    }
    _setListening(false);
    _failPending(disconnectedError());
    co_return;
}

void ServiceRabbit::onDispose()
{
    // QCoro tasks start at once and stopListen has no suspension point, so the link is already
    // closed when this returns.
    runDetached(stopListen());
}

QCoro::Task<void> ServiceRabbit::_afterConnected(QPointer<AmqpService> amqp, AmqpResult<> pending, quint64 generation,
                                                 bool reconnect)
{
    QPointer<ServiceRabbit> self(this);
    QTimer wait;
    wait.setTimerType(Qt::PreciseTimer); // a coarse one may end up to 5 % early
    wait.setSingleShot(true);
    wait.start(kTopologyDelay);
    co_await wait;
    // The connection this wait was for may be gone by now.
    const auto current = [&] { return self && amqp && amqp == m_amqp && amqp->generation() == generation; };
    // The generation matters besides the pointer: one AmqpService reconnects by itself, and if it
    // drops during the delay and comes back, the newer connection has its own run of this method.
    if (!current())
        co_return;

    std::optional<AmqpError> failure;
    std::exception_ptr error;
    try {
        co_await onConnected();
    } catch (const AmqpException &e) {
        failure = e.error();
        error = std::current_exception();
    } catch (const std::exception &e) {
        failure = AmqpError{AmqpErrorKind::Fatal, exceptionText(e)};
        error = std::current_exception();
    }
    // Replaced or dropped meanwhile: what this connection ran into is no
    // concern of the one that took its place.
    if (!current())
        co_return;
    if (failure) {
        // Failed first, so that a waiting startListen receives the original exception before the
        // connection reacts to the report.
        pending.fail(error);
        // A consumer that never started would leave the display deaf: start
        // over with a new connection.
        amqp->reportError(generation, *failure);
        co_return;
    }
    // onConnected has marked the link as listening by now, so startListen returns with a consumer
    // running.
    pending.complete();
    if (reconnect)
        ToolsMetrics::instance().add(QString::fromLatin1(ToolsMetrics::kReconnects));
    if (reconnect && m_onReconnected)
        m_onReconnected();
}

QCoro::Task<void> ServiceRabbit::onConnected()
{
    QPointer<ServiceRabbit> self(this);
    QPointer<AmqpService> amqp(m_amqp);
    if (!amqp)
        throw AmqpException(AmqpError{AmqpErrorKind::Connection, u"not connected"_s});
    const quint64 generation = amqp->generation();
    // Called after each wait, since the service may be gone, the link replaced or the same
    // AmqpService on a newer connection. The throw ends the setup, and _afterConnected then drops
    // the error because the link is no longer current.
    const auto ensureCurrent = [&] {
        if (!self || !amqp || amqp != m_amqp || amqp->generation() != generation)
            throw AmqpException(AmqpError{AmqpErrorKind::Connection, u"the connection was closed"_s});
    };

    logI(u"Connected to AMQP server. client: "_s + _clientText() + u", channel: "_s + _channelText());
    try {
        if (!amqp->channelIdentity()) {
            logI(u"Missing channel"_s);
            const quint64 channel = co_await amqp->openChannel();
            ensureCurrent();
            logI(u"onChannel "_s + QString::number(channel));
        }

        const QString exchange = exchangeName();
        // A broker refuses to declare an existing exchange anew with other flags, so these have to
        // match whatever else declares this name.
        AmqpExchange declaration;
        declaration.name = exchange;
        declaration.type = u"direct"_s;
        declaration.passive = false;
        declaration.durable = true;
        declaration.autoDelete = true;
        declaration.internal = false;
        co_await amqp->declareExchange(declaration);
        ensureCurrent();
        logI(u"onExchange Channel "_s + _channelText() + u" name "_s + exchange);

        // An exclusive queue ends with its connection: a reconnect starts with an empty one, and
        // messages sent while the link was down are not in it.
        AmqpQueue queue;
        queue.passive = false;
        queue.durable = false;
        queue.exclusive = true;
        queue.autoDelete = false;
        AmqpConsumer consumer;
        consumer.noLocal = false;
        // Without acknowledgements the broker forgets a message once sent, so one that fails in
        // onMessage is not delivered again.
        consumer.noAck = true;
        consumer.exclusive = false;
        const QString queueName = co_await amqp->declareQueueAndConsume(queue, exchange, exchange, consumer);
        ensureCurrent();
        logI(u"onConsumer Channel "_s + _channelText() + u" queue "_s + queueName);
        _setListening(true);
    } catch (const std::exception &e) {
        logE(u"Error: "_s + exceptionText(e));
        throw;
    }
}

void ServiceRabbit::onDisconnected()
{
    logI(u"Disconnected from AMQP server. client: "_s + _clientText() + u", channel: "_s + _channelText());
    // Called once the next attempt is scheduled: its time is known now.
    if (m_amqp && m_amqp->isReconnectPending())
        m_nextRetryAt = m_clock() + m_amqp->reconnectWait();
    // Set after the retry time, so that a receiver of linkStateChanged can read nextRetryAt at
    // once.
    _setListening(false);
}

void ServiceRabbit::onError(const AmqpError &error)
{
    logE(u"An error occurred: "_s + error.toString() + u" client: "_s + _clientText() + u", channel: "_s +
         _channelText());
    _setListening(false);
}

void ServiceRabbit::onMessage(const QByteArray &body)
{
    const QDateTime receivedAt = QDateTime::currentDateTimeUtc();
    // Decoded once, for the log line and for the message.
    std::optional<QJsonValue> decoded;
    std::exception_ptr notJson;
    try {
        decoded = JsonRead::decode(body);
    } catch (...) {
        // Kept and not handled here, so that a broken body is still logged and counted as
        // received; it is thrown again below to share the failure path.
        notJson = std::current_exception();
    }
    const QString bodyText = bodyForLog(body, decoded);
    logD(u"Received "_s + bodyText);
    ToolsMetrics::instance().add(QString::fromLatin1(ToolsMetrics::kMessagesReceived));
    ToolsMetrics::instance().mark(QString::fromLatin1(ToolsMetrics::kLastMessage));
    try {
        if (notJson)
            std::rethrow_exception(notJson);
        const RabbitMessage message = RabbitMessage::fromJson(JsonRead::rootObject(*decoded));

        if (message.terminalId() != di<ServiceTerminals>().getTerminalId() ||
            message.key() != ConfigProduct().componentKey()) {
            logT(u"Ignore message - mismatch terminalId or key"_s);
            countIgnored(u"terminal_or_key"_s);
            return;
        }

        // Handled before the pairing and age checks, so a config update reaches an unpaired
        // display too and leaves m_lastCreatedAt alone.
        if (message.isConfigUpdate()) {
            di<ServiceTerminals>().updateConfig(message.updateConfig()->data);
            return;
        }

        if (!message.isGsUpdateContext()) {
            countIgnored(u"other_method"_s);
            return;
        }

        const CreateTaskData &task = *message.createTask();
        const std::optional<Connection> paired = di<ServicePayloads>().connection();
        // A task without a terminal id counts as foreign, and an unpaired display takes no context
        // at all.
        if (!paired || !task.payload.terminalId || *task.payload.terminalId != paired->terminalId) {
            logI(u"Ignore message from other terminal. messageTerminalId["_s +
                 task.payload.terminalId.value_or(u"null"_s) + u"] payloadTerminalId["_s +
                 (paired ? paired->terminalId : u"null"_s) + u']');
            countIgnored(u"other_terminal"_s);
            return;
        }
        // The terminal's clock is not ours. A time ahead of the local clock
        // counts as the moment the message arrived: otherwise one message from
        // a POS clock running fast (or stamped in year 9999) would hold back
        // every message after it until our clock caught up.
        std::optional<QDateTime> createdAt = task.createdAt;
        if (createdAt && *createdAt > receivedAt) {
            logD(u"created_at "_s + dateText(createdAt) +
                 u" is ahead of the local clock; taking the time of receipt "_s + dateText(receivedAt));
            createdAt = receivedAt;
        }
        // Only a strictly older time is dropped: after 12:00:05, a message of 12:00:03 is ignored
        // and a second one of 12:00:05 is taken. If either time is missing, the check is skipped.
        if (m_lastCreatedAt && createdAt && *createdAt < *m_lastCreatedAt) {
            logI(u"Ignore old message. prevCreatedAt["_s + dateText(m_lastCreatedAt) + u"] newCreatedAt["_s +
                 dateText(task.createdAt) + u']');
            countIgnored(u"older"_s);
            return;
        }
        // The capped time is stored: a message stamped 12:05:00 but received at 12:00:00 leaves
        // 12:00:00, so one stamped 12:00:10 still passes.
        m_lastCreatedAt = createdAt;
        di<ServiceAppContext>().setContext(task.payload);
    } catch (const std::exception &e) {
        const QString error = exceptionText(e);
        logE(u"Failed decode payload ["_s + bodyText + u']', error);
        ToolsMetrics::instance().add(QString::fromLatin1(ToolsMetrics::kDecodeFailures));
        CrashReporter::captureException(u"Failed decode payload: "_s + error, currentStackTrace());
    } catch (...) {
        // Catches what is not a std::exception, so that it does not reach the connection's
        // callback.
        logE(u"Failed decode payload ["_s + bodyText + u']', u"unknown exception"_s);
        ToolsMetrics::instance().add(QString::fromLatin1(ToolsMetrics::kDecodeFailures));
        CrashReporter::captureException(u"Failed decode payload: unknown exception"_s, currentStackTrace());
    }
}

void ServiceRabbit::onRefused(quint64 size)
{
    // Prefers the limit the connection was made with, since the setting may have changed since
    // then.
    logE(u"Dropped a broker message of %1 bytes unread: over brokerMaxMessageBytes (%2)"_s.arg(size).arg(
        m_amqp ? m_amqp->settings().maxMessageBytes : AppSettings::instance().brokerMaxMessageBytes()));
    ToolsMetrics::instance().add(QString::fromLatin1(ToolsMetrics::kMessagesOversize));
    ToolsMetrics::instance().mark(QString::fromLatin1(ToolsMetrics::kLastMessage));
}

void ServiceRabbit::_failPending(std::exception_ptr error)
{
    if (m_pending)
        m_pending->fail(std::move(error));
}

QString ServiceRabbit::_clientText() const
{
    return m_amqp ? QString::number(m_amqp->clientIdentity()) : u"null"_s;
}

QString ServiceRabbit::_channelText() const
{
    const std::optional<quint64> channel = m_amqp ? m_amqp->channelIdentity() : std::nullopt;
    return channel ? QString::number(*channel) : u"null"_s;
}
