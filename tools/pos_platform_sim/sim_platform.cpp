/*
 * Answers the HTTP requests of a guest display as the platform would, and lets a test steer those
 * answers through paths under /control. A service request is logged, then met by a one-time
 * override, a standing fault or the normal route, in that order of precedence. The display gets a
 * token, reads the pairing payload and connects; the connect stores its terminal id, which later
 * names the message exchange to publish to. Scenario steps and control requests share that id, the
 * current context and the options, so a change made through one is seen by the others.
 */
#include "sim_platform.h"

#include "sim_staff_services.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>
#include <QUuid>

#include <cstdio>

namespace {

// Serves two purposes: handleConnect accepts only this component in the path, and publishTo
// appends it to the terminal id to form the exchange name. Changing it changes both the connect
// path and the exchange a display has to listen on.
const QString kComponentKey = QStringLiteral("guest-screen-app");
const QString kClientId = QStringLiteral("nftgbpmi-njv");
const QString kUsername = QStringLiteral("guest-screen-app");
// Upper bound of the request log that record() keeps. When entry 5001 arrives, the oldest one is
// dropped, so a long run doesn't grow without end.
constexpr qsizetype kMaxLoggedRequests = 5000;

// The line is passed as an argument to "%s" and not as the format itself, so a percent sign in a
// logged path is printed as it is.
void say(const QString &line)
{
    // stdout carries only the "listening on" line; everything else is stderr.
    std::fprintf(stderr, "[pos-platform-sim] %s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// UTC with milliseconds, so the text ends in "Z" and doesn't depend on the time zone of the
// machine. The clock skew is not applied here; contextEnvelope adds it to its own timestamp.
QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The byte count must be a multiple of 4: the buffer starts uninitialized and is filled in 32-bit
// words, so a remainder would keep whatever was in memory. 48 bytes are 12 words and give 64
// characters of URL-safe base64, which need no padding.
QString randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A JSON value given in a control request as the body to send: texts are
// sent as they are, anything else as compact JSON.
QByteArray bodyFrom(const QJsonValue &value)
{
    // Strings are tested first so that a test can send text that isn't valid JSON: the string
    // {"a": goes out as those five characters, without quotes or escapes.
    if (value.isString())
        return value.toString().toUtf8();
    if (value.isObject())
        return compact(value.toObject());
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // QJsonDocument takes only an object or an array at the top level, so numbers, booleans and
    // null are written by SimResponse::json. Just the body is used; the 200 is dropped.
    return SimResponse::json(200, value).body;
}

SimResponse controlError(int status, const QString &text)
{
    say(QStringLiteral("control: ") + text);
    return SimResponse::error(status, "error", text);
}

// toInteger() gives 0 for a number that isn't whole or doesn't fit 64 bits, so the comparison
// fails for it: 2.5 becomes 0 and is refused, while 60 and 60.0 both pass. The callers that need
// an int check the range themselves or take what toInt() returns.
bool isWholeNumber(const QJsonValue &value)
{
    return value.isDouble() && value.toDouble() == static_cast<double>(value.toInteger());
}

} // namespace

// m_publisher is built from m_options.amqp and not from the parameter, which has been moved from
// by then. This relies on m_options being declared before m_publisher in the class, because
// members are initialized in declaration order. The handler captures this, so the server must not
// call it once the object is gone.
SimPlatform::SimPlatform(SimOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_server([this](const SimRequest &request) { return handle(request); }), m_publisher(m_options.amqp)
{
    connect(&m_player, &SimScenarioPlayer::stepDue, this, &SimPlatform::applyScenarioStep);
}

// Writes to *error only when it fails, so the pointer must be valid but its text means nothing
// after a true result.
bool SimPlatform::listen(QString *error)
{
    if (!m_server.listen(m_options.port)) {
        *error = m_server.errorString();
        return false;
    }
    return true;
}

QString SimPlatform::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// An empty wanted asks for a random six-digit code from 100000 to 999999, drawn again while it is
// already in m_pairCodes. A given code is taken as it is, and if it exists its expiry is replaced.
// Zero or negative validSeconds make a code that handlePayload already treats as expired.
QString SimPlatform::issuePairCode(const QString &wanted, int validSeconds)
{
    QString code = wanted;
    // The first test makes the loop run at least once for a random code; the second repeats the
    // draw on a collision. With a wanted code both are false and the loop is skipped.
    while (code.isEmpty() || (wanted.isEmpty() && m_pairCodes.contains(code)))
        code = QString::number(QRandomGenerator::global()->bounded(100000, 1000000));
    m_pairCodes.insert(code, QDateTime::currentDateTimeUtc().addSecs(validSeconds));
    return code;
}

// ------------------------------------------------------------------ dispatch

SimResponse SimPlatform::handle(const SimRequest &request)
{
    // Control requests leave here before anything is logged or scripted. So reading the request
    // log adds nothing to it, and an override or fault whose fragment is empty can't block the
    // request that would remove it. value(0) yields an empty string for the path "/", where
    // indexing an empty list would not be allowed.
    if (request.segments.value(0) == QLatin1String("control"))
        return handleControl(request);

    record(request);
    SimResponse response;
    // Takes the override out of the queue, so it counts for this one request even if it only sets
    // a delay. It also keeps the faults from being looked at: a delayed request is answered by the
    // normal route while faults are on, and the next one meets the fault again.
    const std::optional<Override> override = takeOverride(request);
    std::optional<SimResponse> faulty;
    if (!override)
        faulty = applyFault(request);
    if (faulty) {
        response = *faulty;
    } else if (override && (override->status || override->hang)) {
        // The scripted failure stands in for the service: nothing happens.
        response.status = override->status.value_or(200);
        response.body = override->body;
        response.contentType = override->contentType;
        response.hang = override->hang;
    } else {
        // Reached without a fault, and with either no override or one that has only a delay. In
        // the second case the service does its work now and just the answer is held back. A body
        // given with such an override isn't used, since route() supplies the response.
        response = route(request);
    }
    if (override)
        response.delayMs = override->delayMs;

    // The tests go from the most to the least unusual answer, because a hanging response has a
    // status field too but never sends it. Control requests don't get this line, as they returned
    // earlier.
    QString line = QString::fromLatin1(request.method) + u' ' + request.path + QStringLiteral(" -> ");
    if (response.hang)
        line += QStringLiteral("no answer (scripted)");
    else if (response.cutAfter >= 0)
        line += QString::number(response.status) + QStringLiteral(" cut after %1 bytes").arg(response.cutAfter);
    else if (response.dripBytesPerSecond > 0)
        line += QString::number(response.status) + QStringLiteral(" dripping %1 bytes").arg(response.body.size());
    else if (response.generatedBytes > 0)
        line += QString::number(response.status) + QStringLiteral(" with %1 bytes").arg(response.generatedBytes);
    else
        line += QString::number(response.status);
    if (override)
        line += QStringLiteral(" (scripted)");
    if (faulty)
        line += QStringLiteral(" (fault)");
    say(line);
    return response;
}

// Stores text and not raw bytes: body and target are read as UTF-8, so bytes that aren't valid
// UTF-8 show up as replacement characters in the log.
void SimPlatform::record(const SimRequest &request)
{
    // Header names are not case-sensitive, and clients differ (Qt 6.7 and
    // later sends them in lower case): the log keeps them in lower case.
    QJsonObject headers;
    // A JSON object holds a name once, so if a header is repeated the last value stays: "X-Id: a"
    // followed by "x-id: b" is logged as "b". SimRequest::header() differs in that it returns the
    // first.
    for (const auto &[name, value] : request.headers)
        headers.insert(QString::fromLatin1(name).toLower(), QString::fromUtf8(value));
    m_requests.append(QJsonObject{
        {QLatin1String("method"), QString::fromLatin1(request.method)},
        {QLatin1String("path"), request.path},
        {QLatin1String("target"), QString::fromUtf8(request.target)},
        {QLatin1String("headers"), headers},
        {QLatin1String("body"), QString::fromUtf8(request.body)},
        {QLatin1String("time"), nowIso()},
    });
    // Runs after the append, so the newest request is kept and the oldest goes.
    while (m_requests.size() > kMaxLoggedRequests)
        m_requests.removeFirst();
}

// Returns the first queued override whose fragment occurs in the decoded path or in the target as
// sent, and removes it. The target also covers the query, so "sync=true" can be matched. An empty
// fragment matches any service request. Two overrides with status 503 for "/tasks" make two task
// requests fail; the third is served normally.
std::optional<SimPlatform::Override> SimPlatform::takeOverride(const SimRequest &request)
{
    for (qsizetype i = 0; i < m_overrides.size(); ++i) {
        const QString &fragment = m_overrides[i].pathContains;
        if (request.path.contains(fragment) || QString::fromUtf8(request.target).contains(fragment))
            return m_overrides.takeAt(i);
    }
    // Overrides that didn't match stay queued for a later request.
    return std::nullopt;
}

// Faults are tried in the order they were added and the first that fits decides the answer; the
// others are not combined with it. Nothing is removed here, so a fault applies again and again
// until the control operation clears the list.
std::optional<SimResponse> SimPlatform::applyFault(const SimRequest &request)
{
    // Looks at the end of the path only, so the token faults apply whatever realm or HTTP method
    // is used, even where route() would have answered 404 or 405.
    const bool token = request.path.endsWith(QLatin1String("/openid-connect/token"));
    for (const Fault &fault : std::as_const(m_faults)) {
        const QString &k = fault.kind;
        if (token && k == QLatin1String("token_invalid_grant"))
            return SimResponse::json(
                401, QJsonObject{{QLatin1String("error"), QLatin1String("invalid_grant")},
                                 {QLatin1String("error_description"), QLatin1String("Invalid user credentials")}});
        // Status stays at its default of 200 although the text speaks of a 502. The client
        // therefore sees a successful answer whose body it can't parse as JSON.
        if (token && k == QLatin1String("token_garbage")) {
            SimResponse r;
            r.body = "<html><body>502 Bad Gateway</body></html>\x01\xff{";
            r.contentType = "text/html";
            return r;
        }
        if (token && k == QLatin1String("token_cut")) {
            SimResponse r = route(request); // a real token, of which half arrives
            // Half of the real body, rounded down: of 401 bytes, 200 are sent before the
            // connection closes. The token was already added to m_tokens by route(), so it is
            // valid on this side although the client never gets a complete answer.
            r.cutAfter = r.body.size() / 2;
            return r;
        }
        if (k == QLatin1String("connect_401") && request.path.endsWith(QLatin1String("/connect")))
            return SimResponse::error(401, "detail", QStringLiteral("Invalid or expired token"));
        if (k == QLatin1String("tasks_401") && request.path.endsWith(QLatin1String("/tasks")))
            return SimResponse::error(401, "detail", QStringLiteral("Invalid or expired token"));
        // The fragment counts only for the kinds below; those above are bound to fixed path
        // endings and ignore it. An empty fragment is contained in every path, so drip or huge
        // without one hits all service requests.
        if (!request.path.contains(fault.pathContains))
            continue;
        if (k == QLatin1String("drip")) {
            // The service runs in full and changes state as usual; only the sending of its body is
            // slowed down.
            SimResponse r = route(request);
            r.dripBytesPerSecond = fault.bytesPerSecond;
            return r;
        }
        // The service isn't called, so no state changes and no authorization is checked. The body
        // is left empty because it is made while sending, which avoids holding the whole size in
        // memory.
        if (k == QLatin1String("huge")) {
            SimResponse r;
            r.generatedBytes = fault.bytes;
            return r;
        }
    }
    return std::nullopt;
}

// The staff services are asked first; the paths below are tried only when they return nothing.
// Each path is recognized by its exact number of segments before any is indexed, so s[3] or s[6]
// always exists where it is read. A known path with the wrong method gives 405, anything unknown
// 404.
SimResponse SimPlatform::route(const SimRequest &request)
{
    const QStringList &s = request.segments;
    const QByteArray &method = request.method;
    auto onlyFor = [&method](const char *allowed) { return method == allowed; };
    if (std::optional<SimResponse> staff = SimStaffServices::route(request, baseUrl()))
        return *staff;

    if (s.size() == 5 && s[0] == QLatin1String("realms") && s[2] == QLatin1String("protocol") &&
        s[3] == QLatin1String("openid-connect") && s[4] == QLatin1String("token")) {
        if (!onlyFor("POST"))
            return SimResponse::error(405, "detail", QStringLiteral("Method Not Allowed"));
        if (s[1] != QLatin1String("master"))
            return SimResponse::error(404, "error", QStringLiteral("Realm does not exist"));
        return handleToken(request);
    }
    if (s.size() == 4 && s[0] == QLatin1String("api") && s[1] == QLatin1String("v1") &&
        s[2] == QLatin1String("payload")) {
        if (!onlyFor("GET"))
            return SimResponse::error(405, "detail", QStringLiteral("Method Not Allowed"));
        return handlePayload(request, s[3]);
    }
    if (s.size() == 7 && s[0] == QLatin1String("api") && s[1] == QLatin1String("v1") &&
        s[2] == QLatin1String("terminals") && s[4] == QLatin1String("components")) {
        // A seventh segment that is neither "connect" nor "tasks" falls through both tests and
        // ends at the 404 at the bottom.
        if (s[6] == QLatin1String("connect")) {
            if (!onlyFor("PUT"))
                return SimResponse::error(405, "detail", QStringLiteral("Method Not Allowed"));
            return handleConnect(request, s[3], s[5]);
        }
        if (s[6] == QLatin1String("tasks")) {
            if (!onlyFor("POST"))
                return SimResponse::error(405, "detail", QStringLiteral("Method Not Allowed"));
            return handleTask(request, s[3], s[5]);
        }
    }
    // Pictures need no token, unlike the payload, connect and task services. Another method than
    // GET gives 404 here and not 405, since the method is part of the match.
    if (s.size() == 2 && s[0] == QLatin1String("images") && onlyFor("GET"))
        return handleImage(s[1]);
    return SimResponse::error(404, "detail", QStringLiteral("Not Found"));
}

// Returns the 401 to send, or nullopt when the request may go on, so callers return at once if it
// holds a value. "Bearer " is 7 bytes long: a header no longer than that has no token and counts
// as not authenticated, while an unknown token gets the other text.
std::optional<SimResponse> SimPlatform::rejectUnauthorized(const SimRequest &request) const
{
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer ") || header.size() <= 7)
        return SimResponse::error(401, "detail", QStringLiteral("Not authenticated"));
    // A token is accepted as long as it is in m_tokens, whatever its age. The control operation
    // invalidate-tokens empties the set, after which the display has to log in again.
    if (!m_tokens.contains(QString::fromLatin1(header.mid(7).trimmed())))
        return SimResponse::error(401, "detail", QStringLiteral("Invalid or expired token"));
    return std::nullopt;
}

// ------------------------------------------------------------------ services

SimResponse SimPlatform::handleToken(const SimRequest &request)
{
    // Only the start is compared, in lower case, so a "; charset=utf-8" after the type is fine.
    if (!request.header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded"))
        return SimResponse::json(
            400, QJsonObject{{QLatin1String("error"), QLatin1String("invalid_request")},
                             {QLatin1String("error_description"), QLatin1String("Expected a form body")}});
    // Forms write spaces as "+", which QUrlQuery would keep.
    QByteArray form = request.body;
    // Must come before the parsing. A real plus sign arrives as %2B and isn't touched, so
    // "a+b%2Bc" turns into "a%20b%2Bc" and decodes to "a b+c". Done after decoding, the two could
    // no longer be told apart.
    form.replace('+', "%20");
    const QUrlQuery fields(QString::fromUtf8(form));
    auto field = [&fields](const char *name) { return fields.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };

    // A missing field reads as an empty text and fails the same comparison as a wrong one. The
    // order decides which error is seen: grant type, then client, then user name and password
    // together, so the answer doesn't tell which of those two was wrong.
    if (field("grant_type") != QLatin1String("password"))
        return SimResponse::json(
            400, QJsonObject{{QLatin1String("error"), QLatin1String("unsupported_grant_type")},
                             {QLatin1String("error_description"), QLatin1String("Unsupported grant_type")}});
    if (field("client_id") != kClientId)
        return SimResponse::json(401, QJsonObject{{QLatin1String("error"), QLatin1String("invalid_client")},
                                                  {QLatin1String("error_description"),
                                                   QLatin1String("Invalid client or Invalid client credentials")}});
    if (field("username") != kUsername || field("password") != m_options.authPassword)
        return SimResponse::json(
            401, QJsonObject{{QLatin1String("error"), QLatin1String("invalid_grant")},
                             {QLatin1String("error_description"), QLatin1String("Invalid user credentials")}});

    // Only the access token is remembered. The refresh token in the answer is a fresh random text
    // that isn't stored, and the grant type check above turns a refresh request away.
    const QString token = randomToken(48);
    m_tokens.insert(token);
    return SimResponse::json(200, QJsonObject{
                                      {QLatin1String("access_token"), token},
                                      {QLatin1String("expires_in"), 300},
                                      {QLatin1String("refresh_expires_in"), 1800},
                                      {QLatin1String("refresh_token"), randomToken(48)},
                                      {QLatin1String("token_type"), QLatin1String("Bearer")},
                                      {QLatin1String("not-before-policy"), 0},
                                      {QLatin1String("session_state"), uuid()},
                                      {QLatin1String("scope"), QLatin1String("profile email")},
                                  });
}

// Looks up a pairing code and answers with the terminal and component to use for tasks. The code
// isn't used up: it can be read again until its time is over. The two connection values are the
// same ones that handleTask later compares with its path.
SimResponse SimPlatform::handlePayload(const SimRequest &request, const QString &code)
{
    if (auto rejected = rejectUnauthorized(request))
        return *rejected;
    const auto it = m_pairCodes.constFind(code);
    // secsTo() drops fractions of a second, so a code made for 600 seconds and read 45.2 seconds
    // later reports 554, and in its last second it already counts as expired. An unknown code is
    // given 0 and so gets the same 404 as an expired one.
    const qint64 secondsLeft = it == m_pairCodes.cend() ? 0 : QDateTime::currentDateTimeUtc().secsTo(it.value());
    if (secondsLeft <= 0)
        return SimResponse::error(404, "detail", QStringLiteral("Not found"));

    const QJsonObject connection{
        {QLatin1String("terminal_id"), m_options.posTerminalId},
        {QLatin1String("component_name"), m_options.componentName},
    };
    const QJsonObject terminalInfo{
        {QLatin1String("terminal"), QJsonObject{{QLatin1String("id"), m_options.posTerminalId},
                                                {QLatin1String("name"), QStringLiteral("Касса 1")}}},
        {QLatin1String("terminal_group"),
         QJsonObject{{QLatin1String("id"), QStringLiteral("0b7d4c1e-8a2f-4e63-b5d9-71c3e2a8f604")},
                     {QLatin1String("name"), QStringLiteral("Основной зал")}}},
        {QLatin1String("restaurant"),
         QJsonObject{{QLatin1String("name"), QStringLiteral("Ресторан «Пример»")},
                     {QLatin1String("company_name"), QStringLiteral("ООО «Пример»")},
                     {QLatin1String("address"), QStringLiteral("г. Москва, ул. Тверская, д. 1")}}},
    };
    return SimResponse::json(
        200, QJsonObject{
                 {QLatin1String("seconds_left"), secondsLeft},
                 {QLatin1String("payload"), QJsonObject{{QLatin1String("connection"), connection},
                                                        {QLatin1String("terminal_info"), terminalInfo}}},
             });
}

// Registers a display and hands it its number, message broker settings and configuration. The
// checks run in the order token, component, terminal id, body, and nothing is stored until all of
// them have passed.
SimResponse SimPlatform::handleConnect(const SimRequest &request, const QString &terminalId, const QString &component)
{
    if (auto rejected = rejectUnauthorized(request))
        return *rejected;
    if (component != kComponentKey)
        return SimResponse::error(404, "detail", QStringLiteral("Component not found"));
    if (terminalId.isEmpty())
        return SimResponse::error(422, "detail", QStringLiteral("terminal id is empty"));

    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    const QJsonValue attributes = doc.object().value(QLatin1String("attributes"));
    // object() of a document that isn't an object is empty, so reading "attributes" above is
    // harmless for broken JSON and the failure is reported here. An empty array is accepted.
    if (!doc.isObject() || !attributes.isArray())
        return SimResponse::error(422, "detail", QStringLiteral("body must be {\"attributes\": [...]}"));
    for (const auto &attribute : attributes.toArray()) {
        const QJsonObject a = attribute.toObject();
        if (!attribute.isObject() || !a.value(QLatin1String("key")).isString() ||
            !a.value(QLatin1String("value")).isString())
            return SimResponse::error(422, "detail", QStringLiteral("every attribute needs a text key and value"));
    }

    // Number and id are given once per terminal id and kept: the first display gets 1, the second
    // 2, and the first still has 1 when it connects again. Both maps are filled together, so the
    // lookups in the answer below always find an entry.
    if (!m_displayNumbers.contains(terminalId)) {
        m_displayNumbers.insert(terminalId, int(m_displayNumbers.size()) + 1);
        m_componentIds.insert(terminalId, uuid());
    }
    // The display that connected last is the one that scenario steps and the publish operations
    // address. A second display takes over this place from the first.
    m_displayTerminalId = terminalId;
    say(QStringLiteral("display %1 connected").arg(terminalId));

    const SimAmqpSettings &amqp = m_options.amqp;
    // Read from m_options at each connect, so values changed through publish-config since the
    // start are handed out here too.
    const QJsonObject configData{{QLatin1String("session_timeout_minutes"), m_options.sessionTimeoutMinutes},
                                 {QLatin1String("settings_pin"), m_options.settingsPin}};
    return SimResponse::json(200, QJsonObject{
                                      {QLatin1String("id"), m_componentIds.value(terminalId)},
                                      {QLatin1String("number"), m_displayNumbers.value(terminalId)},
                                      {QLatin1String("rabbit_mq_config"),
                                       QJsonObject{
                                           {QLatin1String("user"), amqp.user},
                                           {QLatin1String("password"), amqp.password},
                                           {QLatin1String("vhost"), amqp.vhost},
                                           {QLatin1String("host"), amqp.host},
                                           {QLatin1String("port"), QString::number(amqp.port)},
                                       }},
                                      {QLatin1String("config"), QJsonObject{{QLatin1String("data"), configData}}},
                                      {QLatin1String("attributes"), attributes},
                                      {QLatin1String("tasks"), QJsonArray{}},
                                  });
}

// Takes a task meant for the cash register terminal, so the path must carry the ids from the
// pairing payload and not those of the display. Problems with the request itself give 4xx; a task
// that can't be done is still a 200, with the outcome in its status field.
SimResponse SimPlatform::handleTask(const SimRequest &request, const QString &terminalId, const QString &component)
{
    if (auto rejected = rejectUnauthorized(request))
        return *rejected;
    if (terminalId != m_options.posTerminalId)
        return SimResponse::error(404, "detail", QStringLiteral("Terminal not found"));
    if (component != m_options.componentName)
        return SimResponse::error(404, "detail", QStringLiteral("Component not found"));

    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    const QJsonObject task = doc.object();
    const QJsonValue method = task.value(QLatin1String("method"));
    const QJsonValue expiration = task.value(QLatin1String("relative_expiration"));
    const QJsonValue payload = task.value(QLatin1String("payload"));
    if (!doc.isObject() || !method.isString() || !isWholeNumber(expiration) || !payload.isObject())
        return SimResponse::error(422, "detail",
                                  QStringLiteral("body must have a text \"method\", an integer \"relative_expiration\" "
                                                 "and a \"payload\" object"));

    const QString created = nowIso();
    QJsonObject answer{
        {QLatin1String("id"), uuid()},
        {QLatin1String("terminal_id"), m_options.posTerminalId},
        {QLatin1String("component_key"), m_options.componentName},
        {QLatin1String("relative_expiration"), expiration},
        {QLatin1String("method"), method},
        {QLatin1String("payload"), payload},
        {QLatin1String("updated_at"), created},
        {QLatin1String("created_at"), created},
    };
    // Status 3: done. 1: still queued (not waited for). 4: the component
    // could not do it.
    if (request.query.queryItemValue(QLatin1String("sync")) != QLatin1String("true")) {
        answer.insert(QLatin1String("status"), 1);
    } else if (method.toString() != QLatin1String("guest_screen_subscribe")) {
        answer.insert(QLatin1String("status"), 4);
        answer.insert(
            QLatin1String("result"),
            QJsonObject{{QLatin1String("message"), QStringLiteral("Unknown method %1").arg(method.toString())}});
    } else {
        const QString subscriber = payload.toObject().value(QLatin1String("terminal_id")).toString();
        // A display that subscribes again is listed once, and an empty or missing terminal id
        // isn't listed at all. Neither case changes the answer.
        if (!subscriber.isEmpty() && !m_subscribers.contains(subscriber))
            m_subscribers.append(subscriber);
        answer.insert(QLatin1String("status"), 3);
        // Without a context the "result" key is left out altogether, while the status is still 3.
        // With one, the subscriber gets the current state at once and needn't wait for the next
        // published message.
        if (m_context)
            answer.insert(QLatin1String("result"), *m_context);
    }
    return SimResponse::json(200, answer);
}

SimResponse SimPlatform::handleImage(const QString &name) const
{
    const SimImages::Image *image = m_images.find(name);
    if (!image)
        return SimResponse::error(404, "detail", QStringLiteral("Not Found"));
    SimResponse r;
    r.body = image->data;
    r.contentType = image->contentType;
    return r;
}

// ------------------------------------------------------------------ publishing

QJsonObject SimPlatform::contextEnvelope(const QString &displayTerminalId, const QJsonObject &context,
                                         const QJsonObject &options) const
{
    QJsonObject data{
        {QLatin1String("id"), options.value(QLatin1String("task_id")).toString(uuid())},
        {QLatin1String("terminal_id"), displayTerminalId},
        {QLatin1String("component_key"), options.value(QLatin1String("component_key")).toString(kComponentKey)},
        {QLatin1String("relative_expiration"), options.value(QLatin1String("relative_expiration")).toInt(60)},
        {QLatin1String("method"), options.value(QLatin1String("method")).toString(QStringLiteral("gs_update_context"))},
        {QLatin1String("payload"), context},
    };
    // Absent: the terminal's clock (now, moved by the skew). null: no
    // creation time at all. A text: sent as given.
    const QJsonValue createdAt = options.value(QLatin1String("created_at"));
    // A missing key reads as undefined and an explicit null as null, so the two must be tested
    // separately. With a skew of -120 the default time lies two minutes in the past.
    if (createdAt.isUndefined())
        data.insert(QLatin1String("created_at"),
                    QDateTime::currentDateTimeUtc().addSecs(m_clockSkewSeconds).toString(Qt::ISODateWithMs));
    else if (!createdAt.isNull())
        data.insert(QLatin1String("created_at"), createdAt);
    return QJsonObject{{QLatin1String("method"), QLatin1String("create_task")}, {QLatin1String("data"), data}};
}

// Sends one message and counts it as published or failed. Exchange and routing key are the same
// text: for terminal "T1" both are "T1-guest-screen-app". Callers must make sure that the terminal
// id isn't empty.
SimPlatform::PublishOutcome SimPlatform::publishTo(const QString &displayTerminalId, const QByteArray &body)
{
    PublishOutcome outcome;
    outcome.exchange = displayTerminalId + u'-' + kComponentKey;
    outcome.result = m_publisher.publish(outcome.exchange, outcome.exchange, body);
    // A message that the broker accepted but put in no queue still counts as published; the log
    // line and the "routed" field of the answer tell the difference.
    if (outcome.result.ok) {
        ++m_published;
        say(QStringLiteral("published %1 bytes to %2%3")
                .arg(body.size())
                .arg(outcome.exchange, outcome.result.routed ? QString() : QStringLiteral(" (no queue took it)")));
    } else {
        ++m_publishFailures;
        say(QStringLiteral("publishing to %1 failed: %2").arg(outcome.exchange, outcome.result.error));
    }
    return outcome;
}

// Turns the outcome into the control answer. A failed publish gives 502 and leaves out extra; an
// unrouted message is still a 200 with "routed" false. The three keys added here replace any of
// the same name in extra.
SimResponse SimPlatform::publishAnswer(const PublishOutcome &outcome, const QJsonObject &extra)
{
    if (!outcome.result.ok)
        return SimResponse::json(502, QJsonObject{{QLatin1String("error"), outcome.result.error},
                                                  {QLatin1String("exchange"), outcome.exchange}});
    QJsonObject answer = extra;
    answer.insert(QLatin1String("exchange"), outcome.exchange);
    answer.insert(QLatin1String("routing_key"), outcome.exchange);
    answer.insert(QLatin1String("routed"), outcome.result.routed);
    return SimResponse::json(200, answer);
}

// Runs for each step the scenario player reports. The context is stored before anything is sent,
// so a display that subscribes later gets the latest step even when there was no display yet or
// the publishing failed.
void SimPlatform::applyScenarioStep(const QJsonObject &context, const QString &note)
{
    m_context = context;
    if (!note.isEmpty())
        say(QStringLiteral("scenario: ") + note);
    if (m_displayTerminalId.isEmpty())
        return; // nobody to tell yet; the subscription answer will carry it
    publishTo(m_displayTerminalId, compact(contextEnvelope(m_displayTerminalId, context, {})));
}

// A path that is absolute or exists from the working directory is used unchanged. Otherwise the
// scenario directory is tried: with "/sim" as that directory, "lunch" becomes "/sim/lunch" if that
// exists and "/sim/lunch.json" if not. The result may name a missing file, which is left for the
// loading to report.
QString SimPlatform::resolveScenario(const QString &file) const
{
    if (QFileInfo(file).isAbsolute() || QFileInfo::exists(file))
        return file;
    QString inDir = QDir(m_options.scenarioDir).filePath(file);
    if (QFileInfo::exists(inDir) || file.endsWith(QLatin1String(".json")))
        return inDir;
    return inDir + QLatin1String(".json");
}

// A scenario that can't be loaded returns false before the player is touched, so one that is
// already running goes on.
bool SimPlatform::playScenario(const QString &file, bool loop, int stepMs, bool manual, QString *error)
{
    const QString path = resolveScenario(file);
    std::optional<SimScenario> scenario = SimScenario::load(path, baseUrl(), m_options.posTerminalId, error);
    if (!scenario)
        return false;
    // Must stay before the start call, because the scenario is moved into the player there and its
    // steps can't be counted afterwards.
    say(QStringLiteral("playing %1 (%2 steps%3)")
            .arg(path)
            .arg(scenario->steps.size())
            .arg(loop ? QStringLiteral(", in a loop") : QString()));
    m_player.start(std::move(*scenario), loop, stepMs, manual);
    return true;
}

// ------------------------------------------------------------------ control

SimResponse SimPlatform::handleControl(const SimRequest &request)
{
    QJsonObject body;
    if (!request.body.trimmed().isEmpty()) {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject())
            return controlError(400, QStringLiteral("the control body must be a JSON object"));
        body = doc.object();
    }
    // Joins what follows "control", so /control/scenario/next gives "scenario/next" and is
    // compared as one text. A known name with another method matches nothing and ends in the 404
    // below.
    const QString what = request.segments.mid(1).join(u'/');
    const QByteArray &m = request.method;

    if (what == QLatin1String("state") && m == "GET")
        return SimResponse::json(200, state());
    if (what == QLatin1String("pair-code") && m == "POST")
        return controlPairCode(body);
    if (what == QLatin1String("next-response") && m == "POST")
        return controlNextResponse(body);
    if (what == QLatin1String("next-response") && m == "DELETE") {
        m_overrides.clear();
        return SimResponse::json(200, QJsonObject{{QLatin1String("pending"), 0}});
    }
    if (what == QLatin1String("publish-context") && m == "POST")
        return controlPublishContext(body);
    if (what == QLatin1String("publish-config") && m == "POST")
        return controlPublishConfig(body);
    if (what == QLatin1String("publish-raw") && m == "POST")
        return controlPublishRaw(body);
    if (what == QLatin1String("context") && m == "POST")
        return controlContext(body);
    if (what == QLatin1String("invalidate-tokens") && m == "POST") {
        // Has to be read before the set is cleared, or the answer would report 0.
        const auto count = m_tokens.size();
        m_tokens.clear();
        say(QStringLiteral("every issued token is invalid now"));
        return SimResponse::json(200, QJsonObject{{QLatin1String("invalidated"), count}});
    }
    if (what == QLatin1String("fault") && m == "POST")
        return controlFault(body);
    if (what == QLatin1String("fault") && m == "DELETE") {
        m_faults.clear();
        say(QStringLiteral("every fault healed"));
        return SimResponse::json(200, QJsonObject{{QLatin1String("faults"), 0}});
    }
    if (what == QLatin1String("clock-skew") && m == "POST")
        return controlClockSkew(body);
    if (what == QLatin1String("requests") && m == "GET")
        return SimResponse::json(200, m_requests);
    if (what == QLatin1String("requests") && m == "DELETE") {
        m_requests = {};
        return SimResponse::json(200, QJsonArray{});
    }
    if (what == QLatin1String("scenario") && m == "POST")
        return controlScenario(body);
    // Moves on by one step. When the player can't move, the answer is 409, which lets a test tell
    // the end of the steps from a bad request.
    if (what == QLatin1String("scenario/next") && m == "POST") {
        const bool moved = m_player.next();
        return SimResponse::json(moved ? 200 : 409,
                                 moved ? m_player.state()
                                       : QJsonObject{{QLatin1String("error"), QStringLiteral("no further step")}});
    }
    if (what == QLatin1String("scenario/stop") && m == "POST") {
        m_player.stop();
        return SimResponse::json(200, m_player.state());
    }
    return controlError(404, QStringLiteral("no control operation %1 %2").arg(QString::fromLatin1(m), what));
}

SimResponse SimPlatform::controlPairCode(const QJsonObject &body)
{
    const QJsonValue wanted = body.value(QLatin1String("code"));
    const QJsonValue valid = body.value(QLatin1String("seconds_left"));
    // A missing key is allowed, but a key that is present must be usable; an empty "code" is
    // refused because issuePairCode would take it as a wish for a random one.
    if ((!wanted.isUndefined() && (!wanted.isString() || wanted.toString().isEmpty())) ||
        (!valid.isUndefined() && !isWholeNumber(valid)))
        return controlError(400, QStringLiteral("\"code\" must be a non-empty text and \"seconds_left\" an integer"));
    // Ten minutes unless told otherwise. Zero or a negative number passes, which gives a code that
    // is already expired.
    const int seconds = valid.isUndefined() ? 600 : valid.toInt();
    const QString code = issuePairCode(wanted.toString(), seconds);
    return SimResponse::json(200, QJsonObject{{QLatin1String("code"), code}, {QLatin1String("seconds_left"), seconds}});
}

// Queues an override for one later service request. All values are checked before anything is
// added, so a refused request leaves the queue as it was.
SimResponse SimPlatform::controlNextResponse(const QJsonObject &body)
{
    Override o;
    const QJsonValue path = body.value(QLatin1String("path_contains"));
    const QJsonValue status = body.value(QLatin1String("status"));
    const QJsonValue delay = body.value(QLatin1String("delay_ms"));
    const QJsonValue hang = body.value(QLatin1String("hang"));
    const QJsonValue contentType = body.value(QLatin1String("content_type"));
    if (!path.isUndefined() && !path.isString())
        return controlError(400, QStringLiteral("\"path_contains\" must be a text"));
    if (!status.isUndefined() && (!isWholeNumber(status) || status.toInt() < 100 || status.toInt() > 599))
        return controlError(400, QStringLiteral("\"status\" must be an HTTP status code"));
    if (!delay.isUndefined() && (!isWholeNumber(delay) || delay.toInt() < 0))
        return controlError(400, QStringLiteral("\"delay_ms\" must be a whole number of milliseconds"));
    if (!hang.isUndefined() && !hang.isBool())
        return controlError(400, QStringLiteral("\"hang\" must be true or false"));
    // At least one effect is required: a path, a body or "hang": false alone would use up a
    // request without changing its answer.
    if (status.isUndefined() && delay.isUndefined() && !hang.toBool())
        return controlError(400, QStringLiteral("give \"status\", \"delay_ms\" or \"hang\""));
    // A missing path gives an empty text, which matches the next service request whatever it is.
    o.pathContains = path.toString();
    if (!status.isUndefined())
        o.status = status.toInt();
    if (body.contains(QLatin1String("body")))
        o.body = bodyFrom(body.value(QLatin1String("body")));
    if (contentType.isString())
        o.contentType = contentType.toString().toUtf8();
    o.delayMs = delay.toInt();
    o.hang = hang.toBool();
    m_overrides.append(o);
    return SimResponse::json(200, QJsonObject{{QLatin1String("pending"), m_overrides.size()}});
}

// Publishes a context made by the test. It doesn't touch m_context, so a later subscription answer
// still carries the context set by a scenario step or by the context operation.
SimResponse SimPlatform::controlPublishContext(const QJsonObject &body)
{
    const QJsonValue contextValue = body.value(QLatin1String("context"));
    if (!contextValue.isObject())
        return controlError(400, QStringLiteral("\"context\" must be an object"));
    QJsonObject context = contextValue.toObject();
    // Absent: the context comes from the simulated terminal unless it names
    // one itself. null: no terminal at all. A text: that terminal.
    const QJsonValue contextTerminal = body.value(QLatin1String("context_terminal_id"));
    if (contextTerminal.isNull())
        context.remove(QLatin1String("terminalId"));
    else if (contextTerminal.isString())
        context.insert(QLatin1String("terminalId"), contextTerminal);
    else if (!contextTerminal.isUndefined())
        return controlError(400, QStringLiteral("\"context_terminal_id\" must be a text or null"));
    else if (!context.contains(QLatin1String("terminalId")))
        context.insert(QLatin1String("terminalId"), m_options.posTerminalId);

    const QJsonValue createdAt = body.value(QLatin1String("created_at"));
    if (!createdAt.isUndefined() && !createdAt.isNull() && !createdAt.isString())
        return controlError(400, QStringLiteral("\"created_at\" must be a text or null"));

    // The two ids differ on purpose of the request: once a display has connected, the message goes
    // to that display's exchange and "terminal_id" changes just what the envelope says. With "D1"
    // connected and "D9" given, "D1-guest-screen-app" receives an envelope addressed to "D9".
    // Before any connect, the given id serves for both.
    const QString envelopeTerminal = body.value(QLatin1String("terminal_id")).toString(m_displayTerminalId);
    const QString exchangeTerminal = m_displayTerminalId.isEmpty() ? envelopeTerminal : m_displayTerminalId;
    if (exchangeTerminal.isEmpty())
        return controlError(409, QStringLiteral("no display has connected yet; give \"terminal_id\""));
    const QJsonObject envelope = contextEnvelope(envelopeTerminal, context, body);
    return publishAnswer(publishTo(exchangeTerminal, compact(envelope)), {{QLatin1String("envelope"), envelope}});
}

// Publishes new settings to the display. Only the keys given in the request go into the message,
// so one setting can be sent without the other; a missing key isn't replaced by the current value.
SimResponse SimPlatform::controlPublishConfig(const QJsonObject &body)
{
    const QJsonValue timeout = body.value(QLatin1String("session_timeout_minutes"));
    const QJsonValue pin = body.value(QLatin1String("settings_pin"));
    if ((!timeout.isUndefined() && !isWholeNumber(timeout)) || (!pin.isUndefined() && !pin.isString()))
        return controlError(400, QStringLiteral("\"session_timeout_minutes\" must be an integer and "
                                                "\"settings_pin\" a text"));
    QJsonObject data;
    if (!timeout.isUndefined()) {
        data.insert(QLatin1String("session_timeout_minutes"), timeout);
        // Kept in the options as well, so that the next connect hands out the same value as the
        // message.
        m_options.sessionTimeoutMinutes = timeout.toInt();
    }
    if (!pin.isUndefined()) {
        data.insert(QLatin1String("settings_pin"), pin);
        m_options.settingsPin = pin.toString();
    }
    const QString envelopeTerminal = body.value(QLatin1String("terminal_id")).toString(m_displayTerminalId);
    const QString exchangeTerminal = m_displayTerminalId.isEmpty() ? envelopeTerminal : m_displayTerminalId;
    if (exchangeTerminal.isEmpty())
        return controlError(409, QStringLiteral("no display has connected yet; give \"terminal_id\""));
    const QJsonObject envelope{
        {QLatin1String("method"), QLatin1String("update_config")},
        {QLatin1String("data"),
         QJsonObject{
             {QLatin1String("terminal_id"), envelopeTerminal},
             {QLatin1String("key"), body.value(QLatin1String("key")).toString(kComponentKey)},
             {QLatin1String("data"), data},
         }},
    };
    // The envelope carries the PIN: keep it out of the answer as well.
    return publishAnswer(publishTo(exchangeTerminal, compact(envelope)));
}

// Sends the given body without an envelope, so malformed or unexpected messages can be tried: a
// text goes out byte for byte as UTF-8, an object as compact JSON. "terminal_id" is read only
// while no display has connected.
SimResponse SimPlatform::controlPublishRaw(const QJsonObject &body)
{
    if (!body.contains(QLatin1String("body")))
        return controlError(400, QStringLiteral("give the \"body\" to publish"));
    const QString exchangeTerminal =
        m_displayTerminalId.isEmpty() ? body.value(QLatin1String("terminal_id")).toString() : m_displayTerminalId;
    if (exchangeTerminal.isEmpty())
        return controlError(409, QStringLiteral("no display has connected yet; give \"terminal_id\""));
    return publishAnswer(publishTo(exchangeTerminal, bodyFrom(body.value(QLatin1String("body")))));
}

// Shifts the default created_at of context messages and nothing else; pairing codes, the request
// log and task answers keep the real time. The value replaces the earlier one and isn't added to
// it, so 0 sets the clock right again.
SimResponse SimPlatform::controlClockSkew(const QJsonObject &body)
{
    const QJsonValue seconds = body.value(QLatin1String("seconds"));
    if (!isWholeNumber(seconds))
        return controlError(400, QStringLiteral("\"seconds\" must be a whole number (negative: behind)"));
    m_clockSkewSeconds = seconds.toInteger();
    say(QStringLiteral("the terminal's clock is %1 s off").arg(m_clockSkewSeconds));
    return SimResponse::json(200, QJsonObject{{QLatin1String("seconds"), m_clockSkewSeconds}});
}

SimResponse SimPlatform::controlFault(const QJsonObject &body)
{
    // Must agree with the names that applyFault compares. A kind listed only here would be
    // accepted and never do anything, and one known only there could not be switched on.
    static const QStringList kinds = {QStringLiteral("token_invalid_grant"),
                                      QStringLiteral("token_garbage"),
                                      QStringLiteral("token_cut"),
                                      QStringLiteral("connect_401"),
                                      QStringLiteral("tasks_401"),
                                      QStringLiteral("drip"),
                                      QStringLiteral("huge")};
    Fault fault;
    fault.kind = body.value(QLatin1String("kind")).toString();
    if (!kinds.contains(fault.kind))
        return controlError(400, QStringLiteral("\"kind\" must be one of ") + kinds.join(QStringLiteral(", ")));
    const QJsonValue path = body.value(QLatin1String("path_contains"));
    const QJsonValue rate = body.value(QLatin1String("bytes_per_second"));
    const QJsonValue bytes = body.value(QLatin1String("bytes"));
    if (!path.isUndefined() && !path.isString())
        return controlError(400, QStringLiteral("\"path_contains\" must be a text"));
    if (!rate.isUndefined() && (!isWholeNumber(rate) || rate.toInt() < 1 || rate.toInt() > 1000))
        return controlError(400, QStringLiteral("\"bytes_per_second\" must be a whole number from 1 to 1000"));
    if (!bytes.isUndefined() && (!isWholeNumber(bytes) || bytes.toInteger() < 16))
        return controlError(400, QStringLiteral("\"bytes\" must be a whole number of at least 16"));
    // The defaults are filled in for every kind, but bytesPerSecond is read only by drip and bytes
    // only by huge. Without values, drip sends 1 byte per second and huge makes 50 * 1024 * 1024 =
    // 52428800 bytes. The product is computed in 64 bits.
    fault.pathContains = path.toString();
    fault.bytesPerSecond = rate.toInt(1);
    fault.bytes = bytes.isUndefined() ? qint64{50} * 1024 * 1024 : bytes.toInteger();
    // The same kind can be added more than once, for instance drip for two different paths. For a
    // path that fits both, the earlier one wins.
    m_faults.append(fault);
    say(QStringLiteral("fault %1 on until healed").arg(fault.kind));
    return SimResponse::json(200, QJsonObject{{QLatin1String("faults"), m_faults.size()}});
}

// Sets what the next subscription answer carries, without publishing anything to a display. null
// removes the context; a missing key is not null and is refused. The next scenario step overwrites
// the value.
SimResponse SimPlatform::controlContext(const QJsonObject &body)
{
    const QJsonValue context = body.value(QLatin1String("context"));
    if (context.isNull()) {
        m_context.reset();
    } else if (context.isObject()) {
        m_context = context.toObject();
    } else {
        return controlError(400, QStringLiteral("\"context\" must be an object or null"));
    }
    return SimResponse::json(200, QJsonObject{{QLatin1String("has_context"), m_context.has_value()}});
}

SimResponse SimPlatform::controlScenario(const QJsonObject &body)
{
    const QJsonValue file = body.value(QLatin1String("file"));
    const QJsonValue stepMs = body.value(QLatin1String("step_ms"));
    if (!file.isString() || file.toString().isEmpty())
        return controlError(400, QStringLiteral("\"file\" must name a scenario"));
    if (!stepMs.isUndefined() && (!isWholeNumber(stepMs) || stepMs.toInt() < 0))
        return controlError(400, QStringLiteral("\"step_ms\" must be a whole number of milliseconds"));
    QString error;
    // "loop" and "manual" count as false when missing or not a boolean, and a missing "step_ms"
    // takes the value from the options. A step time of 0 is passed on as given.
    if (!playScenario(file.toString(), body.value(QLatin1String("loop")).toBool(), stepMs.toInt(m_options.stepMs),
                      body.value(QLatin1String("manual")).toBool(), &error))
        return controlError(400, error);
    return SimResponse::json(200, m_player.state());
}

// A snapshot for tests that changes nothing. Tokens appear only as a number, and the broker
// password and the settings PIN are left out.
QJsonObject SimPlatform::state() const
{
    QJsonArray codes;
    // Expired codes are listed too, because nothing takes them out of the map when their time is
    // over.
    for (auto it = m_pairCodes.cbegin(); it != m_pairCodes.cend(); ++it)
        codes.append(it.key());
    QJsonArray faultKinds;
    for (const Fault &fault : m_faults)
        faultKinds.append(fault.kind);
    return QJsonObject{
        {QLatin1String("base_url"), baseUrl()},
        {QLatin1String("pos_terminal_id"), m_options.posTerminalId},
        {QLatin1String("component_name"), m_options.componentName},
        {QLatin1String("display_terminal_id"), m_displayTerminalId},
        {QLatin1String("subscribers"), QJsonArray::fromStringList(m_subscribers)},
        {QLatin1String("pair_codes"), codes},
        {QLatin1String("valid_tokens"), m_tokens.size()},
        {QLatin1String("context"), m_context ? QJsonValue(*m_context) : QJsonValue()},
        {QLatin1String("pending_overrides"), m_overrides.size()},
        {QLatin1String("published"), m_published},
        {QLatin1String("publish_failures"), m_publishFailures},
        {QLatin1String("clock_skew_seconds"), m_clockSkewSeconds},
        {QLatin1String("faults"), faultKinds},
        {QLatin1String("amqp_connected"), m_publisher.isConnected()},
        {QLatin1String("scenario"), m_player.state()},
    };
}
