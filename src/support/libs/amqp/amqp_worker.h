#pragma once

#include "support/libs/amqp/amqp_types.h"

#include <QByteArray>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

// One step of the topology, run on the worker's connection.
struct AmqpWorkerCommand {
    enum class Kind { OpenChannel, DeclareExchange, DeclareQueueAndConsume };
    Kind kind = Kind::OpenChannel;
    quint64 requestId = 0;
    AmqpExchange exchange; // DeclareExchange
    AmqpQueue queue;       // DeclareQueueAndConsume
    QString bindExchange;  // DeclareQueueAndConsume
    QString routingKey;    // DeclareQueueAndConsume
    AmqpConsumer consumer; // DeclareQueueAndConsume
};

struct AmqpWorkerReply {
    bool ok = false;
    AmqpError error; // when not ok
    quint64 channelIdentity = 0;
    QString queueName; // the queue the broker named
};
Q_DECLARE_METATYPE(AmqpWorkerReply)

// One broker connection, confined to a thread of its own: rabbitmq-c blocks
// in every call and a connection must never be used from two threads. The
// thread opens the connection and its channel, runs the topology steps it is
// sent, and otherwise keeps polling for deliveries, which also keeps the
// heartbeats going. Everything it reports is a queued signal tagged with the
// generation it was started with, so its owner can drop reports of a
// connection it has given up on.
//
// The owner never waits for it: requestStop() returns at once, and the thread
// closes the connection (bounded by closeTimeout) and ends by itself. Hand
// the object to retire() then, which deletes it once the thread is gone.
class AmqpWorker final : public QThread
{
    Q_OBJECT
public:
    AmqpWorker(AmqpSettings settings, quint64 generation, QObject *parent = nullptr);
    ~AmqpWorker() override;

    quint64 generation() const { return m_generation; }

    // Deliveries posted to the owner and not yet handled: while they are over
    // either bound the worker stops reading, so a flood waits in the broker
    // and the socket instead of in this process's event queue.
    static constexpr int kMaxUntakenMessages = 32;
    static constexpr qsizetype kMaxUntakenBytes = 2 * 1024 * 1024;

    // Thread-safe.
    void post(AmqpWorkerCommand command);
    void requestStop();
    // The owner has handled a delivery of that many bytes.
    void taken(qsizetype bytes);
    int untakenMessages() const { return m_untakenMessages.load(std::memory_order_acquire); }

    // Stops the worker and deletes it once its thread has ended, never
    // waiting for it (deleting a QThread that is still finishing would).
    // For the thread that owns the object.
    static void retire(AmqpWorker *worker);

    // Workers whose thread is still running, process-wide.
    static int runningCount();
    // Waits until every worker thread has ended or the time is up; for the
    // end of the process only.
    static bool waitForAll(std::chrono::milliseconds timeout);

Q_SIGNALS:
    // The connection and its channel are open.
    void opened(quint64 generation, quint64 channelIdentity);
    void replied(quint64 generation, quint64 requestId, const AmqpWorkerReply &reply);
    void delivered(quint64 generation, const QByteArray &body);
    // A message over maxMessageBytes came and was let go unread.
    void refused(quint64 generation, quint64 size);
    // The connection is lost or never opened; the thread ends after this.
    void failed(quint64 generation, const AmqpError &error);

protected:
    void run() override;

private:
    struct Connection;

    bool stopRequested() const { return m_stop.load(std::memory_order_acquire); }
    // Sleeps in short slices; false when a stop was asked for meanwhile.
    bool pause(std::chrono::milliseconds duration) const;

    const AmqpSettings m_settings;
    const quint64 m_generation;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_untakenMessages{0};
    std::atomic<qsizetype> m_untakenBytes{0};
    std::mutex m_mutex;
    std::deque<AmqpWorkerCommand> m_commands;
};
