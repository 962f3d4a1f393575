/*
 * Answers HTTP/1.0 and 1.1 requests on loopback through a handler, and can also send slow, huge,
 * cut off or missing answers. Arriving bytes are collected per socket in m_connections;
 * processBuffer parses a complete request out of them, calls the handler and passes the result to
 * send. The busy flag holds back later requests on a connection while an answer is delayed or
 * still being written, and finishBody or the delay timer picks them up again. A socket that is no
 * longer in m_connections is finished, so callbacks look it up there before they touch it.
 */
#include "sim_http_server.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

// Compares names without regard to case and returns the first match, so a repeated header counts
// only once. A missing header and one with an empty value look the same to the caller.
QByteArray SimRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Serialises compactly. For a scalar such as true the array gives "[true]", chopped(1) leaves
// "[true" and mid(1) leaves "true".
SimResponse SimResponse::json(int status, const QJsonValue &value)
{
    SimResponse r;
    r.status = status;
    if (value.isObject())
        r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        r.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else // a bare scalar: QJsonDocument cannot hold one, so wrap and cut
        r.body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
    return r;
}

SimResponse SimResponse::error(int status, const char *key, const QString &text)
{
    return json(status, QJsonObject{{QLatin1String(key), text}});
}

namespace {

// Incomplete means wait for more bytes and parse again; Bad ends the connection through reject.
enum class ParseState { Incomplete, Complete, Bad };

struct ParseOutcome {
    ParseState state = ParseState::Incomplete;
    int status = 400; // for Bad
    // Bytes the request takes up in the buffer, set only on the way to Complete. What lies behind
    // them belongs to the next request.
    qsizetype consumed = 0;
    bool close = false;
    bool expectsContinue = false; // headers complete, body still to come
    SimRequest request;
};

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

// Checks methods and header names. Bytes from 0x80 up are refused whether char is signed
// (negative, caught by the first test) or unsigned (caught by the second). As a space is refused
// too, "Host : x" and folded header lines end in a 400.
bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c <= ' ' || c >= 127 || c == ':' || c == '(' || c == ')' || c == '"' || c == '/')
            return false;
    return true;
}

// Decodes a chunked body that starts at `from`. Returns the offset after the
// body, 0 while more data is needed, -1 for a malformed or oversized body.
qsizetype decodeChunked(const QByteArray &buffer, qsizetype from, QByteArray *body)
{
    // Decoding starts over with each call, so the body is cleared first. "4\r\nabcd\r\n0\r\n\r\n"
    // read from 0 has its data at 3, the next size line at 9 and the final empty line at 12, and
    // returns 14. A real end can't be mistaken for the 0 of "more data", since it lies behind the
    // headers.
    qsizetype pos = from;
    body->clear();
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
        // A size line is short; more than 1024 bytes without a line end is taken as malformed
        // instead of waiting on.
        if (lineEnd < 0)
            return buffer.size() - pos > 1024 ? -1 : 0;
        QByteArray sizeText = buffer.mid(pos, lineEnd - pos);
        // Chunk extensions after the semicolon are ignored.
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText.truncate(semicolon);
        bool ok = false;
        // Sizes are hexadecimal: "1a" is 26 bytes.
        const qlonglong size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0 || body->size() + size > SimHttpServer::kMaxBodyBytes)
            return -1;
        pos = lineEnd + 2;
        if (size == 0) {
            // Optional trailer lines, then an empty line.
            for (;;) {
                const qsizetype end = buffer.indexOf("\r\n", pos);
                if (end < 0)
                    return 0;
                const bool empty = end == pos;
                pos = end + 2;
                if (empty)
                    return pos;
            }
        }
        // Waits for the data and the two bytes of its closing line end, so the comparison below
        // has both to look at.
        if (buffer.size() < pos + size + 2)
            return 0;
        body->append(buffer.constData() + pos, size);
        if (buffer.mid(pos + size, 2) != "\r\n")
            return -1;
        pos += size + 2;
    }
}

