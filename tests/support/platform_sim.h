#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

// Runs the platform simulator (pos-platform-sim) on a free loopback port for
// one test and steers it through its control API. When GD_AMQP_PORT is set,
// the simulator publishes to that broker as guest/guest on vhost "/".
class PlatformSim final
{
public:
    struct Reply {
        int status = 0; // 0: no answer
        QByteArray body;
        QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
        QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    };

    // Starts the simulator and waits until it listens; see isRunning().
    explicit PlatformSim(const QStringList &extraArgs = {});
    ~PlatformSim();
    Q_DISABLE_COPY_MOVE(PlatformSim)

    static QString executable();
    static QString scenarioDir();
    // The test broker's port (GD_AMQP_PORT), if any.
    static std::optional<int> brokerPort();

    bool isRunning() const { return m_port != 0 && m_process.state() == QProcess::Running; }
    QString startError() const { return m_startError; }
    quint16 port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QUrl url(const QString &path) const { return QUrl(baseUrl() + path); }
    // What the simulator wrote to stderr so far (one line per request).
    QString logText() const;

    // Defaults the simulator starts with.
    static QString authPassword() { return QStringLiteral("sim-password"); }
    static QString posTerminalId() { return QStringLiteral("6f1c9a52-3b7e-4d0a-9c8e-2f5b7a1d4e90"); }
    static QString componentName() { return QStringLiteral("pos-guest-screen"); }

    // One control call: `operation` is the part after "/control/".
    Reply control(const QByteArray &method, const QString &operation, const QJsonObject &body = {});

    QString issuePairCode(const QString &wanted = {});
    // {"path_contains", "status", "body", "delay_ms", "hang", "content_type"}
    Reply nextResponse(const QJsonObject &script) { return control("POST", QStringLiteral("next-response"), script); }
    // `options`: "created_at" (absent: now, null: none), "terminal_id",
    // "context_terminal_id", "component_key", "method", "task_id".
    Reply publishContext(const QJsonObject &context, QJsonObject options = {});
    Reply publishConfig(const QJsonObject &data) { return control("POST", QStringLiteral("publish-config"), data); }
    Reply publishRaw(const QByteArray &body);
    Reply setContext(const std::optional<QJsonObject> &context);
    // Moves the terminal's clock: published messages without a given
    // "created_at" carry now + seconds (negative: behind).
    Reply setClockSkew(qint64 seconds)
    {
        return control("POST", QStringLiteral("clock-skew"), QJsonObject{{QStringLiteral("seconds"), seconds}});
    }
    // A lasting fault ({"kind", "path_contains"?, "bytes_per_second"?,
    // "bytes"?}) until healFaults().
    Reply setFault(const QJsonObject &fault) { return control("POST", QStringLiteral("fault"), fault); }
    Reply healFaults() { return control("DELETE", QStringLiteral("fault")); }
    Reply invalidateTokens() { return control("POST", QStringLiteral("invalidate-tokens")); }
    QJsonArray requests() { return control("GET", QStringLiteral("requests")).array(); }
    void clearRequests() { control("DELETE", QStringLiteral("requests")); }
    Reply playScenario(const QString &file, bool loop = false, bool manual = false, int stepMs = -1);
    Reply scenarioNext() { return control("POST", QStringLiteral("scenario/next")); }
    QJsonObject state() { return control("GET", QStringLiteral("state")).object(); }

    // Plain HTTP to the simulator, waited for (with a time-out).
    Reply request(const QByteArray &method, const QString &path, const QByteArray &body = {},
                  const QList<QPair<QByteArray, QByteArray>> &headers = {}, int timeoutMs = 15000);
    // A fresh access token from the token endpoint.
    QString fetchToken();

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    QNetworkAccessManager m_nam;
    quint16 m_port = 0;
    QString m_startError;
};

// Registers the services a paired display talks to the platform through
// (store, auth, payloads, terminals, device, broker listener) with the three
// REST clients pointed at `sim`, and the simulator's auth password.
void registerPlatformServices(const PlatformSim &sim);
