/*
 * Answers small HTTP requests about the state of the running program. start opens the server,
 * _onNewConnection admits a limited number of sockets, _onReadyRead collects bytes until the blank
 * line that ends a request head, answer picks the reply and _respond writes it and closes. What is
 * known about a connection is kept on its socket, in the properties "gd_head" and "gd_answered",
 * and goes away with it. healthJson and metricsText look the other services up afresh on each
 * request, so one that is not registered shows as a null, a zero or an absent figure and not as a
 * failure.
 */
#include "app/services/service_health.h"

#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "support/app/service_locator.h"
#include "support/libs/amqp/amqp_service.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_metrics.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
// after windows.h
#include <psapi.h>
#else
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Gives a borrowed pointer, or null when the service is not registered. Callers ask again on each
// request and do not keep it, since a registration may change in between.
template <typename T> T *registered()
{
    ServiceLocator &locator = ServiceLocator::instance();
    return locator.isRegistered<T>() ? &locator.get<T>() : nullptr;
}

// Measured on the steady clock, so setting the wall clock does not disturb it. Part seconds are
// dropped: 1.9 s gives 1. None if the moment has not been marked yet.
std::optional<qint64> secondsSince(const QString &moment)
{
    const auto at = ToolsMetrics::instance().lastMark(moment);
    if (!at)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *at).count();
}

QJsonValue jsonOrNull(const std::optional<qint64> &value)
{
    return value ? QJsonValue(qint64(*value)) : QJsonValue(QJsonValue::Null);
}

// Empty text becomes null, so a reader of the JSON can tell "not known" from a value.
QJsonValue jsonOrNull(const QString &value)
{
    return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}

// A label value as the text format wants it.
QString escapeLabel(QString value)
{
    // The backslash must be replaced first; done later, it would double the backslashes that the
    // other two replacements add.
    return value.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s).replace(u'\n', u"\\n"_s);
}

// Writes the two header lines of a metric. They belong once before the samples of that name, so
// callers with several samples write the header themselves and then the samples.
void family(QString &out, const QString &name, const QString &type, const QString &help)
{
    out += u"# HELP "_s + name + u' ' + help + u"\n# TYPE "_s + name + u' ' + type + u'\n';
}

void gauge(QString &out, const QString &name, const QString &help, qint64 value)
{
    family(out, name, u"gauge"_s, help);
    out += name + u' ' + QString::number(value) + u'\n';
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

ServiceHealth::Answer plain(int status, const QByteArray &text)
{
    return {status, "text/plain; charset=utf-8", text + '\n'};
}

} // namespace

// Uptime counts from construction, not from start(), so reopening the port does not set it back.
ServiceHealth::ServiceHealth(QObject *parent) : QObject(parent), m_startedAt(std::chrono::steady_clock::now()) {}

ServiceHealth::~ServiceHealth()
{
    stop();
}

std::optional<ServiceHealth::Listen> ServiceHealth::parseListen(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool whole = false;
    // The whole text must be a number to count as a bare port: "8765" gives loopback on 8765,
    // while "70000" is out of range and gives none.
    const uint bare = t.toUInt(&whole);
    if (whole)
        return bare <= 65535 ? std::optional(Listen{QHostAddress(QHostAddress::LocalHost), quint16(bare)})
                             : std::nullopt;
    const QUrl url(u"http://"_s + (t.startsWith(u':') ? u"127.0.0.1"_s + t : t));
    if (!url.isValid() || url.port() < 0 || !url.path().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment())
        return std::nullopt;
    const QString host = url.host();
    QHostAddress address;
    // Apart from "localhost" only numeric addresses pass: setAddress parses text and looks no name
    // up, so this cannot wait on the network.
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(host))
        return std::nullopt;
    return Listen{address, quint16(url.port())};
}

bool ServiceHealth::start(const QString &listen)
{
    // Closing first lets start() be called again with a new setting; an empty setting thereby also
    // switches a running port off.
    stop();
    if (listen.trimmed().isEmpty())
        return false;
    const std::optional<Listen> where = parseListen(listen);
    if (!where) {
        logE(u"health port off: setting [healthListen] is not ADDRESS:PORT [%1]"_s.arg(listen));
        return false;
    }
    m_server = new QTcpServer(this);
    // Accepted at once and closed when over the limit: the kernel's backlog
    // must not fill with a flood that the loop never looks at.
    m_server->setMaxPendingConnections(kMaxConnections * 4);
    connect(m_server, &QTcpServer::newConnection, this, &ServiceHealth::_onNewConnection);
    if (!m_server->listen(where->address, where->port)) {
        logE(u"health port off: cannot listen on %1:%2 (%3)"_s.arg(where->address.toString())
                 .arg(where->port)
                 .arg(m_server->errorString()));
        // Resets the member as well, so that isListening() and port() report a closed port after a
        // failed start.
        delete std::exchange(m_server, nullptr);
        return false;
    }
    // The log takes the number from port() and not from the setting, because a setting of 0 lets
    // the system choose and only the server knows the result.
    if (!where->address.isLoopback())
        logI(u"health port listens beyond this machine, on %1:%2"_s.arg(where->address.toString()).arg(port()));
    else
        logI(u"health port listens on %1:%2"_s.arg(where->address.toString()).arg(port()));
    return true;
}

