/*
 * Starts the simulator as a child process, learns its port from its first output line and drives
 * it over blocking HTTP calls. The control helpers build a JSON body and go through control() to
 * request(), which waits in a local event loop. Startup failures do not throw: the port stays 0
 * and startError() holds the reason, so a test checks isRunning() first.
 * registerPlatformServices() then points the program's REST clients at the running simulator.
 */
#include "support/platform_sim.h"

#include "support/fixtures.h"

#include "app/api/auth_rest_client.h"
#include "app/api/payloads_rest_client.h"
#include "app/api/terminals_rest_client.h"
#include "app/services/service_auth.h"
#include "app/services/service_device.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "configs/app_settings.h"
#include "support/app/service_locator.h"
#include "support/tools/tools_storage.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

QString PlatformSim::executable()
{
    // A variable that is set but empty counts as unset.
    if (QString env = qEnvironmentVariable("GD_PLATFORM_SIM"); !env.isEmpty())
        return env;
#ifdef GD_PLATFORM_SIM_PATH
    return QStringLiteral(GD_PLATFORM_SIM_PATH);
#else
    return binaryDir() + u"/pos-platform-sim"_s;
#endif
}

QString PlatformSim::scenarioDir()
{
#ifdef GD_SIM_SCENARIO_DIR
    return QStringLiteral(GD_SIM_SCENARIO_DIR);
#else
    return sourceDir() + u"/tools/pos_platform_sim/scenarios"_s;
#endif
}

std::optional<int> PlatformSim::brokerPort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("GD_AMQP_PORT", &ok);
    // An unset or non-numeric variable leaves ok false; zero and negative numbers are refused as
    // well, so callers get either a positive port or none.
    return ok && port > 0 ? std::optional<int>(port) : std::nullopt;
}

PlatformSim::PlatformSim(const QStringList &extraArgs)
{
    // Port 0 lets the system pick a free port, which is why the real one has to be read back from
    // stdout below.
    QStringList args{u"--port"_s, u"0"_s, u"--amqp-host"_s, u"127.0.0.1"_s, u"--amqp-timeout-ms"_s, u"3000"_s};
    // Without a test broker the simulator points at a port where nothing
    // listens, so publishing fails fast instead of finding a stray broker.
    args << u"--amqp-port"_s << QString::number(brokerPort().value_or(1));
    args << extraArgs;
    // stderr goes to a file: a pipe nobody reads could fill up and stall it.
    m_process.setStandardErrorFile(m_dir.filePath(u"sim.log"_s));
    m_process.start(executable(), args);
    if (!m_process.waitForStarted(10000)) {
        m_startError = u"cannot start "_s + executable() + u": "_s + m_process.errorString();
        return;
    }
    // The first line on stdout names the port.
    const QDeadlineTimer deadline(20000);
    QByteArray out;
    // Output may arrive in pieces, so it is gathered until a full line is there. The loop also
    // ends when the process exits, without sitting out the 20 seconds.
    while (!out.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        // The lower bound of 1 ms covers a deadline that runs out between the loop check and this
        // call.
        m_process.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)));
        out += m_process.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("listening on ")) {
        m_startError =
            u"the simulator did not report its port; stdout: "_s + QString::fromUtf8(out) + u" stderr: "_s + logText();
        return;
    }
    // The prefix is 13 characters long, so "listening on 40123" gives 40123. Text that is not a
    // number gives 0, which isRunning() reports as not running.
    m_port = static_cast<quint16>(line.mid(13).toUShort());
}

