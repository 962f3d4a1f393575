/*
 * Keeps one broker connection and one confirm-mode channel, and pushes each message through them
 * synchronously. publish() first restores whatever is missing, since a null m_conn means no
 * connection and a zero m_channel means no open channel, and then hands over to publishOnce(),
 * which sends and reads frames until the message's fate is known. The outcome decides what
 * follows: Confirmed and Failed end the call, while ConnectionLost makes publish() drop the link
 * and try once more. drop() resets the connection, channel and counters together, so they always
 * describe the same link.
 */
#include "sim_publisher.h"

#include <QDeadlineTimer>

#include <amqp_tcp_socket.h>

#include <sys/time.h>

namespace {

// Splits milliseconds into whole seconds and leftover microseconds: 1500 becomes 1 s and 500000
// µs.
timeval toTimeval(qint64 ms)
{
    // A zero timeval means "poll and return at once" to the library, so zero or less is raised to
    // 1 ms.
    ms = qMax<qint64>(ms, 1);
    timeval tv{};
    // The field types differ by system (long on Windows).
    tv.tv_sec = static_cast<decltype(tv.tv_sec)>(ms / 1000);
    tv.tv_usec = static_cast<decltype(tv.tv_usec)>((ms % 1000) * 1000);
    return tv;
}

// Wraps the array without copying, so the QByteArray must outlive the library call that uses the
// result. The const_cast is there only because amqp_bytes_t holds a non-const pointer.
amqp_bytes_t bytesOf(const QByteArray &data)
{
    return amqp_bytes_t{static_cast<size_t>(data.size()), const_cast<char *>(data.constData())};
}

// AMQP strings carry a length and no terminating zero, so the length has to be passed along.
QString textOf(amqp_bytes_t bytes)
{
    return QString::fromUtf8(static_cast<const char *>(bytes.bytes), static_cast<qsizetype>(bytes.len));
}

// Must run before the connection is destroyed: for a server exception the decoded method lies in
// memory owned by the connection. The returned QString is a copy and stays valid afterwards.
QString describe(const amqp_rpc_reply_t &reply)
{
    switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
        return QStringLiteral("ok");
    case AMQP_RESPONSE_NONE:
        return QStringLiteral("no reply from the broker");
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
        return QString::fromUtf8(amqp_error_string2(reply.library_error));
    case AMQP_RESPONSE_SERVER_EXCEPTION:
        if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
            const auto *close = static_cast<amqp_connection_close_t *>(reply.reply.decoded);
            return QStringLiteral("the broker closed the connection: %1 %2")
                .arg(close->reply_code)
                .arg(textOf(close->reply_text));
        }
        if (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
            const auto *close = static_cast<amqp_channel_close_t *>(reply.reply.decoded);
            return QStringLiteral("the broker closed the channel: %1 %2")
                .arg(close->reply_code)
                .arg(textOf(close->reply_text));
        }
        return QStringLiteral("unexpected broker method 0x%1").arg(reply.reply.id, 0, 16);
    }
    return QStringLiteral("unknown reply");
}

// Channel numbers are not reused after the broker closed one; past this the
// connection is rebuilt instead.
constexpr amqp_channel_t kLastChannel = 1000;

} // namespace

SimPublisher::SimPublisher(SimAmqpSettings settings) : m_settings(std::move(settings)) {}

