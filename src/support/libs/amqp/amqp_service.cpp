/*
 * Keeps one broker connection going through a worker thread and starts a new one after a failure.
 * connect() and the reconnect timer both lead to _start(), which makes a worker whose queued
 * signals come back to the _on... handlers. Requests post a command and await a result kept in
 * m_requests under its id. m_generation ties this together: it advances with every drop, and
 * handlers ignore signals that carry an older number. An error runs through _handleError(), which
 * tells the owner, drops the connection and schedules the next attempt.
 */
#include "support/libs/amqp/amqp_service.h"

#include "support/libs/logger/logger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRandomGenerator>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

constexpr QLatin1StringView kAlphabet{"AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz1234567890"};
constexpr std::chrono::milliseconds kExitWait{2000};

// Numbers the services of this process from 1, so that no two share an identity.
std::atomic<quint64> g_clientIdentity{0};

// At the end of the process, give live connections a moment to say goodbye
// to the broker instead of cutting them off mid-frame.
void waitForWorkersAtExit()
{
    AmqpWorker::waitForAll(kExitWait);
}

} // namespace

AmqpService::AmqpService(AmqpSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_clientIdentity(++g_clientIdentity)
{
    // The static initializer runs once, so the exit routine is registered by the first service
    // only.
    static const bool exitHookInstalled = [] {
        qAddPostRoutine(waitForWorkersAtExit);
        return true;
    }();
    Q_UNUSED(exitHookInstalled);

    m_settings.connectionName = randomConnectionName(m_settings.connectionName);
    m_random = [] { return QRandomGenerator::global()->generateDouble(); };
    m_reconnectTimer.setSingleShot(true);
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, [this] { _start(true); });
}

AmqpService::~AmqpService()
{
    m_reconnectTimer.stop();
    _dropConnection();
}

QString AmqpService::randomConnectionName(const QString &name)
{
    QString out;
    out.reserve(kConnectionNameRandomLength + 1 + name.size());
    for (int i = 0; i < kConnectionNameRandomLength; ++i)
        out += kAlphabet.at(QRandomGenerator::global()->bounded(static_cast<int>(kAlphabet.size())));
    return out + u'_' + name;
}

std::chrono::milliseconds AmqpService::reconnectDelay(int attempt, double random)
{
    // Attempts 1 to kPlainReconnects use the first wait, later ones the steady wait.
    return amqpJittered(attempt <= kPlainReconnects ? kReconnectWait : kSteadyReconnectWait, random);
}

void AmqpService::connect()
{
    m_reconnectTimer.stop();
    m_reconnectAttempt = 0;
    // Also replaces a live connection, since _start() drops the old one first.
    _start(false);
}

void AmqpService::close()
{
    m_reconnectTimer.stop();
    m_reconnectAttempt = 0;
    _dropConnection();
}

void AmqpService::_start(bool reconnect)
{
    // Must come before the worker is made: the drop advances m_generation, and a worker carrying
    // the earlier number would have all its signals ignored.
    _dropConnection();
    m_reconnecting = reconnect;
    // No parent: the thread may outlive this object while it closes the
    // connection; retire() reclaims it.
    auto *worker = new AmqpWorker(m_settings, m_generation);
    // Connected before start() so that no early signal is missed, and queued so that the handlers
    // run on this object's thread.
    QObject::connect(worker, &AmqpWorker::opened, this, &AmqpService::_onOpened, Qt::QueuedConnection);
    QObject::connect(worker, &AmqpWorker::replied, this, &AmqpService::_onReplied, Qt::QueuedConnection);
    QObject::connect(worker, &AmqpWorker::delivered, this, &AmqpService::_onDelivered, Qt::QueuedConnection);
    QObject::connect(worker, &AmqpWorker::refused, this, &AmqpService::_onRefused, Qt::QueuedConnection);
    QObject::connect(worker, &AmqpWorker::failed, this, &AmqpService::_onFailed, Qt::QueuedConnection);
    m_worker = worker;
    worker->start();
}

void AmqpService::_dropConnection()
{
    // Signals of the old worker that are already queued carry the earlier number and are discarded
    // on arrival.
    ++m_generation;
    if (m_worker) {
        QObject::disconnect(m_worker, nullptr, this, nullptr);
        AmqpWorker::retire(m_worker);
        m_worker = nullptr;
    }
    m_open = false;
    m_channelIdentity.reset();
    _failRequests(AmqpError{AmqpErrorKind::Connection, u"the connection was closed"_s});
}

void AmqpService::_failRequests(const AmqpError &error)
{
    // The table is emptied first. Completing a result only queues its waiters, so no caller's code
    // runs inside this loop.
    const QHash<quint64, AmqpResult<AmqpWorkerReply>> requests = std::exchange(m_requests, {});
    for (AmqpResult<AmqpWorkerReply> result : requests) {
        AmqpWorkerReply reply;
        reply.error = error;
        result.complete(reply);
    }
}

void AmqpService::reportError(quint64 generation, const AmqpError &error)
{
    // An error about an earlier connection, or one that comes when there is none, must not tear
    // down the present state.
    if (generation != m_generation || !m_worker)
        return;
    _handleError(error);
}