PlatformSim::~PlatformSim()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The process gets five seconds to end by itself before it is killed. The second wait matters
    // because the members are destroyed next, and the temporary directory holds the log the
    // process writes to.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString PlatformSim::logText() const
{
    // The file is read anew on each call, so the text grows while the simulator runs; a file that
    // cannot be opened gives an empty string.
    QFile f(m_dir.filePath(u"sim.log"_s));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

PlatformSim::Reply PlatformSim::request(const QByteArray &method, const QString &path, const QByteArray &body,
                                        const QList<QPair<QByteArray, QByteArray>> &headers, int timeoutMs)
{
    QNetworkRequest req(url(path));
    req.setTransferTimeout(timeoutMs);
    for (const auto &[name, value] : headers)
        req.setRawHeader(name, value);
    // JSON is only the default: a caller that sets its own type, as fetchToken() does for its
    // form, keeps it.
    if (!body.isEmpty() && !req.hasRawHeader("Content-Type"))
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json"_ba);
    QNetworkReply *reply = m_nam.sendCustomRequest(req, method, body);
    // The nested loop makes the call synchronous for the test, yet other timers and sockets on
    // this thread go on being served while it waits.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Guard against a transfer time-out that never fires.
    QTimer::singleShot(timeoutMs + 5000, &loop, &QEventLoop::quit);
    // A quit() that arrives before exec() has no effect, so a reply that is already finished must
    // not enter the loop.
    if (!reply->isFinished())
        loop.exec();
    Reply out;
    if (reply->isFinished()) {
        // Without an HTTP response the attribute is missing and converts to 0, the "no answer"
        // status.
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return out;
}

PlatformSim::Reply PlatformSim::control(const QByteArray &method, const QString &operation, const QJsonObject &body)
{
    // An empty object is sent as no body at all, and request() then adds no content type either.
    const QByteArray data = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request(method, u"/control/"_s + operation, data);
}

QString PlatformSim::issuePairCode(const QString &wanted)
{
    QJsonObject body;
    // Without a wanted code the key is left out instead of being sent as an empty string.
    if (!wanted.isEmpty())
        body.insert(u"code"_s, wanted);
    return control("POST", u"pair-code"_s, body).object().value(u"code"_s).toString();
}

PlatformSim::Reply PlatformSim::publishContext(const QJsonObject &context, QJsonObject options)
{
    // Inserted last, so `context` replaces any "context" entry already in the options; the
    // caller's object is untouched because options is a copy.
    options.insert(u"context"_s, context);
    return control("POST", u"publish-context"_s, options);
}

PlatformSim::Reply PlatformSim::publishRaw(const QByteArray &body)
{
    // The body travels as a JSON string, so it need not be valid JSON itself. Bytes that are not
    // UTF-8 do not survive the conversion.
    return control("POST", u"publish-raw"_s, QJsonObject{{u"body"_s, QString::fromUtf8(body)}});
}

PlatformSim::Reply PlatformSim::setContext(const std::optional<QJsonObject> &context)
{
    // No context is sent as an explicit null, so the key is present in both cases.
    return control("POST", u"context"_s, QJsonObject{{u"context"_s, context ? QJsonValue(*context) : QJsonValue()}});
}

PlatformSim::Reply PlatformSim::playScenario(const QString &file, bool loop, bool manual, int stepMs)
{
    QJsonObject body{{u"file"_s, file}, {u"loop"_s, loop}, {u"manual"_s, manual}};
    // Zero is a real step and is sent; only a negative value leaves the key out.
    if (stepMs >= 0)
        body.insert(u"step_ms"_s, stepMs);
    return control("POST", u"scenario"_s, body);
}

QString PlatformSim::fetchToken()
{
    QUrlQuery form;
    form.addQueryItem(u"grant_type"_s, u"password"_s);
    form.addQueryItem(u"client_id"_s, u"nftgbpmi-njv"_s);
    form.addQueryItem(u"username"_s, u"guest-screen-app"_s);
    form.addQueryItem(u"password"_s, authPassword());
    const Reply reply =
        request("POST", u"/realms/master/protocol/openid-connect/token"_s, form.query(QUrl::FullyEncoded).toUtf8(),
                {{"Content-Type", "application/x-www-form-urlencoded"}});
    // A refused request or a reply that is not JSON gives an empty token, not an error.
    return reply.object().value(u"access_token"_s).toString();
}

void registerPlatformServices(const PlatformSim &sim)
{
    AppSettings::instance().set(u"authPassword"_s, PlatformSim::authPassword());
    ServiceLocator &locator = ServiceLocator::instance();
    locator.registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
    locator.registerLazySingleton<ServiceAuth>([] { return std::make_shared<ServiceAuth>(); });
    locator.registerLazySingleton<ServicePayloads>([] { return std::make_shared<ServicePayloads>(); });
    locator.registerLazySingleton<ServiceTerminals>([] { return std::make_shared<ServiceTerminals>(); });
    locator.registerLazySingleton<ServiceDevice>([] { return std::make_shared<ServiceDevice>(); });
    locator.registerLazySingleton<ServiceRabbit>([] { return std::make_shared<ServiceRabbit>(); });
    // The address is copied into the factories, so they do not refer to `sim` later. The simulator
    // must already be listening, since the port is fixed here.
    const QString base = sim.baseUrl();
    locator.registerLazySingleton<AuthRestClient>([base] { return std::make_shared<AuthRestClient>(base); });
    locator.registerLazySingleton<PayloadsRestClient>([base] { return std::make_shared<PayloadsRestClient>(base); });
    locator.registerLazySingleton<TerminalsRestClient>([base] { return std::make_shared<TerminalsRestClient>(base); });
}
