/*
 * Serves scripted HTTP answers to tests over loopback sockets. Bytes gather in a buffer for each
 * connection, and processBuffer takes one request at a time off its front, records it, picks a
 * response and then answers, delays, drops or hangs. The parser keeps no state between reads: an
 * incomplete request is parsed again from its first byte when more data comes. An entry in
 * m_connections means the socket is still served, and its busy flag holds back further parsing.
 */
#include "support/http_receiver.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// ------------------------------------------------------------------ records

QByteArray HttpRequestRecord::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Tells a missing header from one with an empty value, which header() cannot. Thanks to that, a
// Content-Length with no number fails with 400 instead of counting as zero.
bool HttpRequestRecord::hasHeader(QByteArrayView name) const
{
    for (const auto &entry : headers)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

HttpScriptedResponse HttpScriptedResponse::withStatus(int status, QByteArray body, QByteArray contentType)
{
    HttpScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

HttpScriptedResponse HttpScriptedResponse::json(int status, const QJsonDocument &doc)
{
    return withStatus(status, doc.toJson(QJsonDocument::Compact));
}

HttpScriptedResponse HttpScriptedResponse::drop()
{
    HttpScriptedResponse r;
    r.action = Action::Drop;
    return r;
}

HttpScriptedResponse HttpScriptedResponse::hang()
{
    HttpScriptedResponse r;
    r.action = Action::Hang;
    return r;
}

// ------------------------------------------------------------------ parsing

namespace {

enum class Parse { Incomplete, Complete, Failed };

// consumed has a meaning only for Complete and failStatus only for Failed. consumed counts from
// the start of the buffer, headers included.
struct ParseOutcome {
    Parse state = Parse::Incomplete;
    qsizetype consumed = 0;
    int failStatus = 400;
    bool expectsContinue = false;
};

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Any other code still gets a phrase: 418 is sent as "418 Status".
    default: return "Status";
    }
}

// Decodes a chunked body that starts at `from`. Returns the decoded body and
// where the message ends, or nothing while more bytes are needed.
ParseOutcome parseChunked(const QByteArray &buffer, qsizetype from, QByteArray &body)
{
    ParseOutcome out;
    qsizetype at = from;
    // Each call decodes from the first chunk again, so what an earlier, incomplete attempt left
    // must go.
    body.clear();
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", at);
        if (lineEnd < 0)
            return out;
        // The size is hexadecimal and may carry an extension: "1A;x=y" is cut to "1A", which is 26
        // bytes.
        QByteArray sizeText = buffer.mid(at, lineEnd - at);
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText.truncate(semicolon);
        bool ok = false;
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            out.state = Parse::Failed;
            return out;
        }
        if (body.size() + size > HttpReceiver::kMaxBodyBytes) {
            out.state = Parse::Failed;
            out.failStatus = 413;
            return out;
        }
        at = lineEnd + 2;
        if (size == 0) {
            // Trailer fields, then an empty line.
            for (;;) {
                // Trailer fields are skipped, not recorded. A line end found right at the current
                // position is the empty line that ends the message.
                const qsizetype end = buffer.indexOf("\r\n", at);
                if (end < 0)
                    return out;
                const bool empty = end == at;
                at = end + 2;
                if (empty)
                    break;
            }
            out.state = Parse::Complete;
            out.consumed = at;
            return out;
        }
        // Waits for the whole chunk and its line end. With "4\r\nWiki\r\n0\r\n\r\n" at offset 0,
        // the data starts at 3 and 9 bytes are needed; the last chunk then ends the message at 14.
        if (buffer.size() < at + size + 2)
            return out;
        body += buffer.mid(at, size);
        at += size + 2; // the chunk's own CRLF
    }
}

