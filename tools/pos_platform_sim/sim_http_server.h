#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>

class QTcpSocket;

// One HTTP request as it arrived.
struct SimRequest {
    QByteArray method;
    QByteArray target;    // path and query as sent, still percent-encoded
    QString path;         // decoded, without the query
    QStringList segments; // the path split at "/" and each part decoded on its own
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // First header of that name in any letter case; empty when missing.
    QByteArray header(QByteArrayView name) const;
};

// What to send back for one request.
struct SimResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;
    bool hang = false; // never answer; keep the connection open
    // Faults of the transfer itself (the head always goes out at once):
    qsizetype cutAfter = -1;    // >= 0: send that many body bytes, then close
    int dripBytesPerSecond = 0; // > 0: send the body this slowly
    qint64 generatedBytes = 0;  // > 0: the body is a JSON object of this size, made while sending

    static SimResponse json(int status, const QJsonValue &value);
    // {"<key>": text}: the platform's error bodies.
    static SimResponse error(int status, const char *key, const QString &text);
};

// A small HTTP/1.1 server on 127.0.0.1: Content-Length or chunked request
// bodies, keep-alive and "Connection: close", one request at a time per
// connection (a delayed or hanging answer holds back the ones behind it).
class SimHttpServer final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<SimResponse(const SimRequest &)>;

    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;

    explicit SimHttpServer(Handler handler, QObject *parent = nullptr);

    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    struct Connection {
        QByteArray buffer;
        bool busy = false;
        bool sentContinue = false;
    };

    void onNewConnection();
    void processBuffer(QTcpSocket *socket);
    void send(QTcpSocket *socket, const SimResponse &response, bool close);
    // The body after the head went out: whole, cut, dripped or generated.
    void sendBody(QTcpSocket *socket, const SimResponse &response, bool close);
    void finishBody(QTcpSocket *socket, bool close);
    void reject(QTcpSocket *socket, int status);

    QTcpServer m_server;
    Handler m_handler;
    QHash<QTcpSocket *, Connection> m_connections;
};