void ServiceHealth::stop()
{
    // The set is emptied before the loop, so nothing that abort() sets off can change it while it
    // is being walked. Disconnecting from this object first drops the readyRead and destroyed
    // handlers.
    for (QTcpSocket *socket : std::exchange(m_sockets, {})) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (m_server) {
        m_server->close();
        // The accepted sockets are children of the server, so this deletes them at once, ahead of
        // their deleteLater. No socket may be touched after this line.
        delete std::exchange(m_server, nullptr);
    }
}

bool ServiceHealth::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 ServiceHealth::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void ServiceHealth::_onNewConnection()
{
    // Takes all the connections that are waiting, not just one, and looks at m_server again each
    // round.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        // A socket counts until it is destroyed, not just until it is closed. With 8 in the set a
        // ninth is aborted; it never enters the set and gets no handlers or timer.
        if (m_sockets.size() >= kMaxConnections) {
            // Said once per flood, not once per connection.
            if (!m_refusing)
                logE(
                    u"health port: %1 connections open already; closing new ones until they go"_s.arg(kMaxConnections));
            m_refusing = true;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Taking a connection again ends the flood, so the next time the limit is hit it is logged
        // once more.
        m_refusing = false;
        m_sockets.insert(socket);
        // Nothing is buffered beyond what a head may be.
        socket->setReadBufferSize(kMaxHeadBytes + 1);
        // A child of the socket, so it cannot fire after the socket has gone.
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        // Too slow with its request, or not reading the answer: cut.
        connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
        // Started once and not renewed by later reads, so the 5 seconds cover the whole
        // connection: a client sending one byte a second is cut all the same.
        deadline->start(kHeadDeadline);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // By the time destroyed is emitted the QTcpSocket part no longer exists, so the pointer
        // may serve only as a key here. This is also what frees the place for another connection.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_sockets.remove(socket); });
        // Bytes may have come with the connection already.
        if (socket->bytesAvailable() > 0)
            _onReadyRead(socket);
    }
}

void ServiceHealth::_onReadyRead(QTcpSocket *socket)
{
    if (socket->property("gd_answered").toBool()) {
        // One request per connection; whatever follows is not read.
        socket->skip(socket->bytesAvailable());
        return;
    }
    // A head may arrive in several pieces, so what came earlier is kept on the socket and the
    // search for its end runs over the whole.
    QByteArray head = socket->property("gd_head").toByteArray();
    // Reads at most one byte beyond the limit. That byte is what tells a head that is too long
    // (8193 bytes without an end) from one that just fills the 8192 and may still be completed.
    head += socket->read(kMaxHeadBytes + 1 - head.size());
    socket->setProperty("gd_head", head);
    qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0)
        end = head.indexOf("\n\n");
    if (end < 0) {
        if (head.size() > kMaxHeadBytes)
            _respond(socket, plain(431, "request head over 8 KB"));
        return;
    }
    // A blank line was found, so there is a newline and lineEnd is not negative. trimmed() removes
    // the carriage return; "GET /health HTTP/1.1" then splits into three parts. A doubled space
    // yields an empty fourth part and so a 400. The header lines below are not looked at.
    const qsizetype lineEnd = head.indexOf('\n');
    const QList<QByteArray> parts = head.left(lineEnd).trimmed().split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.") || parts[0].isEmpty() || parts[1].isEmpty()) {
        _respond(socket, plain(400, "not an HTTP/1 request"));
        return;
    }
    _respond(socket, answer(parts[0], parts[1]));
}

void ServiceHealth::_respond(QTcpSocket *socket, const Answer &a)
{
    // Set before anything is written, so that bytes arriving from now on are thrown away by
    // _onReadyRead and cannot bring a second answer.
    socket->setProperty("gd_answered", true);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reasonPhrase(a.status) + "\r\n";
    out += "Content-Type: " + a.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n";
    if (a.status == 405)
        out += "Allow: GET, HEAD\r\n";
    out += "\r\n";
    // The method is taken from the stored head because Answer does not carry it. A HEAD request
    // gets the same headers, with the Content-Length of the body it would have had, but no body.
    if (!socket->property("gd_head").toByteArray().startsWith("HEAD "))
        out += a.body;
    socket->write(out);
    // Closes once written; a client that never reads is cut by the deadline.
    socket->disconnectFromHost();
}

