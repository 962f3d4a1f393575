#pragma once

#include <QMetaType>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

// What a broker connection is opened with. The password is a credential: it
// is handed to the broker and nowhere else.
struct AmqpSettings {
    QString host = QStringLiteral("localhost");
    int port = 5672;
    QString vhost = QStringLiteral("/");
    QString user;
    QString password;
    // Shown by the broker's management tools ("connection_name").
    QString connectionName;

    // One connect tries this often, waiting between tries, before it fails.
    int maxConnectionAttempts = 5;
    std::chrono::milliseconds connectionAttemptWait{1500};

    // Asked for in the tuning step; the broker settles the final values.
    int channelMax = 0;
    int frameMax = 4096;
    int heartbeatSeconds = 5;

    // Bounds on every blocking step, so that a broker that accepts the TCP
    // connection and then says nothing cannot hold a connection forever.
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds handshakeTimeout{5000};
    std::chrono::milliseconds rpcTimeout{10000};
    // Closing a healthy connection waits at most this long for the broker.
    std::chrono::milliseconds closeTimeout{1000};

    // A message body over this many bytes is let go as it is read, never
    // held whole; its owner hears of it through the refused report.
    qint64 maxMessageBytes = 1024 * 1024;
};

// Every wait between connection attempts is stretched or shrunk by up to this
// share, so that many displays thrown out at one moment do not try again in
// step.
inline constexpr double kAmqpJitter = 0.2;

// The wait for a draw in [0, 1]: 0 the shortest, 0.5 the plain length, 1 the
// longest.
inline std::chrono::milliseconds amqpJittered(std::chrono::milliseconds wait, double random)
{
    const double factor = 1.0 + kAmqpJitter * (2.0 * std::clamp(random, 0.0, 1.0) - 1.0);
    return std::chrono::milliseconds(std::llround(double(wait.count()) * factor));
}

enum class AmqpErrorKind {
    ConnectionFailed, // could not open a connection (refused, unreachable, timed out, login refused)
    Connection,       // an open connection broke or was closed by the broker
    Channel,          // the broker closed the channel (e.g. exchange or queue not found)
    Fatal,            // a protocol fault the connection cannot recover from
    Heartbeat,        // the broker went silent for longer than the heartbeats allow
};

struct AmqpError {
    AmqpErrorKind kind = AmqpErrorKind::Fatal;
    QString message;

    static QString kindName(AmqpErrorKind kind);
    // "ConnectionFailedException: <what happened>"
    QString toString() const;
};
Q_DECLARE_METATYPE(AmqpError)

class AmqpException final : public std::runtime_error
{
public:
    explicit AmqpException(AmqpError error)
        : std::runtime_error(error.toString().toStdString()), m_error(std::move(error))
    {}
    const AmqpError &error() const { return m_error; }

private:
    AmqpError m_error;
};

struct AmqpExchange {
    QString name;
    QString type = QStringLiteral("direct");
    bool passive = false;
    bool durable = false;
    bool autoDelete = false;
    bool internal = false;
};

// An empty name lets the broker choose one.
struct AmqpQueue {
    QString name;
    bool passive = false;
    bool durable = false;
    bool exclusive = false;
    bool autoDelete = false;
};

// The consumer tag is always the broker's choice.
struct AmqpConsumer {
    bool noLocal = false;
    bool noAck = false;
    bool exclusive = false;
};
