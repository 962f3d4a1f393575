#pragma once

#include <QByteArray>
#include <QString>

#include <amqp.h>

struct SimAmqpSettings {
    QString host = QStringLiteral("127.0.0.1");
    int port = 5672;
    QString user = QStringLiteral("guest");
    QString password = QStringLiteral("guest");
    QString vhost = QStringLiteral("/");
    // Bounds every wait on the broker: TCP connect, handshake, each RPC and
    // the publisher confirm.
    int timeoutMs = 3000;
};

struct SimPublishResult {
    bool ok = false;
    bool routed = false; // a queue took the message
    QString error;       // why it failed, for the control API's answer
};

// Publishes to the broker with rabbitmq-c, one message at a time, waiting for
// the broker's confirm so the caller learns whether the message arrived and
// whether any queue took it. Blocks the caller for at most a few timeouts;
// a dropped connection is rebuilt on the next publish.
class SimPublisher final
{
public:
    explicit SimPublisher(SimAmqpSettings settings);
    ~SimPublisher();
    Q_DISABLE_COPY_MOVE(SimPublisher)

    const SimAmqpSettings &settings() const { return m_settings; }
    bool isConnected() const { return m_conn != nullptr; }

    // Opens the connection now (publish does it when needed).
    bool connectToBroker(QString *error);
    SimPublishResult publish(const QString &exchange, const QString &routingKey, const QByteArray &body);

private:
    enum class Outcome { Confirmed, Failed, ConnectionLost };

    Outcome publishOnce(const QByteArray &exchange, const QByteArray &routingKey, const QByteArray &body,
                        SimPublishResult *result);
    bool openChannel(QString *error);
    void drop();

    SimAmqpSettings m_settings;
    amqp_connection_state_t m_conn = nullptr;
    amqp_channel_t m_channel = 0; // 0: none open
    amqp_channel_t m_nextChannel = 1;
    quint64 m_deliveryTag = 0; // publishes on the current channel
};