// Works without a socket and changes no state. The path is judged before the method, so POST
// /other gives 404 and POST /health gives 405.
ServiceHealth::Answer ServiceHealth::answer(const QByteArray &method, const QByteArray &target) const
{
    QByteArray path = target;
    // Drops the query, so "/health?x=1" is answered like "/health".
    if (const qsizetype q = path.indexOf('?'); q >= 0)
        path.truncate(q);
    const bool known = path == "/health" || path == "/metrics";
    if (!known)
        return plain(404, "not found; try /health or /metrics");
    if (method != "GET" && method != "HEAD")
        return plain(405, "only GET");
    if (path == "/metrics")
        return {200, "text/plain; version=0.0.4; charset=utf-8", metricsText()};
    // The 503 carries the full JSON too: a monitor can go by the status alone while a person reads
    // the reason in the body.
    return {isHealthy() ? 200 : 503, "application/json", QJsonDocument(healthJson()).toJson(QJsonDocument::Indented)};
}

// Splits the service's reconnecting state in two: "connecting" until the first reconnect attempt
// is counted, "retrying" from then on. With no ServiceRabbit registered the text is "unpaired".
QString ServiceHealth::linkStateText()
{
    ServiceRabbit *rabbit = registered<ServiceRabbit>();
    if (!rabbit)
        return u"unpaired"_s;
    switch (rabbit->linkState()) {
    case ServiceRabbit::LinkState::listening:
        return u"listening"_s;
    case ServiceRabbit::LinkState::unpaired:
        return u"unpaired"_s;
    case ServiceRabbit::LinkState::reconnecting:
        break;
    }
    const AmqpService *amqp = rabbit->amqp();
    return amqp && amqp->reconnectAttempt() > 0 ? u"retrying"_s : u"connecting"_s;
}

bool ServiceHealth::isHealthy() const
{
    ServiceRabbit *rabbit = registered<ServiceRabbit>();
    return rabbit && rabbit->isListening();
}

// The set of keys is the same in each answer; a value that is not known is null, so readers need
// not test whether a key exists.
QJsonObject ServiceHealth::healthJson() const
{
    using namespace std::chrono;
    QJsonObject o;
    o.insert(u"version"_s, QStringLiteral(GD_VERSION));
    o.insert(u"uptimeSeconds"_s, qint64(duration_cast<seconds>(steady_clock::now() - m_startedAt).count()));
    o.insert(u"healthy"_s, isHealthy());

    const ServicePayloads *payloads = registered<ServicePayloads>();
    const std::optional<Connection> paired = payloads ? payloads->connection() : std::nullopt;
    o.insert(u"paired"_s, paired.has_value());
    const ServiceTerminals *terminals = registered<ServiceTerminals>();
    // Two separate ids: this one comes from ServiceTerminals, the next from the stored connection,
    // and either may be null without the other.
    o.insert(u"terminalId"_s, jsonOrNull(terminals ? terminals->getTerminalId() : QString()));
    o.insert(u"posTerminalId"_s, jsonOrNull(paired ? paired->terminalId : QString()));

    QJsonObject link;
    link.insert(u"state"_s, linkStateText());
    ServiceRabbit *rabbit = registered<ServiceRabbit>();
    const AmqpService *amqp = rabbit ? rabbit->amqp() : nullptr;
    link.insert(u"attempt"_s, amqp ? amqp->reconnectAttempt() : 0);
    const auto next = rabbit ? rabbit->nextRetryAt() : std::nullopt;
    if (next) {
        // The retry moment is on the clock that rabbit->now() reads, so only the distance to it is
        // used, and that is added to the wall clock. A retry 2.5 s ahead gives 2500 ms; one
        // already 40 ms overdue gives 0 and not -40.
        const qint64 ms = std::max<qint64>(0, duration_cast<milliseconds>(*next - rabbit->now()).count());
        link.insert(u"nextRetryAt"_s, QDateTime::currentDateTimeUtc().addMSecs(ms).toString(Qt::ISODateWithMs));
        link.insert(u"nextRetryInMs"_s, ms);
    } else {
        link.insert(u"nextRetryAt"_s, QJsonValue::Null);
        link.insert(u"nextRetryInMs"_s, QJsonValue::Null);
    }
    o.insert(u"link"_s, link);

    o.insert(u"secondsSinceLastMessage"_s, jsonOrNull(secondsSince(QString::fromLatin1(ToolsMetrics::kLastMessage))));
    o.insert(u"secondsSinceLastContext"_s, jsonOrNull(secondsSince(QString::fromLatin1(ToolsMetrics::kLastContext))));
    // The probe runs inside the request, on the event loop, so it must return quickly. With no
    // probe, or an empty text from it, the key stays and holds null.
    o.insert(u"screen"_s, jsonOrNull(m_screenProbe ? m_screenProbe() : QString()));
    o.insert(u"lastError"_s, jsonOrNull(Logger::instance().lastErrorLine()));
    return o;
}

