/*
 * Puts broker errors into words: the fixed name of the kind, then the message; AmqpException
 * passes that text to std::runtime_error.
 */
#include "support/libs/amqp/amqp_types.h"

using namespace Qt::StringLiterals;

QString AmqpError::kindName(AmqpErrorKind kind)
{
    switch (kind) {
    case AmqpErrorKind::ConnectionFailed:
        return u"ConnectionFailedException"_s;
    case AmqpErrorKind::Connection:
        return u"ConnectionException"_s;
    case AmqpErrorKind::Channel:
        return u"ChannelException"_s;
    case AmqpErrorKind::Fatal:
        return u"FatalException"_s;
    case AmqpErrorKind::Heartbeat:
        return u"HeartbeatFailedException"_s;
    }
    // Reached only by a value outside the enum.
    return u"AmqpException"_s;
}

QString AmqpError::toString() const
{
    return kindName(kind) + u": "_s + message;
}
