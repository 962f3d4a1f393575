#include "support/libs/amqp/amqp_worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <amqp.h>
#include <amqp_tcp_socket.h>

#include <condition_variable>
#include <optional>
#include <set>

#include <sys/time.h>

using namespace Qt::StringLiterals;

namespace {

// One channel serves the whole connection. AMQP reserves channel 0 for the connection itself, such
// as its close and the heartbeats.
constexpr amqp_channel_t kChannel = 1;
// How long one poll for deliveries may wait: also how late a posted command
// or a stop request is noticed. Short while the connection is busy (just
// opened, topology being set up, deliveries coming); once it has been quiet
// for a while, longer, so a display that waits all day between orders does
// not wake this thread forty times a second. The library still sends and
// checks heartbeats inside a poll.
constexpr std::chrono::milliseconds kPollInterval{25};
// About four wake-ups a second instead of forty. The price is that a command posted to a quiet
// connection can wait up to 250 ms; a command or delivery brings the short poll back for two
// seconds.
constexpr std::chrono::milliseconds kQuietPollInterval{250};
constexpr std::chrono::milliseconds kQuietAfter{2000};
constexpr std::chrono::milliseconds kSweepInterval{250};
// How long the end of the process waits for connections still closing.
constexpr std::chrono::milliseconds kExitReapWait{2000};

std::mutex g_runningMutex;
std::condition_variable g_runningChanged;
// Guarded by g_runningMutex. A worker adds itself when run() begins and removes itself when its
// connection is destroyed; the pointers are only keys and are not followed.
std::set<const AmqpWorker *> g_running;

// Shared by all workers, hence atomic. The channel number stays 1 on every connection, so this
// count is what tells channels apart in log lines.
std::atomic<quint64> g_channelIdentity{0};

timeval toTimeval(std::chrono::milliseconds ms)
{
    timeval tv{};
    // The field types differ by system (time_t and suseconds_t on Linux,
    // long on Windows).
    tv.tv_sec = static_cast<decltype(tv.tv_sec)>(ms.count() / 1000);
    tv.tv_usec = static_cast<decltype(tv.tv_usec)>((ms.count() % 1000) * 1000);
    return tv;
}

QString fromBytes(amqp_bytes_t bytes)
{
    // The library's bytes have a length and no closing zero. The text is copied, so it outlives
    // the library's buffer.
    return QString::fromUtf8(static_cast<const char *>(bytes.bytes), static_cast<qsizetype>(bytes.len));
}

// Owns the UTF-8 text behind an amqp_bytes_t for as long as it is used.
struct Utf8 {
    explicit Utf8(const QString &text) : data(text.toUtf8()) {}
    amqp_bytes_t bytes() const
    {
        // The C type wants a non-const pointer, hence the cast. The result only borrows the text,
        // so callers keep the Utf8 in a named local until the library call returns.
        return amqp_bytes_t{static_cast<size_t>(data.size()), const_cast<char *>(data.constData())};
    }
    QByteArray data;
};

QString libraryText(int status)
{
    // This function gives a constant string of the library, which must not be freed.
    return QString::fromUtf8(amqp_error_string2(status));
}

AmqpErrorKind kindOfLibraryError(int status)
{
    // Malformed or unknown protocol data and lack of memory count as fatal; whatever is not
    // listed, such as a socket error, counts as a broken connection. The service reconnects after
    // either, so the kind matters to the error handler and the log.
    switch (status) {
    case AMQP_STATUS_HEARTBEAT_TIMEOUT:
        return AmqpErrorKind::Heartbeat;
    case AMQP_STATUS_BAD_AMQP_DATA:
    case AMQP_STATUS_UNKNOWN_CLASS:
    case AMQP_STATUS_UNKNOWN_METHOD:
    case AMQP_STATUS_INCOMPATIBLE_AMQP_VERSION:
    case AMQP_STATUS_NO_MEMORY:
        return AmqpErrorKind::Fatal;
    default:
        return AmqpErrorKind::Connection;
    }
}

} // namespace

// The rabbitmq-c connection and what the worker knows about its state. Used
// only on the worker thread.
struct AmqpWorker::Connection {
    // Owned here; null before the first try and again after destroy().
    amqp_connection_state_t state = nullptr;
    bool channelOpen = false;
    // The socket or the protocol state can no longer be trusted: no polite
    // close, only destroy.
    bool broken = false;
    quint64 channelIdentity = 0;

    ~Connection() { destroy(); }