ParseOutcome parseRequest(const QByteArray &buffer, HttpRequestRecord &request)
{
    ParseOutcome out;
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // Stops a client that never ends its headers from growing the buffer without limit.
        if (buffer.size() > HttpReceiver::kMaxHeaderBytes) {
            out.state = Parse::Failed;
            out.failStatus = 431;
        }
        return out;
    }
    // The check above does not cover a block that is too long but already has its end in the
    // buffer.
    if (headerEnd > HttpReceiver::kMaxHeaderBytes) {
        out.state = Parse::Failed;
        out.failStatus = 431;
        return out;
    }

    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    if (start.size() != 3 || start[0].isEmpty() || !start[2].startsWith("HTTP/")) {
        out.state = Parse::Failed;
        return out;
    }
    request = {};
    request.method = start[0];
    request.target = start[1];
    request.version = start[2];
    // For "/a%20b?x=1" the path becomes "/a b" and the query holds x=1; target keeps the encoded
    // form.
    const QUrl url = QUrl::fromEncoded(request.target, QUrl::TolerantMode);
    request.path = url.path();
    request.query = QUrlQuery(url);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon and also one with an empty name, where the colon is at 0.
        if (colon <= 0) {
            out.state = Parse::Failed;
            return out;
        }
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const qsizetype bodyStart = headerEnd + 4;
    // Set before the body is looked at, because the caller needs it when the body is still to
    // come.
    out.expectsContinue = request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0;
    // Chunked encoding wins over Content-Length, which is then not read at all.
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        ParseOutcome chunked = parseChunked(buffer, bodyStart, request.body);
        chunked.expectsContinue = out.expectsContinue;
        return chunked;
    }
    qsizetype length = 0;
    if (request.hasHeader("Content-Length")) {
        bool ok = false;
        length = request.header("Content-Length").toLongLong(&ok);
        if (!ok || length < 0) {
            out.state = Parse::Failed;
            return out;
        }
        // Refused on the announced length alone, before the body has arrived.
        if (length > HttpReceiver::kMaxBodyBytes) {
            out.state = Parse::Failed;
            out.failStatus = 413;
            return out;
        }
    }
    // Without a Content-Length the request ends with its headers. With headerEnd at 40 and a
    // length of 10, the body starts at 44 and 54 bytes are consumed.
    if (buffer.size() < bodyStart + length)
        return out;
    request.body = buffer.mid(bodyStart, length);
    out.state = Parse::Complete;
    out.consumed = bodyStart + length;
    return out;
}

bool wantsClose(const HttpRequestRecord &request)
{
    const QByteArray connection = request.header("Connection").toLower();
    if (connection.contains("close"))
        return true;
    // HTTP/1.0 closes unless asked to stay open; later versions stay open unless asked to close.
    return request.version == "HTTP/1.0" && !connection.contains("keep-alive");
}

} // namespace

// ------------------------------------------------------------------ receiver

HttpReceiver::HttpReceiver(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpReceiver::onNewConnection);
    if (m_server.listen(QHostAddress::LocalHost, 0))
        m_port = m_server.serverPort();
    else
        qWarning("HttpReceiver: cannot listen on 127.0.0.1: %s", qPrintable(m_server.errorString()));
}

HttpReceiver::~HttpReceiver()
{
    close();
}

QUrl HttpReceiver::url(const QString &path) const
{
    // The path goes in last, so percent signs in it are not taken for placeholders.
    return QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(path));
}

