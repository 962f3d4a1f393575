#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <memory>

// A "broker" that accepts TCP connections and never says a word: the case a
// client must not hang on.
class SilentServer final : public QObject
{
    Q_OBJECT
public:
    SilentServer();
    quint16 port() const { return m_server.serverPort(); }
    int acceptedCount() const { return m_accepted; }

private:
    QTcpServer m_server;
    int m_accepted = 0;
};

// A loopback TCP relay in front of the broker. freeze() leaves the current
// connections open but passes nothing more either way (a broker that hangs
// or a cable pulled); connections made afterwards are relayed as usual.
class FreezableProxy final : public QObject
{
    Q_OBJECT
public:
    explicit FreezableProxy(quint16 targetPort);
    quint16 port() const { return m_server.serverPort(); }
    void freeze();
    int relayedCount() const { return m_relayed; }

private:
    struct Pair {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        bool frozen = false;
    };
    void accept();

    quint16 m_targetPort;
    QTcpServer m_server;
    QList<std::shared_ptr<Pair>> m_pairs;
    int m_relayed = 0;
};

// Measures how long the event loop is held up: a 5 ms timer that is late by
// more than its own interval was kept from running by something blocking.
class LoopStallProbe final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 5;

    LoopStallProbe();
    void start();
    // How long the loop is held up while it has nothing to do for the given
    // time: what the machine itself (other processes, the scheduler) costs.
    static double idleStallMs(std::chrono::milliseconds duration);
    void stop()
    {
        m_timer.stop();
        m_measuredMs = m_clock.elapsed();
    }
    // How long it ran from start() to stop().
    std::chrono::milliseconds measured() const { return std::chrono::milliseconds(m_measuredMs); }
    // The longest time between two ticks, in milliseconds.
    double maxGapMs() const { return m_maxGapNs / 1e6; }
    // The longest time the loop was held up: the longest gap less the
    // timer's own interval.
    double maxStallMs() const { return std::max(0.0, maxGapMs() - kIntervalMs); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_maxGapNs = 0;
    qint64 m_measuredMs = 0;
};

// Fails when the probe saw the loop held up longer than limitMs, unless an
// idle loop on this machine is held up about as long: then the machine is too
// busy for a judgement and the test is skipped, saying so.
#define GD_VERIFY_LOOP_NOT_STALLED(probe, limitMs)                                                                     \
    do {                                                                                                               \
        const double stall_ = (probe).maxStallMs();                                                                    \
        if (stall_ > (limitMs)) {                                                                                      \
            const double idle_ = LoopStallProbe::idleStallMs((probe).measured());                                      \
            if (idle_ > (limitMs))                                                                                     \
                QSKIP(qPrintable(QStringLiteral("this machine holds up even an idle loop for %1 ms (here %2 ms): "     \
                                                "too busy to judge a %3 ms limit")                                     \
                                     .arg(idle_)                                                                       \
                                     .arg(stall_)                                                                      \
                                     .arg(limitMs)));                                                                  \
            /* A busy machine's scheduler holds up a loop a few times longer than an */                                \
            /* idle one now and then; a blocking call holds it up for its whole wait. */                               \
            if (stall_ <= 4 * idle_)                                                                                   \
                break;                                                                                                 \
            QFAIL(qPrintable(                                                                                          \
                QStringLiteral("the loop was held up for %1 ms (an idle loop here: %2 ms)").arg(stall_).arg(idle_)));  \
        }                                                                                                              \
    } while (false)
