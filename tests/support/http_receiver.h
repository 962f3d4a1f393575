#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>

class QTcpSocket;

// One request as the receiver saw it.
struct HttpRequestRecord {
    QByteArray method;
    QByteArray target; // as sent: path and query, still encoded
    QString path;      // decoded, without the query
    QUrlQuery query;
    QByteArray version;                           // "HTTP/1.1"
    QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
    QByteArray body;                              // de-chunked

    // First header of that name, any letter case; empty when missing.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

// What the receiver does with one request.
struct HttpScriptedResponse {
    enum class Action {
        Answer, // send the status, headers and body
        Drop,   // close the connection without a word (a crashed server)
        Hang,   // say nothing and keep the connection open (a stuck server)
    };

    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    Action action = Action::Answer;

    static HttpScriptedResponse withStatus(int status, QByteArray body = {},
                                           QByteArray contentType = "application/json");
    static HttpScriptedResponse json(int status, const QJsonDocument &doc);
    static HttpScriptedResponse drop();
    static HttpScriptedResponse hang();
};

// A small HTTP/1.1 server on 127.0.0.1 for tests: records every request
// (method, target, headers, body) and answers with a scripted response.
// The answer for a request is, in order of precedence: the handler's answer,
// the next enqueued response, the default response (200 with an empty body
// unless set). Handles keep-alive, pipelined requests, chunked request bodies
// and "Expect: 100-continue". Listens on a free port from construction on.
class HttpReceiver final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<std::optional<HttpScriptedResponse>(const HttpRequestRecord &)>;

    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

    explicit HttpReceiver(QObject *parent = nullptr);
    ~HttpReceiver() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString &path = {}) const;
    // Stops listening and drops every open connection. The port is then free
    // (nothing answers there: a server that is down).
    void close();

    void setDefaultResponse(const HttpScriptedResponse &response) { m_default = response; }
    void enqueueResponse(const HttpScriptedResponse &response) { m_scripted.enqueue(response); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    QList<HttpRequestRecord> requests() const { return m_requests; }
    qsizetype requestCount() const { return m_requests.size(); }
    HttpRequestRecord lastRequest() const { return m_requests.isEmpty() ? HttpRequestRecord{} : m_requests.last(); }
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until `count` requests in all have arrived.
    bool waitForRequests(qsizetype count, int timeoutMs = 5000);

Q_SIGNALS:
    void requestReceived(const HttpRequestRecord &request);

private:
    struct Connection {
        QByteArray buffer;
        bool busy = false; // an answer is being delayed, or the server hangs
        bool sentContinue = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void processBuffer(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const HttpRequestRecord &request, const HttpScriptedResponse &response);
    HttpScriptedResponse responseFor(const HttpRequestRecord &request);
    static void fail(QTcpSocket *socket, int status);

    QTcpServer m_server;
    quint16 m_port = 0;
    QHash<QTcpSocket *, Connection> m_connections;
    QList<HttpRequestRecord> m_requests;
    QQueue<HttpScriptedResponse> m_scripted;
    HttpScriptedResponse m_default;
    Handler m_handler;
};