SimPublisher::~SimPublisher()
{
    // Null when no connection was ever made or the last one was dropped; then there is nothing to
    // close.
    if (!m_conn)
        return;
    // The RPC timeout bounds both closes, so a vanished broker cannot hold
    // the exit.
    if (m_channel)
        amqp_channel_close(m_conn, m_channel, AMQP_REPLY_SUCCESS);
    amqp_connection_close(m_conn, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(m_conn);
}

void SimPublisher::drop()
{
    // No protocol close here: on a broken link it can block for good.
    if (m_conn)
        amqp_destroy_connection(m_conn);
    // All four fields are reset together, because channel numbers and delivery tags start again on
    // a new connection.
    m_conn = nullptr;
    m_channel = 0;
    m_nextChannel = 1;
    m_deliveryTag = 0;
}

bool SimPublisher::connectToBroker(QString *error)
{
    // Frees any earlier connection first, so calling this while connected replaces the link
    // instead of leaking it.
    drop();
    m_conn = amqp_new_connection();
    // The socket belongs to m_conn and is freed with it, which is why the failure paths only need
    // drop().
    amqp_socket_t *socket = amqp_tcp_socket_new(m_conn);
    if (!socket) {
        *error = QStringLiteral("cannot create a socket");
        drop();
        return false;
    }
    const timeval timeout = toTimeval(m_settings.timeoutMs);
    amqp_set_handshake_timeout(m_conn, &timeout);
    amqp_set_rpc_timeout(m_conn, &timeout);
    const QByteArray host = m_settings.host.toUtf8();
    if (const int rc = amqp_socket_open_noblock(socket, host.constData(), m_settings.port, &timeout);
        rc != AMQP_STATUS_OK) {
        *error = QStringLiteral("cannot reach the broker at %1:%2: %3")
                     .arg(m_settings.host)
                     .arg(m_settings.port)
                     .arg(QString::fromUtf8(amqp_error_string2(rc)));
        drop();
        return false;
    }
    // Named locals keep the UTF-8 buffers alive while amqp_login reads the raw pointers taken from
    // them.
    const QByteArray vhost = m_settings.vhost.toUtf8();
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    // No heartbeats: the simulator only talks to the broker while publishing,
    // and a dead link shows up as a missing confirm instead.
    const amqp_rpc_reply_t login = amqp_login(m_conn, vhost.constData(), 0, 131072, 0, AMQP_SASL_METHOD_PLAIN,
                                              user.constData(), password.constData());
    if (login.reply_type != AMQP_RESPONSE_NORMAL) {
        *error = QStringLiteral("the broker refused the login: ") + describe(login);
        // Comes after describe(), which still reads the reply from the connection's memory.
        drop();
        return false;
    }
    return openChannel(error);
}

bool SimPublisher::openChannel(QString *error)
{
    // connectToBroker() sets m_nextChannel back to 1 before it calls here again, so the mutual
    // recursion stops after one round. Channel 1000 is still used; the open after it gets a new
    // connection and channel 1.
    if (m_nextChannel > kLastChannel)
        return connectToBroker(error);
    const amqp_channel_t channel = m_nextChannel++;
    amqp_channel_open(m_conn, channel);
    if (const amqp_rpc_reply_t reply = amqp_get_rpc_reply(m_conn); reply.reply_type != AMQP_RESPONSE_NORMAL) {
        *error = QStringLiteral("cannot open a channel: ") + describe(reply);
        drop();
        return false;
    }
    // Confirms tell us that the exchange existed and whether a queue took it.
    amqp_confirm_select(m_conn, channel);
    if (const amqp_rpc_reply_t reply = amqp_get_rpc_reply(m_conn); reply.reply_type != AMQP_RESPONSE_NORMAL) {
        *error = QStringLiteral("cannot enable publisher confirms: ") + describe(reply);
        drop();
        return false;
    }
    // Set only once the channel is open and confirms are on, so a nonzero m_channel always means
    // ready to publish. The broker numbers confirms per channel from 1, hence the tag restarts at
    // 0.
    m_channel = channel;
    m_deliveryTag = 0;
    return true;
}

SimPublishResult SimPublisher::publish(const QString &exchange, const QString &routingKey, const QByteArray &body)
{
    SimPublishResult result;
    const QByteArray exchangeBytes = exchange.toUtf8();
    const QByteArray keyBytes = routingKey.toUtf8();
    // One retry: the first attempt may find a link the broker dropped while
    // the simulator was idle.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Clears the first attempt's error and routed flag, so the answer describes the last
        // attempt alone.
        result = {};
        QString error;
        if (!m_conn && !connectToBroker(&error)) {
            result.error = error;
            return result;
        }
        // Reached with no channel when the broker closed only the channel during an earlier
        // publish. If that was channel 1, channel 2 is opened on the same connection.
        if (!m_channel && !openChannel(&error)) {
            result.error = error;
            return result;
        }
        const Outcome outcome = publishOnce(exchangeBytes, keyBytes, body, &result);
        // publishOnce() may already have dropped the connection after a timeout. Otherwise the
        // memory of decoded frames can be recycled here, as the error texts were copied into
        // QStrings.
        if (m_conn)
            amqp_maybe_release_buffers(m_conn);
        if (outcome == Outcome::Confirmed) {
            result.ok = true;
            return result;
        }
        // The broker gave its answer or the time ran out, so no second attempt is made.
        if (outcome == Outcome::Failed)
            return result;
        // Clears the broken link so that the next pass reconnects, or, after the second pass, the
        // next publish() does.
        drop();
    }
    return result;
}

