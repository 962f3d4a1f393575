#pragma once

#include "support/libs/amqp/amqp_result.h"
#include "support/libs/amqp/amqp_types.h"
#include "support/libs/amqp/amqp_worker.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

// A broker client that reconnects by itself. The connection lives on a worker
// thread (AmqpWorker); nothing here blocks the caller's event loop, also when
// the broker is down, refuses, or accepts and never answers. Every callback
// runs on the thread that owns this object, one at a time, deliveries in
// their order.
//
// After a failure (any kind, a heartbeat failure included) the connection is
// torn down and opened again: the first kPlainReconnects times after
// kReconnectWait, then every kSteadyReconnectWait, for as long as it takes,
// so that the display consumes again within seconds of the broker's return
// however long it was away. Every wait is drawn anew within kJitter of its
// length: the displays of a whole chain, thrown out by one broker restart,
// come back spread out rather than in step. The count starts over once a
// consumer runs again. Only close() or the end of this object stops it.
class AmqpService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AmqpService)
public:
    static constexpr std::chrono::milliseconds kReconnectWait{1500};
    // What the trusted AMQP clients wait between their attempts.
    static constexpr std::chrono::milliseconds kSteadyReconnectWait{5000};
    static constexpr int kPlainReconnects = 4;
    static constexpr int kConnectionNameRandomLength = 8;

    // generation: which connection is meant, for reportError() and for
    // telling a stale report from a current one. reconnect: the connection
    // was opened by the service itself after a failure.
    using ConnectedCallback = std::function<void(quint64 generation, bool reconnect)>;
    using DisconnectedCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const AmqpError &error)>;
    using MessageCallback = std::function<void(const QByteArray &body)>;
    using RefusedCallback = std::function<void(quint64 size)>;
    // A number in [0, 1], drawn for each wait.
    using Random = std::function<double()>;

    // The connection name becomes eight random characters, "_" and the
    // given name.
    explicit AmqpService(AmqpSettings settings, QObject *parent = nullptr);
    // Stops the connection without waiting for it.
    ~AmqpService() override;

    // "Ab3dE9xY_" + name: each character drawn from the 62 letters and digits.
    static QString randomConnectionName(const QString &name);
    // The wait before the given reconnect attempt (1-based), for a draw in
    // [0, 1] (0.5: the plain length).
    static std::chrono::milliseconds reconnectDelay(int attempt, double random);
    // Seam for tests: where the draws come from (uniform by default).
    void setRandom(Random random) { m_random = std::move(random); }

    const AmqpSettings &settings() const { return m_settings; }

    void setOnConnected(ConnectedCallback callback) { m_onConnected = std::move(callback); }
    void setOnDisconnected(DisconnectedCallback callback) { m_onDisconnected = std::move(callback); }
    void setOnError(ErrorCallback callback) { m_onError = std::move(callback); }
    void setOnMessage(MessageCallback callback) { m_onMessage = std::move(callback); }
    // A message over the settings' maxMessageBytes was let go unread.
    void setOnRefused(RefusedCallback callback) { m_onRefused = std::move(callback); }

    // Opens the connection and its channel in the background; the connected
    // or the error callback tells how it went. A connection already open is
    // dropped first.
    void connect();
    // Drops the connection and any pending reconnect. Returns at once; the
    // worker closes the channel, then the connection, by itself.
    void close();

    // A connection with an open channel.
    bool isOpen() const { return m_open; }
    // Deliveries read from the broker and not yet handed to the handler.
    int pendingDeliveries() const;
    bool isReconnectPending() const { return m_reconnectTimer.isActive(); }
    // Reconnect attempts since a consumer last ran.
    int reconnectAttempt() const { return m_reconnectAttempt; }
    // The wait drawn for the pending (or last) reconnect.
    std::chrono::milliseconds reconnectWait() const { return m_reconnectWait; }
    // Changes whenever a connection is started or dropped.
    quint64 generation() const { return m_generation; }
    // Numbers for log lines: this client, and the open channel if any.
    quint64 clientIdentity() const { return m_clientIdentity; }
    std::optional<quint64> channelIdentity() const { return m_channelIdentity; }

    // Topology steps on the open connection. Each fails with AmqpException
    // when the broker refuses it (the connection is then rebuilt) or the
    // connection is lost first.
    QCoro::Task<quint64> openChannel();
    QCoro::Task<void> declareExchange(AmqpExchange exchange);
    // Declares the queue, binds it to the exchange with the routing key and
    // starts a consumer on it; gives the queue's name.
    QCoro::Task<QString> declareQueueAndConsume(AmqpQueue queue, QString exchange, QString routingKey,
                                                AmqpConsumer consumer);

    // A failure the owner found on the connection of that generation (say, a
    // topology step that failed): handled like one the connection reported.
    // Ignored for a connection already dropped.
    void reportError(quint64 generation, const AmqpError &error);

private:
    void _start(bool reconnect);
    void _dropConnection();
    void _failRequests(const AmqpError &error);
    void _handleError(const AmqpError &error);
    void _scheduleReconnect();
    QCoro::Task<AmqpWorkerReply> _request(AmqpWorkerCommand command);

    void _onOpened(quint64 generation, quint64 channelIdentity);
    void _onReplied(quint64 generation, quint64 requestId, const AmqpWorkerReply &reply);
    void _onDelivered(quint64 generation, const QByteArray &body);
    void _onRefused(quint64 generation, quint64 size);
    void _onFailed(quint64 generation, const AmqpError &error);

    AmqpSettings m_settings;
    const quint64 m_clientIdentity;
    quint64 m_generation = 0;
    QPointer<AmqpWorker> m_worker;
    bool m_open = false;
    bool m_reconnecting = false;
    std::optional<quint64> m_channelIdentity;
    int m_reconnectAttempt = 0;
    std::chrono::milliseconds m_reconnectWait{0};
    Random m_random;
    QTimer m_reconnectTimer;
    quint64 m_nextRequestId = 0;
    QHash<quint64, AmqpResult<AmqpWorkerReply>> m_requests;

    ConnectedCallback m_onConnected;
    DisconnectedCallback m_onDisconnected;
    ErrorCallback m_onError;
    MessageCallback m_onMessage;
    RefusedCallback m_onRefused;
};