void HttpReceiver::close()
{
    m_server.close();
    const auto sockets = m_connections.keys();
    // The map is emptied and the signals are cut before abort(), which emits disconnected at once
    // and would otherwise run the handler that changes the map and deletes the socket.
    m_connections.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool HttpReceiver::waitForRequests(qsizetype count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // qWait runs the event loop, which the receiver needs to read its sockets on this thread.
    while (m_requests.size() < count && !deadline.hasExpired())
        QTest::qWait(10);
    return m_requests.size() >= count;
}

void HttpReceiver::onNewConnection()
{
    // One signal can stand for several waiting connections, so all are taken.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpReceiver::onReadyRead(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->buffer += socket->readAll();
    processBuffer(socket);
}

void HttpReceiver::processBuffer(QTcpSocket *socket)
{
    for (;;) {
        // Looked up again on each round, because answer() removes the entry when it closes the
        // connection. The loop itself serves requests sent back to back.
        auto it = m_connections.find(socket);
        if (it == m_connections.end() || it->busy || it->buffer.isEmpty())
            return;
        HttpRequestRecord request;
        const ParseOutcome outcome = parseRequest(it->buffer, request);
        if (outcome.state == Parse::Failed) {
            it->busy = true; // nothing after a malformed request is trusted
            // The entry stays in the map until the disconnected handler removes it and deletes the
            // socket.
            fail(socket, outcome.failStatus);
            return;
        }
        if (outcome.state == Parse::Incomplete) {
            // Sent once for each request, however many reads the body takes; the flag is cleared
            // when the request is complete.
            if (outcome.expectsContinue && !it->sentContinue) {
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                it->sentContinue = true;
            }
            return;
        }
        it->buffer.remove(0, outcome.consumed);
        it->sentContinue = false;
        m_requests.append(request);
        // Chosen before the signal goes out, so a response enqueued by a slot serves a later
        // request. The request is already recorded when the handler runs.
        const HttpScriptedResponse response = responseFor(request);
        Q_EMIT requestReceived(request);

        if (response.action == HttpScriptedResponse::Action::Drop) {
            m_connections.remove(socket);
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            return;
        }
        if (response.action == HttpScriptedResponse::Action::Hang) {
            // The handler or a slot may have called close(), which empties the map, so the old
            // iterator must not be used here. Nothing clears busy after a hang: later requests on
            // this connection are buffered but not recorded.
            it = m_connections.find(socket);
            if (it != m_connections.end())
                it->busy = true;
            return;
        }
        if (response.delayMs > 0) {
            it = m_connections.find(socket);
            if (it != m_connections.end())
                it->busy = true;
            // The socket may be deleted before the timer fires; the guard then reads as null.
            // Being busy meanwhile keeps the answers in request order.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(response.delayMs, this, [this, guard, request, response] {
                if (!guard || !m_connections.contains(guard.data()))
                    return;
                m_connections[guard.data()].busy = false;
                answer(guard.data(), request, response);
                // Requests that came in during the delay are already in the buffer, and no new
                // readyRead would announce them.
                if (guard && m_connections.contains(guard.data()))
                    processBuffer(guard.data());
            });
            return;
        }
        answer(socket, request, response);
    }
}

HttpScriptedResponse HttpReceiver::responseFor(const HttpRequestRecord &request)
{
    // A handler that returns nothing passes the request on to the queue; one that answers leaves
    // the queue as it was.
    if (m_handler)
        if (auto response = m_handler(request))
            return *response;
    if (!m_scripted.isEmpty())
        return m_scripted.dequeue();
    return m_default;
}

void HttpReceiver::answer(QTcpSocket *socket, const HttpRequestRecord &request, const HttpScriptedResponse &response)
{
    const bool close = wantsClose(request);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bool hasContentType = false;
    for (const auto &[name, value] : response.headers) {
        hasContentType = hasContentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        out += name + ": " + value + "\r\n";
    }
    // A Content-Type among the scripted headers, in any letter case, replaces the default one.
    if (!hasContentType && !response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    // A HEAD answer still states the length of the body it leaves out.
    if (request.method != "HEAD")
        out += response.body;
    socket->write(out);
    if (close) {
        // Without its entry the connection gets no more requests parsed. disconnectFromHost()
        // sends what is still waiting to be written, which abort() would throw away.
        m_connections.remove(socket);
        socket->disconnect(this);
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpReceiver::fail(QTcpSocket *socket, int status)
{
    const QByteArray reason = reasonPhrase(status);
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                  + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
}