SimPublisher::Outcome SimPublisher::publishOnce(const QByteArray &exchange, const QByteArray &routingKey,
                                                const QByteArray &body, SimPublishResult *result)
{
    amqp_basic_properties_t props{};
    // Only properties whose flag is set are sent, so a new property needs its flag here too.
    props._flags = AMQP_BASIC_CONTENT_TYPE_FLAG | AMQP_BASIC_DELIVERY_MODE_FLAG;
    props.content_type = amqp_cstring_bytes("application/json");
    // Delivery mode 1 is non-persistent: the message need not survive a broker restart.
    props.delivery_mode = 1;
    // Mandatory: an unroutable message comes back, so the answer can say that
    // nobody was listening.
    const int rc =
        amqp_basic_publish(m_conn, m_channel, bytesOf(exchange), bytesOf(routingKey), 1, 0, &props, bytesOf(body));
    if (rc != AMQP_STATUS_OK) {
        result->error = QStringLiteral("publish failed: ") + QString::fromUtf8(amqp_error_string2(rc));
        return Outcome::ConnectionLost;
    }
    // Counted only after a successful send, to stay in step with the broker's own numbering on
    // this channel.
    const quint64 tag = ++m_deliveryTag;
    result->routed = true;

    // One deadline covers the whole loop, so other frames do not restart the wait. With 3000 ms, a
    // return arriving after 1200 ms leaves 1800 ms for the confirm.
    const QDeadlineTimer deadline(m_settings.timeoutMs);
    for (;;) {
        const qint64 left = deadline.remainingTime();
        amqp_frame_t frame{};
        const timeval tv = toTimeval(left);
        // An expired deadline is handled here, because toTimeval() would turn it into another 1 ms
        // wait.
        const int waited = left <= 0 ? AMQP_STATUS_TIMEOUT : amqp_simple_wait_frame_noblock(m_conn, &frame, &tv);
        if (waited == AMQP_STATUS_TIMEOUT) {
            // The link is in an unknown state now: start afresh next time.
            result->error = QStringLiteral("the broker did not confirm within %1 ms").arg(m_settings.timeoutMs);
            drop();
            return Outcome::Failed;
        }
        if (waited != AMQP_STATUS_OK) {
            result->error = QStringLiteral("connection lost: ") + QString::fromUtf8(amqp_error_string2(waited));
            return Outcome::ConnectionLost;
        }
        if (frame.frame_type != AMQP_FRAME_METHOD)
            continue; // header and body of a returned message
        switch (frame.payload.method.id) {
        // For an unroutable message the broker sends the return before the ack, so the loop goes
        // on and the result ends up confirmed but not routed.
        case AMQP_BASIC_RETURN_METHOD:
            result->routed = false;
            break;
        case AMQP_BASIC_ACK_METHOD: {
            const auto *ack = static_cast<amqp_basic_ack_t *>(frame.payload.method.decoded);
            // A tag below ours belongs to an earlier publish and is skipped; a higher or equal one
            // covers this message.
            if (ack->delivery_tag >= tag)
                return Outcome::Confirmed;
            break;
        }
        case AMQP_BASIC_NACK_METHOD:
            result->error = QStringLiteral("the broker refused the message");
            return Outcome::Failed;
        case AMQP_CHANNEL_CLOSE_METHOD: {
            const auto *close = static_cast<amqp_channel_close_t *>(frame.payload.method.decoded);
            result->error = QStringLiteral("the broker closed the channel: %1 %2")
                                .arg(close->reply_code)
                                .arg(textOf(close->reply_text));
            // The broker waits for this reply before it considers the channel closed. The
            // connection stays usable, and the zeroed m_channel makes the next publish open a new
            // channel.
            amqp_channel_close_ok_t ok{};
            amqp_send_method(m_conn, frame.channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
            m_channel = 0;
            return Outcome::Failed;
        }
        case AMQP_CONNECTION_CLOSE_METHOD: {
            const auto *close = static_cast<amqp_connection_close_t *>(frame.payload.method.decoded);
            result->error = QStringLiteral("the broker closed the connection: %1 %2")
                                .arg(close->reply_code)
                                .arg(textOf(close->reply_text));
            amqp_connection_close_ok_t ok{};
            // Connection-level methods travel on channel 0. Returning ConnectionLost then lets
            // publish() rebuild the link and retry.
            amqp_send_method(m_conn, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
            return Outcome::ConnectionLost;
        }
        default:
            break;
        }
    }
}