// Keeps no state between calls: it reads the buffer from the start each time and removes nothing.
// The caller drops the consumed bytes once the state is Complete.
ParseOutcome parseRequest(const QByteArray &buffer)
{
    ParseOutcome out;
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0 || headerEnd > SimHttpServer::kMaxHeaderBytes) {
        // Two cases are too large: the empty line was found past the limit, or it has not come and
        // the buffer has already outgrown the limit. Otherwise the headers are just not all there
        // yet.
        if (headerEnd > SimHttpServer::kMaxHeaderBytes || buffer.size() > SimHttpServer::kMaxHeaderBytes) {
            out.state = ParseState::Bad;
            out.status = 431;
        }
        return out;
    }
    auto bad = [&out](int status) {
        out.state = ParseState::Bad;
        out.status = status;
        return out;
    };

    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // Splitting at single spaces makes a doubled space yield a fourth, empty part, which is
    // refused. The target must be a path, so "*" and absolute URLs get a 400 as well.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || !requestLine[1].startsWith('/'))
        return bad(400);
    const QByteArray &version = requestLine[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return bad(version.startsWith("HTTP/") ? 505 : 400);

    SimRequest &r = out.request;
    r.method = requestLine[0];
    r.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // Covers a line without a colon (-1) and one with an empty name (0).
        if (colon <= 0 || !isToken(line.left(colon)))
            return bad(400);
        // Only the first colon separates, so "Host: a:80" keeps "a:80" as its value.
        r.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    const QByteArray connection = r.header("Connection").toLower();
    // HTTP/1.0 closes unless keep-alive is asked for; HTTP/1.1 stays open unless close is.
    out.close = version == "HTTP/1.0" ? !connection.contains("keep-alive") : connection.contains("close");

    const qsizetype bodyStart = headerEnd + 4;
    // Chunked coding takes precedence, and Content-Length is then not looked at. An oversized
    // chunked body gives 400, while an oversized Content-Length gives 413.
    if (r.header("Transfer-Encoding").toLower().contains("chunked")) {
        const qsizetype end = decodeChunked(buffer, bodyStart, &r.body);
        if (end < 0)
            return bad(400);
        if (end == 0) {
            out.expectsContinue = true;
            return out;
        }
        out.consumed = end;
    } else {
        // Without a Content-Length the body is empty and the request is complete right after its
        // headers.
        qlonglong length = 0;
        if (const QByteArray text = r.header("Content-Length"); !text.isEmpty()) {
            bool ok = false;
            length = text.toLongLong(&ok);
            if (!ok || length < 0)
                return bad(400);
            if (length > SimHttpServer::kMaxBodyBytes)
                return bad(413);
        }
        if (buffer.size() < bodyStart + length) {
            out.expectsContinue = true;
            return out;
        }
        r.body = buffer.mid(bodyStart, length);
        out.consumed = bodyStart + length;
    }

    const qsizetype question = r.target.indexOf('?');
    const QByteArray rawPath = question < 0 ? r.target : r.target.left(question);
    r.path = QUrl::fromPercentEncoding(rawPath);
    // Split before decoding, so an encoded slash stays inside its segment: "/a%2Fb/c" has the path
    // "/a/b/c" but the segments "a/b" and "c". The path "/" gives one empty segment.
    for (const QByteArray &segment : rawPath.mid(1).split('/'))
        r.segments.append(QUrl::fromPercentEncoding(segment));
    if (question >= 0)
        r.query.setQuery(QString::fromUtf8(r.target.mid(question + 1)));
    out.state = ParseState::Complete;
    return out;
}

} // namespace

SimHttpServer::SimHttpServer(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, &SimHttpServer::onNewConnection);
}

bool SimHttpServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void SimHttpServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // The entry is gone once the server has closed its side; bytes that still arrive then
            // are ignored.
            auto it = m_connections.find(socket);
            if (it == m_connections.end())
                return;
            it->buffer.append(socket->readAll());
            processBuffer(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            // Deleted later because this runs inside one of the socket's own signals.
            socket->deleteLater();
        });
    }
}

