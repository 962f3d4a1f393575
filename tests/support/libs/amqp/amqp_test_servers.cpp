/*
 * Provides faulty peers and a stall meter for client tests. SilentServer accepts and never
 * replies; FreezableProxy relays bytes between a client and a local port until freeze() makes it
 * swallow them with the connections left open; LoopStallProbe records the longest gap between
 * timer ticks. All of them work through the event loop of their thread, so it must run for them to
 * act.
 */
#include "support/libs/amqp/amqp_test_servers.h"

#include <QEventLoop>
#include <QHostAddress>

SilentServer::SilentServer()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Kept open and never answered; read and dropped so the client's
            // writes never block.
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            ++m_accepted;
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

FreezableProxy::FreezableProxy(quint16 targetPort) : m_targetPort(targetPort)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, this, &FreezableProxy::accept);
    m_server.listen(QHostAddress::LocalHost, 0);
}

void FreezableProxy::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        client->setParent(this);
        auto *upstream = new QTcpSocket(this);
        auto pair = std::make_shared<Pair>();
        pair->client = client;
        pair->upstream = upstream;
        m_pairs.append(pair);
        ++m_relayed;

        const auto relay = [pair](QTcpSocket *from, QTcpSocket *to) {
            // Frozen data is still read, so the sender sees a live connection that accepts
            // everything.
            if (pair->frozen) {
                from->readAll();
                return;
            }
            // If the other side is not connected yet, nothing is read and the bytes wait in the
            // socket.
            if (to && to->state() == QAbstractSocket::ConnectedState)
                to->write(from->readAll());
        };
        QObject::connect(client, &QTcpSocket::readyRead, this, [pair, relay] {
            if (pair->client)
                relay(pair->client, pair->upstream);
        });
        QObject::connect(upstream, &QTcpSocket::readyRead, this, [pair, relay] {
            if (pair->upstream)
                relay(pair->upstream, pair->client);
        });
        QObject::connect(upstream, &QTcpSocket::connected, this, [pair] {
            // Forwards what the client sent before the upstream was ready. Otherwise those bytes
            // would wait until the client sent more.
            if (pair->client && pair->upstream && !pair->frozen)
                pair->upstream->write(pair->client->readAll());
        });
        // A close on one side is passed on, unless frozen: then the client
        // must find out by itself that the other side went quiet.
        QObject::connect(client, &QTcpSocket::disconnected, this, [pair] {
            if (!pair->frozen && pair->upstream)
                pair->upstream->disconnectFromHost();
        });
        QObject::connect(upstream, &QTcpSocket::disconnected, this, [pair] {
            if (!pair->frozen && pair->client)
                pair->client->disconnectFromHost();
        });
        upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
    }
}

void FreezableProxy::freeze()
{
    // Marks the pairs that exist now; accept() does not mark later ones.
    for (const auto &pair : std::as_const(m_pairs))
        pair->frozen = true;
}

LoopStallProbe::LoopStallProbe()
{
    // The slack of a coarser timer would be measured as a stall.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kIntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        // A blocked loop delivers its tick late: ticks at 10 ms and 95 ms give a gap of 85 ms.
        m_maxGapNs = std::max(m_maxGapNs, now - m_last);
        m_last = now;
    });
}

void LoopStallProbe::start()
{
    m_maxGapNs = 0;
    m_clock.start();
    // Makes the first gap count from the start, not from an earlier run.
    m_last = m_clock.nsecsElapsed();
    m_timer.start();
}

double LoopStallProbe::idleStallMs(std::chrono::milliseconds duration)
{
    // Measures a loop with no work of its own, as a baseline for the machine's noise. Other events
    // pending on this thread are delivered meanwhile.
    LoopStallProbe probe;
    probe.start();
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
    probe.stop();
    return probe.maxStallMs();
}