    void destroy()
    {
        // Frees the connection and closes its socket with no handshake. Clearing the pointer makes
        // a second call harmless, which matters because run() calls this and the destructor does
        // so again.
        if (state)
            amqp_destroy_connection(state);
        state = nullptr;
        channelOpen = false;
    }

    // Turns a reply into an error; answers a close from the broker as the
    // protocol requires, so the broker sees an orderly end.
    AmqpError errorOf(const amqp_rpc_reply_t &reply, AmqpErrorKind connectionKind)
    {
        switch (reply.reply_type) {
        case AMQP_RESPONSE_NORMAL:
            return AmqpError{connectionKind, u"no error"_s};
        case AMQP_RESPONSE_NONE:
            broken = true;
            return AmqpError{connectionKind, u"missing reply"_s};
        case AMQP_RESPONSE_LIBRARY_EXCEPTION: {
            // After a library error the stream may have stopped in the middle of a frame, so a
            // close handshake is ruled out. A missed heartbeat keeps its own kind; otherwise any
            // error while connecting is ConnectionFailed, and the same socket error on an open
            // connection is Connection.
            broken = true;
            const AmqpErrorKind kind =
                reply.library_error == AMQP_STATUS_HEARTBEAT_TIMEOUT
                    ? AmqpErrorKind::Heartbeat
                    : (connectionKind == AmqpErrorKind::ConnectionFailed ? connectionKind
                                                                         : kindOfLibraryError(reply.library_error));
            return AmqpError{kind, libraryText(reply.library_error)};
        }
        case AMQP_RESPONSE_SERVER_EXCEPTION:
            // The reply does not say which channel it came on, and this worker opens no other than
            // kChannel.
            return serverClose(reply.reply.id, reply.reply.decoded, kChannel, connectionKind);
        }
        broken = true;
        return AmqpError{AmqpErrorKind::Fatal, u"unknown reply"_s};
    }

    // The content of a delivery whose Basic.Deliver was just read: the header
    // frame, which announces the body's size, then the body frames. A body
    // over `maxBytes` is read frame by frame and let go, never held whole:
    // `body` stays empty and `size` tells how big it was. Each frame waits at
    // most `wait`; the library answers heartbeats meanwhile.
    std::optional<AmqpError> readContent(amqp_channel_t channel, qint64 maxBytes, std::chrono::milliseconds wait,
                                         QByteArray *body, quint64 *size)
    {
        amqp_frame_t frame{};
        if (std::optional<AmqpError> e = nextContentFrame(channel, AMQP_FRAME_HEADER, wait, &frame))
            return e;
        *size = frame.payload.properties.body_size;
        const bool keep = *size <= quint64(std::max<qint64>(0, maxBytes));
        if (keep)
            body->reserve(qsizetype(*size));
        quint64 read = 0;
        while (read < *size) {
            if (std::optional<AmqpError> e = nextContentFrame(channel, AMQP_FRAME_BODY, wait, &frame))
                return e;
            const amqp_bytes_t &piece = frame.payload.body_fragment;
            read += piece.len;
            if (read > *size) {
                broken = true;
                return AmqpError{AmqpErrorKind::Fatal, u"a message body longer than its header said"_s};
            }
            if (keep)
                body->append(static_cast<const char *>(piece.bytes), qsizetype(piece.len));
            // The frame lives in the channel's pool until released: a body
            // let go must not pile up there either.
            amqp_maybe_release_buffers_on_channel(state, channel);
        }
        return std::nullopt;
    }

    std::optional<AmqpError> nextContentFrame(amqp_channel_t channel, uint8_t type, std::chrono::milliseconds wait,
                                              amqp_frame_t *frame)
    {
        timeval tv = toTimeval(wait);
        const int status = amqp_simple_wait_frame_noblock(state, frame, &tv);
        if (status != AMQP_STATUS_OK) {
            broken = true;
            return AmqpError{status == AMQP_STATUS_TIMEOUT ? AmqpErrorKind::Connection : kindOfLibraryError(status),
                             u"reading a message: "_s + libraryText(status)};
        }
        if (frame->frame_type == AMQP_FRAME_METHOD && frame->channel == 0 &&
            frame->payload.method.id == AMQP_CONNECTION_CLOSE_METHOD)
            return serverClose(frame->payload.method.id, frame->payload.method.decoded, 0, AmqpErrorKind::Connection);
        if (frame->frame_type != type || frame->channel != channel) {
            broken = true;
            return AmqpError{AmqpErrorKind::Fatal, u"unexpected frame inside a message"_s};
        }
        return std::nullopt;
    }

