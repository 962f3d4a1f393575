#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

// A small HTTP port for whoever looks after a fleet of displays: GET /health
// answers with what the display is doing (paired, the broker link, when the
// last message and the last context came, what the guest sees, the last
// error line) and GET /metrics with the same figures for a Prometheus
// scraper. Ids only: no token, password or PIN ever goes out here.
//
// It runs on the UI event loop, so it must never hold it: every read is what
// already arrived, the head of a request is capped in size and time, and only
// a few connections are served at once; the rest are closed as they come. One
// request per connection.
class ServiceHealth final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceHealth)
public:
    static constexpr qsizetype kMaxHeadBytes = 8 * 1024;
    static constexpr std::chrono::milliseconds kHeadDeadline{5000};
    static constexpr int kMaxConnections = 8;

    struct Listen {
        QHostAddress address;
        quint16 port = 0;
    };
    // "127.0.0.1:8765", "[::1]:8765", "0.0.0.0:8765"; a bare port or
    // "localhost:PORT" means loopback; port 0 takes any free one. None for
    // anything else.
    static std::optional<Listen> parseListen(const QString &text);

    struct Answer {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
    };

    explicit ServiceHealth(QObject *parent = nullptr);
    ~ServiceHealth() override;

    // Listens on the address the setting names; false, with a log line, when
    // it names none or the port cannot be had. Empty: stays off.
    bool start(const QString &listen);
    void stop();
    bool isListening() const;
    quint16 port() const;
    int openConnections() const { return int(m_sockets.size()); }

    // What the guest sees ("idle", "order", "payment", "dialog"); the window
    // knows, this service does not draw. Without one the screen is left out.
    void setScreenProbe(std::function<QString()> probe) { m_screenProbe = std::move(probe); }

    // The link is live: the answer is 200, else 503.
    bool isHealthy() const;
    QJsonObject healthJson() const;
    QByteArray metricsText() const;
    // The answer to one request line, as the port would give it.
    Answer answer(const QByteArray &method, const QByteArray &target) const;

    // "connecting", "listening", "retrying" or "unpaired".
    static QString linkStateText();
    // Resident memory of this process in bytes; none where it is not known.
    static std::optional<qint64> residentBytes();

private:
    void _onNewConnection();
    void _onReadyRead(QTcpSocket *socket);
    void _respond(QTcpSocket *socket, const Answer &answer);

    QTcpServer *m_server = nullptr;
    QSet<QTcpSocket *> m_sockets;
    std::function<QString()> m_screenProbe;
    std::chrono::steady_clock::time_point m_startedAt;
    bool m_refusing = false;
};