void AmqpService::_handleError(const AmqpError &error)
{
    qDebug().noquote() << u" [*] Exception "_s + error.toString();
    QPointer<AmqpService> self(this);
    // Remembered before the handler runs: close() and connect() both advance m_generation, which
    // shows that the handler took over. The QPointer covers a handler that deletes the service.
    const quint64 generation = m_generation;
    if (m_onError)
        m_onError(error);
    // The handler may have closed or restarted the client itself.
    if (!self || generation != m_generation)
        return;
    // Whatever else the failed connection still reports is stale from here.
    _dropConnection();
    _scheduleReconnect();
}

void AmqpService::_scheduleReconnect()
{
    // An attempt is already pending; another error neither raises the count nor postpones it.
    if (m_reconnectTimer.isActive())
        return;
    ++m_reconnectAttempt;
    m_reconnectWait = reconnectDelay(m_reconnectAttempt, m_random());
    TaggedLogger::info(u"AmqpService"_s,
                       u"Reconnect attempt %1 in %2 ms"_s.arg(m_reconnectAttempt).arg(m_reconnectWait.count()));
    // Started before the callback, so that a handler calling close() or connect() can still cancel
    // it.
    m_reconnectTimer.start(m_reconnectWait);
    if (m_onDisconnected)
        m_onDisconnected();
}

QCoro::Task<AmqpWorkerReply> AmqpService::_request(AmqpWorkerCommand command)
{
    if (!m_worker || !m_open)
        throw AmqpException(AmqpError{AmqpErrorKind::Connection, u"not connected"_s});
    command.requestId = ++m_nextRequestId;
    // This copy and the one in the table share one state, so completing the table's copy resumes
    // this coroutine. Past the co_await no member is used, as the service may be gone by then.
    AmqpResult<AmqpWorkerReply> result;
    m_requests.insert(command.requestId, result);
    m_worker->post(std::move(command));
    // Bounded: the worker answers within its RPC time-out, and a dropped
    // connection fails every open request.
    const AmqpWorkerReply reply = co_await result;
    if (!reply.ok)
        throw AmqpException(reply.error);
    co_return reply;
}

QCoro::Task<quint64> AmqpService::openChannel()
{
    // The service may be destroyed during the await; the reply lives in the coroutine, so it can
    // be returned even then.
    QPointer<AmqpService> self(this);
    AmqpWorkerCommand command;
    command.kind = AmqpWorkerCommand::Kind::OpenChannel;
    const AmqpWorkerReply reply = co_await _request(std::move(command));
    if (self)
        m_channelIdentity = reply.channelIdentity;
    co_return reply.channelIdentity;
}

QCoro::Task<void> AmqpService::declareExchange(AmqpExchange exchange)
{
    AmqpWorkerCommand command;
    command.kind = AmqpWorkerCommand::Kind::DeclareExchange;
    command.exchange = std::move(exchange);
    co_await _request(std::move(command));
}

QCoro::Task<QString> AmqpService::declareQueueAndConsume(AmqpQueue queue, QString exchange, QString routingKey,
                                                         AmqpConsumer consumer)
{
    QPointer<AmqpService> self(this);
    AmqpWorkerCommand command;
    command.kind = AmqpWorkerCommand::Kind::DeclareQueueAndConsume;
    command.queue = std::move(queue);
    command.bindExchange = std::move(exchange);
    command.routingKey = std::move(routingKey);
    command.consumer = consumer;
    const AmqpWorkerReply reply = co_await _request(std::move(command));
    // Consuming again: a later failure starts the back-off from the start.
    if (self)
        m_reconnectAttempt = 0;
    co_return reply.queueName;
}

void AmqpService::_onOpened(quint64 generation, quint64 channelIdentity)
{
    if (generation != m_generation)
        return;
    // The attempt count is not reset here but in declareQueueAndConsume(): a connection that opens
    // and fails before it consumes goes on towards the steady wait.
    m_open = true;
    m_channelIdentity = channelIdentity;
    qDebug().noquote() << u" [*] Connected to %1:%2"_s.arg(m_settings.host).arg(m_settings.port);
    // The second argument is true when the reconnect timer made this start, false after connect().
    if (m_onConnected)
        m_onConnected(generation, m_reconnecting);
}

void AmqpService::_onReplied(quint64 generation, quint64 requestId, const AmqpWorkerReply &reply)
{
    if (generation != m_generation)
        return;
    auto it = m_requests.find(requestId);
    if (it == m_requests.end())
        return;
    // The copy shares the result's state, so the entry can leave the table before the waiter is
    // told.
    AmqpResult<AmqpWorkerReply> result = it.value();
    m_requests.erase(it);
    result.complete(reply);
}

int AmqpService::pendingDeliveries() const
{
    return m_worker ? m_worker->untakenMessages() : 0;
}

void AmqpService::_onDelivered(quint64 generation, const QByteArray &body)
{
    if (generation != m_generation)
        return;
    // Taken before it is handled: the handler may drop this connection.
    if (m_worker)
        m_worker->taken(body.size());
    // Nothing may follow the handler, which could close, restart or delete this service.
    if (m_onMessage)
        m_onMessage(body);
}

void AmqpService::_onRefused(quint64 generation, quint64 size)
{
    if (generation != m_generation)
        return;
    if (m_onRefused)
        m_onRefused(size);
}

void AmqpService::_onFailed(quint64 generation, const AmqpError &error)
{
    if (generation != m_generation)
        return;
    // Joins the path reportError() takes, so both kinds of failure lead to the same reconnect.
    _handleError(error);
}
