#pragma once

#include "app/models/connect_response.h"
#include "support/libs/amqp/amqp_result.h"
#include "support/libs/amqp/amqp_service.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

// Listens to this display's exchange on the broker named by the connect
// answer, and applies what the paired terminal's component publishes there:
// new guest contexts (to ServiceAppContext) and new terminal configurations
// (to ServiceTerminals). Messages for another display or from another terminal
// are ignored, and so is a context older than the last one applied (a time
// ahead of the local clock counts as the time of receipt).
//
// The link heals itself: after any broker failure it reconnects and declares
// its exchange and queue afresh, for as long as it takes, until stopListen()
// or a new startListen(). Messages published while it was down are lost with
// the old queue, so the owner installs a reconnected handler that asks the
// terminal for the current state.
//
// The link state is known at every moment: listening (a consumer runs),
// reconnecting (paired, but no consumer), or unpaired. linkStateChanged()
// fires when the consumer starts or stops.
class ServiceRabbit final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceRabbit)
public:
    enum class LinkState { unpaired, reconnecting, listening };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The pause between an open connection and declaring the topology.
    static constexpr std::chrono::milliseconds kTopologyDelay{2000};

    ServiceRabbit();
    ~ServiceRabbit() override;

    // The connection settings for the broker of a connect answer.
    static AmqpSettings connectionSettings(const RabbitMQConfig &config);
    // terminalId + "-" + componentKey: the exchange, and the routing key of
    // this display's queue.
    static QString exchangeName();

    // Completes when the exchange and queue are declared and the consumer
    // runs; fails with the first connection or topology error (reconnection
    // goes on in the background). Stops any previous listener first.
    QCoro::Task<void> startListen(RabbitMQConfig config);
    // Drops the connection and any pending reconnect; a startListen still
    // waiting fails.
    QCoro::Task<void> stopListen();
    void onDispose();

    // True while a consumer runs on the broker.
    bool isListening() const { return m_listening; }
    LinkState linkState() const;
    // Since when no consumer runs (the start, or the moment the link was
    // lost); none while listening.
    std::optional<std::chrono::steady_clock::time_point> linkLostAt() const;
    // When the next connection attempt starts; none while listening, while
    // an attempt runs, or with no listener at all.
    std::optional<std::chrono::steady_clock::time_point> nextRetryAt() const;
    // Seam for tests: the monotonic clock of the two times above.
    void setClock(Clock clock);
    std::chrono::steady_clock::time_point now() const { return m_clock(); }
    // Seam for tests and the gallery: a consumer started or lost without a
    // broker, with the same signal and times as a real one.
    void simulateListening(bool listening) { _setListening(listening); }

    // Called after each reconnection that the listener made by itself, once
    // its consumer runs again; not after the connection startListen opens.
    void setOnReconnected(std::function<void()> handler) { m_onReconnected = std::move(handler); }

    // Declares the topology on the open connection. Fails when a step fails.
    QCoro::Task<void> onConnected();
    void onDisconnected();
    void onError(const AmqpError &error);
    // Applies one message body. Never throws: a bad message is logged,
    // reported and dropped.
    void onMessage(const QByteArray &body);
    // A message over brokerMaxMessageBytes was let go unread: logged and
    // counted.
    void onRefused(quint64 size);

    // The current client, none before startListen; for diagnostics and tests.
    AmqpService *amqp() const { return m_amqp; }
    // The creation time of the last context applied, never later than the
    // local time it was received at.
    std::optional<QDateTime> lastCreatedAt() const { return m_lastCreatedAt; }

Q_SIGNALS:
    void linkStateChanged();

private:
    void _setListening(bool listening);
    QCoro::Task<void> _afterConnected(QPointer<AmqpService> amqp, AmqpResult<> pending, quint64 generation,
                                      bool reconnect);
    void _failPending(std::exception_ptr error);
    QString _clientText() const;
    QString _channelText() const;

    QPointer<AmqpService> m_amqp;
    bool m_listening = false;
    Clock m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_lostAt;
    std::optional<std::chrono::steady_clock::time_point> m_nextRetryAt;
    std::optional<QDateTime> m_lastCreatedAt;
    std::optional<AmqpResult<>> m_pending;
    std::function<void()> m_onReconnected;
};