// Answers buffered requests one after another, so a client may send several without waiting. It
// stops when the buffer holds no complete request, the connection is busy or it is to be closed.
void SimHttpServer::processBuffer(QTcpSocket *socket)
{
    for (;;) {
        auto it = m_connections.find(socket);
        if (it == m_connections.end() || it->busy || it->buffer.isEmpty())
            return;
        ParseOutcome parsed = parseRequest(it->buffer);
        if (parsed.state == ParseState::Bad) {
            reject(socket, parsed.status);
            return;
        }
        if (parsed.state == ParseState::Incomplete) {
            // Answer the client's question once; it then sends the body.
            if (parsed.expectsContinue && !it->sentContinue &&
                parsed.request.header("Expect").toLower() == "100-continue") {
                it->sentContinue = true;
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;
        }
        // Removed before the handler runs, so a nested call for this socket can't answer the same
        // request twice.
        it->buffer.remove(0, parsed.consumed);
        it->sentContinue = false;

        const SimResponse response = m_handler(parsed.request);
        // The table may have changed while the handler ran, so the old iterator can't be relied
        // on.
        it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        if (response.hang) {
            // Nothing clears the flag afterwards: the connection stays open and silent until the
            // client gives up.
            it->busy = true;
            return;
        }
        if (response.delayMs > 0) {
            it->busy = true;
            const bool close = parsed.close;
            // The socket is the timer's context, so the callback is dropped once the socket is
            // destroyed. The lookup inside covers the time between disconnecting and deletion.
            QTimer::singleShot(response.delayMs, socket, [this, socket, response, close] {
                auto again = m_connections.find(socket);
                if (again == m_connections.end())
                    return;
                // Cleared before sending, because send sets it again for a slow body. The
                // processBuffer call below then returns at once; after a plain answer it goes on
                // with the waiting requests.
                again->busy = false;
                send(socket, response, close);
                if (!close)
                    processBuffer(socket);
            });
            return;
        }
        send(socket, response, parsed.close);
        if (parsed.close)
            return;
    }
}

void SimHttpServer::send(QTcpSocket *socket, const SimResponse &response, bool close)
{
    const qint64 length = response.generatedBytes > 0 ? response.generatedBytes : response.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    // A cutAfter of 0 is a real cut, right behind the headers; only a negative value means none.
    const bool plain = response.cutAfter < 0 && response.dripBytesPerSecond <= 0 && response.generatedBytes <= 0;
    if (plain) {
        socket->write(head + response.body);
        // Called from the processBuffer loop, busy is not set here, so finishBody returns early on
        // an open connection and the loop itself takes the next request.
        finishBody(socket, close);
        return;
    }
    socket->write(head);
    sendBody(socket, response, close);
}

void SimHttpServer::sendBody(QTcpSocket *socket, const SimResponse &response, bool close)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // Nothing else is answered on this connection until the body is out.
    it->busy = true;

    if (response.cutAfter >= 0) {
        // A peer that dies mid-answer: the announced length never arrives.
        socket->write(response.body.left(response.cutAfter));
        socket->flush();
        // A cut ends the connection whatever close says. With a body of 100 bytes and cutAfter 40,
        // the headers announce 100 and 40 are sent.
        m_connections.remove(socket);
        socket->disconnectFromHost();
        return;
    }

    if (response.dripBytesPerSecond > 0) {
        auto *timer = new QTimer(socket); // dies with the connection
        auto sent = std::make_shared<qsizetype>(0);
        const QByteArray body = response.body;
        connect(timer, &QTimer::timeout, this, [this, socket, timer, sent, body, close] {
            // One byte goes out per tick, and the last one also finishes the answer. An empty body
            // finishes on the first tick.
            if (*sent < body.size())
                socket->write(body.mid((*sent)++, 1));
            if (*sent >= body.size()) {
                timer->stop();
                timer->deleteLater();
                finishBody(socket, close);
            }
        });
        // Whole milliseconds: 10 bytes per second give 100 ms, 300 give 3 ms and so slightly more
        // than asked. Above 1000 the interval is 0 and the timer fires on each pass of the event
        // loop.
        timer->start(1000 / response.dripBytesPerSecond);
        return;
    }

    // A generated body, written as the socket drains, so a huge answer
    // costs the simulator no more than a few chunks of memory.
    static const QByteArray prefix = "{\"pad\":\"";
    static const QByteArray suffix = "\"}";
    constexpr qint64 kChunk = 64 * 1024;
    const qint64 total = std::max<qint64>(response.generatedBytes, prefix.size() + suffix.size());
    auto written = std::make_shared<qint64>(0);
    const auto pump = [this, socket, written, total, close] {
        // Adds chunks only while less than 256 KiB waits in the socket; bytesWritten calls this
        // again as it drains.
        while (*written < total && socket->bytesToWrite() < 4 * kChunk) {
            QByteArray chunk;
            while (chunk.size() < kChunk && *written + chunk.size() < total) {
                // Position of the next byte in the whole body, which decides the piece to add. For
                // a total of 12 these are the 8 bytes of the prefix, 12 - 2 - 8 = 2 of filler and
                // the 2 of the suffix.
                const qint64 at = *written + chunk.size();
                if (at < prefix.size())
                    chunk += prefix.mid(at);
                else if (at >= total - suffix.size())
                    chunk += suffix.mid(at - (total - suffix.size()));
                else
                    chunk += QByteArray(std::min<qint64>(kChunk - chunk.size(), total - suffix.size() - at), 'x');
            }
            *written += chunk.size();
            socket->write(chunk);
        }
        if (*written >= total) {
            // Must come before finishBody, which may start the next answer: a pump still connected
            // would run finishBody again and clear the busy flag of that answer.
            disconnect(socket, &QTcpSocket::bytesWritten, this, nullptr);
            finishBody(socket, close);
        }
    };
    // Connected before the first run, since a small body is finished within that run and its
    // disconnect has to find this connection.
    connect(socket, &QTcpSocket::bytesWritten, this, pump);
    pump();
}

void SimHttpServer::finishBody(QTcpSocket *socket, bool close)
{
    if (close) {
        m_connections.remove(socket);
        // Qt closes only after the pending bytes are written, so the answer still goes out in
        // full.
        socket->disconnectFromHost();
        return;
    }
    auto it = m_connections.find(socket);
    // Not busy means a plain answer, whose caller continues with the buffer itself.
    if (it == m_connections.end() || !it->busy)
        return;
    it->busy = false;
    processBuffer(socket);
}

void SimHttpServer::reject(QTcpSocket *socket, int status)
{
    SimResponse r = SimResponse::error(status, "detail", QString::fromLatin1(reasonPhrase(status)));
    // Closes, because after a malformed request there is no telling where the next one starts.
    send(socket, r, true);
}