    AmqpError serverClose(amqp_method_number_t id, void *decoded, amqp_channel_t channel, AmqpErrorKind connectionKind)
    {
        if (id == AMQP_CONNECTION_CLOSE_METHOD) {
            const auto *close = static_cast<const amqp_connection_close_t *>(decoded);
            amqp_connection_close_ok_t ok{};
            // Close-ok goes out on channel 0 and ends the conversation. Marking the connection
            // broken then keeps run() from sending a close of its own.
            amqp_send_method(state, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
            broken = true;
            channelOpen = false;
            return AmqpError{
                connectionKind,
                u"server connection error %1, message: %2"_s.arg(close->reply_code).arg(fromBytes(close->reply_text))};
        }
        if (id == AMQP_CHANNEL_CLOSE_METHOD) {
            const auto *close = static_cast<const amqp_channel_close_t *>(decoded);
            amqp_channel_close_ok_t ok{};
            amqp_send_method(state, channel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
            // Only the channel is gone. The connection stays usable, so run() skips the channel
            // close but still closes the connection in good order.
            channelOpen = false;
            return AmqpError{
                connectionKind == AmqpErrorKind::ConnectionFailed ? connectionKind : AmqpErrorKind::Channel,
                u"server channel error %1, message: %2"_s.arg(close->reply_code).arg(fromBytes(close->reply_text))};
        }
        broken = true;
        // An id holds the class in its upper and the method in its lower 16 bits, so eight hex
        // digits show both: class 60, method 80 reads 0x003c0050.
        return AmqpError{AmqpErrorKind::Fatal,
                         u"unexpected server method 0x%1"_s.arg(static_cast<qulonglong>(id), 8, 16, QLatin1Char('0'))};
    }
};

AmqpWorker::AmqpWorker(AmqpSettings settings, quint64 generation, QObject *parent)
    : QThread(parent), m_settings(std::move(settings)), m_generation(generation)
{
    // QThread names the thread after its object when it starts, so generation 3 runs as amqp-3.
    setObjectName(u"amqp-"_s + QString::number(generation));
}

AmqpWorker::~AmqpWorker() = default;

void AmqpWorker::post(AmqpWorkerCommand command)
{
    // Only queues: the poll is not interrupted, and run() collects the command on its next round.
    // A command posted after the loop has ended gets no reply from here; the service completes it
    // when it drops the connection.
    std::lock_guard lock(m_mutex);
    m_commands.push_back(std::move(command));
}

void AmqpWorker::requestStop()
{
    // Looked at between steps, so a stop during a connect or a broker call takes effect once that
    // call returns or times out.
    m_stop.store(true, std::memory_order_release);
}

namespace {

// Workers asked to stop whose thread may still be closing its connection.
// UI thread only.
QList<AmqpWorker *> &retiredWorkers()
{
    static QList<AmqpWorker *> retired;
    return retired;
}

// Deletes the retired workers whose thread has ended within `wait`.
void reapRetired(QDeadlineTimer wait)
{
    QList<AmqpWorker *> &retired = retiredWorkers();
    // Backwards, because takeAt() shifts only entries already visited. The deadline is one point
    // in time shared by all: three slow threads get two seconds together at exit, not two each. A
    // QThread must not be deleted while it runs, so only those whose wait succeeded go.
    for (qsizetype i = retired.size() - 1; i >= 0; --i) {
        if (retired[i]->wait(wait))
            delete retired.takeAt(i);
    }
}

// At the end of the process the sweeper no longer runs: give the threads
// still closing their connection a moment, then reclaim what has ended.
void reapRetiredAtExit()
{
    reapRetired(QDeadlineTimer(kExitReapWait));
}

} // namespace

void AmqpWorker::retire(AmqpWorker *worker)
{
    if (!worker)
        return;
    // From here the worker belongs to the retired list and the caller must let go of its pointer.
    // The stop comes before the application check, so the thread is told to end in either case.
    worker->requestStop();
    // The process is ending: the thread ends by itself, the object is left.
    if (!QCoreApplication::instance())
        return;
    static QTimer *sweeper = nullptr;
    retiredWorkers().append(worker);
    if (!sweeper) {
        qAddPostRoutine(reapRetiredAtExit);
        // Made on the first retirement and owned by the application. It runs only while the list
        // has entries, so an idle process is not woken for it.
        sweeper = new QTimer(QCoreApplication::instance());
        sweeper->setInterval(kSweepInterval);
        QObject::connect(sweeper, &QTimer::timeout, sweeper, [] {
            // A zero wait only looks: true once the thread has left
            // QThread's own clean-up, after which deleting cannot block.
            reapRetired(QDeadlineTimer(0));
            if (retiredWorkers().isEmpty())
                sweeper->stop();
        });
    }
    if (!sweeper->isActive())
        sweeper->start();
}

int AmqpWorker::runningCount()
{
    std::lock_guard lock(g_runningMutex);
    // Includes retired workers that are still closing.
    return static_cast<int>(g_running.size());
}

bool AmqpWorker::waitForAll(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(g_runningMutex);
    // Asks no worker to stop, so one that is still serving uses up the whole timeout and the
    // result is false. With none running it returns true at once.
    return g_runningChanged.wait_for(lock, timeout, [] { return g_running.empty(); });
}

void AmqpWorker::taken(qsizetype bytes)
{
    // The counterpart of the additions in run(): one call for each delivery, with that body's
    // size. If calls were left out the counters would stay high and reading would stop at the
    // limit.
    m_untakenBytes.fetch_sub(bytes, std::memory_order_acq_rel);
    m_untakenMessages.fetch_sub(1, std::memory_order_acq_rel);
}

bool AmqpWorker::pause(std::chrono::milliseconds duration) const
{
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!stopRequested()) {
        // Rounded down to whole milliseconds, so less than one left counts as finished and the
        // loop never spins on a zero sleep.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        // Sleeps in slices of at most 25 ms: a wait of 1500 ms notices a stop within about one
        // slice. True means the full time passed, false that a stop cut it short.
        QThread::msleep(static_cast<unsigned long>(std::min(left, kPollInterval).count()));
    }
    return false;
}

void AmqpWorker::run()
{
    {
        std::lock_guard lock(g_runningMutex);
        g_running.insert(this);
    }

    Connection c;
    std::optional<AmqpError> failure;

    // Open: several tries before the connect counts as failed.
    const QString where = m_settings.host + u':' + QString::number(m_settings.port);
    const int attempts = std::max(1, m_settings.maxConnectionAttempts);
    for (int attempt = 1; attempt <= attempts && !stopRequested(); ++attempt) {
        failure.reset();
        c.destroy();
        c.broken = false;
        c.state = amqp_new_connection();
        amqp_socket_t *socket = c.state ? amqp_tcp_socket_new(c.state) : nullptr;
        if (!socket) {
            failure = AmqpError{AmqpErrorKind::Fatal, u"cannot create a socket"_s};
            break;
        }
        timeval handshake = toTimeval(m_settings.handshakeTimeout);
        amqp_set_handshake_timeout(c.state, &handshake);
        timeval rpc = toTimeval(m_settings.rpcTimeout);
        amqp_set_rpc_timeout(c.state, &rpc);

        timeval connectTimeout = toTimeval(m_settings.connectTimeout);
        const Utf8 host(m_settings.host);
        const int status = amqp_socket_open_noblock(socket, host.data.constData(), m_settings.port, &connectTimeout);
        bool refusedByBroker = false;
        if (status != AMQP_STATUS_OK) {
            failure = AmqpError{AmqpErrorKind::ConnectionFailed,
                                u"cannot connect to %1: %2"_s.arg(where, libraryText(status))};
        } else if (!stopRequested()) {
            const Utf8 vhost(m_settings.vhost);
            const Utf8 user(m_settings.user);
            const Utf8 password(m_settings.password);
            const Utf8 name(m_settings.connectionName);
            amqp_table_entry_t entry{};
            entry.key = amqp_cstring_bytes("connection_name");
            entry.value.kind = AMQP_FIELD_KIND_UTF8;
            entry.value.value.bytes = name.bytes();
            amqp_table_t properties{1, &entry};
            const amqp_rpc_reply_t login =
                amqp_login_with_properties(c.state, vhost.data.constData(), m_settings.channelMax, m_settings.frameMax,
                                           m_settings.heartbeatSeconds, &properties, AMQP_SASL_METHOD_PLAIN,
                                           user.data.constData(), password.data.constData());
            if (login.reply_type != AMQP_RESPONSE_NORMAL) {
                // The broker turning the login down will not change its mind
                // in a second and a half.
                refusedByBroker = login.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION;
                AmqpError e = c.errorOf(login, AmqpErrorKind::ConnectionFailed);
                e.message = u"cannot log in to %1: %2"_s.arg(where, e.message);
                failure = e;
            } else {
                amqp_channel_open(c.state, kChannel);
                const amqp_rpc_reply_t open = amqp_get_rpc_reply(c.state);
                if (open.reply_type != AMQP_RESPONSE_NORMAL) {
                    AmqpError e = c.errorOf(open, AmqpErrorKind::ConnectionFailed);
                    e.message = u"cannot open a channel on %1: %2"_s.arg(where, e.message);
                    failure = e;
                } else {
                    c.channelOpen = true;
                    c.channelIdentity = ++g_channelIdentity;
                }
            }
        }
        if (!failure || refusedByBroker)
            break;
        c.broken = true;
        if (attempt < attempts &&
            !pause(amqpJittered(m_settings.connectionAttemptWait, QRandomGenerator::global()->generateDouble())))
            break;
    }

    if (failure)
        c.broken = true;
    else if (!stopRequested())
        Q_EMIT opened(m_generation, c.channelIdentity);

    // Serve: topology steps as they come, deliveries in between.
    const std::chrono::milliseconds heartbeatEvery{std::max(0, m_settings.heartbeatSeconds) * 500};
    auto lastHeartbeat = std::chrono::steady_clock::now();
    auto lastActivity = lastHeartbeat;
    while (!failure && !stopRequested()) {
        std::deque<AmqpWorkerCommand> commands;
        {
            std::lock_guard lock(m_mutex);
            commands.swap(m_commands);
        }
        if (!commands.empty())
            lastActivity = std::chrono::steady_clock::now();
        for (const AmqpWorkerCommand &command : commands) {
            AmqpWorkerReply reply;
            if (failure) {
                reply.error = *failure;
                Q_EMIT replied(m_generation, command.requestId, reply);
                continue;
            }
            if (command.kind != AmqpWorkerCommand::Kind::OpenChannel && !c.channelOpen) {
                reply.error = AmqpError{AmqpErrorKind::Channel, u"the channel is closed"_s};
                Q_EMIT replied(m_generation, command.requestId, reply);
                continue;
            }
            amqp_rpc_reply_t r{};
            switch (command.kind) {
            case AmqpWorkerCommand::Kind::OpenChannel:
                if (c.channelOpen) {
                    r.reply_type = AMQP_RESPONSE_NORMAL;
                    break;
                }
                amqp_channel_open(c.state, kChannel);
                r = amqp_get_rpc_reply(c.state);
                if (r.reply_type == AMQP_RESPONSE_NORMAL) {
                    c.channelOpen = true;
                    c.channelIdentity = ++g_channelIdentity;
                }
                break;
            case AmqpWorkerCommand::Kind::DeclareExchange: {
                const Utf8 name(command.exchange.name);
                const Utf8 type(command.exchange.type);
                amqp_exchange_declare(c.state, kChannel, name.bytes(), type.bytes(), command.exchange.passive,
                                      command.exchange.durable, command.exchange.autoDelete, command.exchange.internal,
                                      amqp_empty_table);
                r = amqp_get_rpc_reply(c.state);
                break;
            }
            case AmqpWorkerCommand::Kind::DeclareQueueAndConsume: {
                const Utf8 name(command.queue.name);
                const amqp_queue_declare_ok_t *declared =
                    amqp_queue_declare(c.state, kChannel, name.bytes(), command.queue.passive, command.queue.durable,
                                       command.queue.exclusive, command.queue.autoDelete, amqp_empty_table);
                r = amqp_get_rpc_reply(c.state);
                if (r.reply_type != AMQP_RESPONSE_NORMAL || !declared)
                    break;
                reply.queueName = fromBytes(declared->queue);
                const Utf8 queue(reply.queueName);
                const Utf8 exchange(command.bindExchange);
                const Utf8 key(command.routingKey);
                amqp_queue_bind(c.state, kChannel, queue.bytes(), exchange.bytes(), key.bytes(), amqp_empty_table);
                r = amqp_get_rpc_reply(c.state);
                if (r.reply_type != AMQP_RESPONSE_NORMAL)
                    break;
                amqp_basic_consume(c.state, kChannel, queue.bytes(), amqp_empty_bytes, command.consumer.noLocal,
                                   command.consumer.noAck, command.consumer.exclusive, amqp_empty_table);
                r = amqp_get_rpc_reply(c.state);
                break;
            }
            }
            if (r.reply_type == AMQP_RESPONSE_NORMAL) {
                reply.ok = true;
                reply.channelIdentity = c.channelIdentity;
            } else {
                reply.error = c.errorOf(r, AmqpErrorKind::Connection);
                // A refused step closes the channel: the topology is gone
                // with it, so the whole connection is rebuilt.
                failure = reply.error;
            }
            Q_EMIT replied(m_generation, command.requestId, reply);
        }
        if (failure || stopRequested())
            break;

        if (m_untakenMessages.load(std::memory_order_acquire) >= kMaxUntakenMessages ||
            m_untakenBytes.load(std::memory_order_acquire) >= kMaxUntakenBytes) {
            // The owner is behind: leave the rest unread, but keep telling
            // the broker that this end is alive.
            const auto now = std::chrono::steady_clock::now();
            if (heartbeatEvery.count() > 0 && now - lastHeartbeat >= heartbeatEvery) {
                amqp_frame_t beat{};
                beat.frame_type = AMQP_FRAME_HEARTBEAT;
                beat.channel = 0;
                if (amqp_send_frame(c.state, &beat) != AMQP_STATUS_OK) {
                    failure = AmqpError{AmqpErrorKind::Connection, u"cannot send a heartbeat"_s};
                    break;
                }
                lastHeartbeat = now;
            }
            if (!pause(kPollInterval))
                break;
            continue;
        }
        amqp_maybe_release_buffers(c.state);
        const bool quiet = std::chrono::steady_clock::now() - lastActivity >= kQuietAfter;
        timeval poll = toTimeval(quiet ? kQuietPollInterval : kPollInterval);
        amqp_frame_t frame{};
        const int status = amqp_simple_wait_frame_noblock(c.state, &frame, &poll);
        if (status == AMQP_STATUS_TIMEOUT)
            continue;
        if (status != AMQP_STATUS_OK) {
            c.broken = true;
            failure = AmqpError{kindOfLibraryError(status), libraryText(status)};
            break;
        }
        if (frame.frame_type == AMQP_FRAME_METHOD && frame.payload.method.id == AMQP_BASIC_DELIVER_METHOD) {
            // Read here rather than through amqp_consume_message, which
            // takes any body whole, however big: the size is known from the
            // header before the body comes.
            lastActivity = std::chrono::steady_clock::now();
            QByteArray body;
            quint64 size = 0;
            failure = c.readContent(frame.channel, m_settings.maxMessageBytes, m_settings.rpcTimeout, &body, &size);
            if (failure)
                break;
            if (size > quint64(std::max<qint64>(0, m_settings.maxMessageBytes))) {
                // Consumed without acknowledgements: the broker counts it
                // delivered already and does not send it again.
                Q_EMIT refused(m_generation, size);
                continue;
            }
            m_untakenMessages.fetch_add(1, std::memory_order_acq_rel);
            m_untakenBytes.fetch_add(body.size(), std::memory_order_acq_rel);
            Q_EMIT delivered(m_generation, body);
            continue;
        }
        if (frame.frame_type != AMQP_FRAME_METHOD)
            continue;
        switch (frame.payload.method.id) {
        case AMQP_CONNECTION_CLOSE_METHOD:
        case AMQP_CHANNEL_CLOSE_METHOD:
            failure = c.serverClose(frame.payload.method.id, frame.payload.method.decoded, frame.channel,
                                    AmqpErrorKind::Connection);
            break;
        case AMQP_BASIC_CANCEL_METHOD:
            // The broker dropped the consumer (its queue was deleted): no
            // more deliveries on this channel.
            failure = AmqpError{AmqpErrorKind::Channel, u"the broker cancelled the consumer"_s};
            break;
        default:
            break;
        }
    }

    if (failure && !stopRequested())
        Q_EMIT failed(m_generation, *failure);

    // Channel first, then the connection; a connection that is already
    // broken is only destroyed, since a close handshake with a vanished
    // broker would wait for nothing.
    if (c.state && !c.broken) {
        timeval closeTimeout = toTimeval(m_settings.closeTimeout);
        amqp_set_rpc_timeout(c.state, &closeTimeout);
        if (c.channelOpen)
            amqp_channel_close(c.state, kChannel, AMQP_REPLY_SUCCESS);
        amqp_connection_close(c.state, AMQP_REPLY_SUCCESS);
    }
    c.destroy();

    {
        std::lock_guard lock(g_runningMutex);
        g_running.erase(this);
    }
    g_runningChanged.notify_all();
}