QByteArray ServiceHealth::metricsText() const
{
    using namespace std::chrono;
    QString out;
    family(out, u"gd_info"_s, u"gauge"_s, u"The running program's version."_s);
    // The version is text and a sample can only be a number, so it travels as a label on a
    // constant 1.
    out += u"gd_info{version=\""_s + escapeLabel(QStringLiteral(GD_VERSION)) + u"\"} 1\n"_s;
    gauge(out, u"gd_uptime_seconds"_s, u"Seconds since the program started."_s,
          duration_cast<seconds>(steady_clock::now() - m_startedAt).count());
    gauge(out, u"gd_healthy"_s, u"1 while the broker link is live (GET /health answers 200)."_s, isHealthy() ? 1 : 0);
    const ServicePayloads *payloads = registered<ServicePayloads>();
    gauge(out, u"gd_paired"_s, u"1 once the display is paired with a terminal."_s,
          payloads && payloads->connection() ? 1 : 0);

    const QString state = linkStateText();
    family(out, u"gd_broker_link_state"_s, u"gauge"_s, u"The broker link's state: 1 for the current one."_s);
    // Writes a line for all four states, with 1 on the current one: "retrying" gives 0, 0, 1, 0.
    // The texts must match those of linkStateText(); a state missing from this list would leave
    // the whole family at 0.
    for (const QString &s : {u"unpaired"_s, u"connecting"_s, u"retrying"_s, u"listening"_s})
        out += u"gd_broker_link_state{state=\""_s + s + u"\"} "_s + (s == state ? u'1' : u'0') + u'\n';
    ServiceRabbit *rabbit = registered<ServiceRabbit>();
    const AmqpService *amqp = rabbit ? rabbit->amqp() : nullptr;
    gauge(out, u"gd_broker_reconnect_attempt"_s, u"Reconnect attempts since the link was last live."_s,
          amqp ? amqp->reconnectAttempt() : 0);
    // Before the first message the metric is left out altogether, since a 0 would read as a
    // message that came just now. The context age below follows the same rule.
    if (const auto s = secondsSince(QString::fromLatin1(ToolsMetrics::kLastMessage)))
        gauge(out, u"gd_broker_seconds_since_last_message"_s, u"Seconds since the last broker message."_s, *s);
    if (const auto s = secondsSince(QString::fromLatin1(ToolsMetrics::kLastContext)))
        gauge(out, u"gd_seconds_since_last_context"_s, u"Seconds since the last guest context was applied."_s, *s);
    if (const auto rss = residentBytes())
        gauge(out, u"gd_resident_memory_bytes"_s, u"Resident memory of the process."_s, *rss);

    // The header is written whenever the name changes, so counters that share a name must come one
    // after another from counters(); otherwise their header would be repeated.
    QString current;
    for (const ToolsMetrics::Counter &c : ToolsMetrics::instance().counters()) {
        if (c.name != current) {
            current = c.name;
            family(out, c.name, u"counter"_s, ToolsMetrics::help(c.name));
        }
        out += c.name;
        if (!c.labelName.isEmpty())
            out += u'{' + c.labelName + u"=\""_s + escapeLabel(c.labelValue) + u"\"}"_s;
        out += u' ' + QString::number(c.value) + u'\n';
    }
    return out.toUtf8();
}

// Windows reports the figure in bytes, the other branch in pages. None if the system call fails,
// the file cannot be opened or its text does not parse.
std::optional<qint64> ServiceHealth::residentBytes()
{
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS counters{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return qint64(counters.WorkingSetSize);
    return std::nullopt;
#else
    QFile f(u"/proc/self/statm"_s);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = f.readAll().split(' ');
    bool ok = false;
    // The second field of statm is the resident size in pages. value(1) gives an empty text when
    // the field is missing, which fails the conversion instead of reading past the list.
    const qint64 pages = fields.value(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // With pages of 4096 bytes, 5000 pages make 20,480,000 bytes; the page size differs between
    // machines, so it is asked for.
    return pages * qint64(sysconf(_SC_PAGESIZE));
#endif
}
