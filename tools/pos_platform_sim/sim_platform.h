#pragma once

#include "sim_http_server.h"
#include "sim_images.h"
#include "sim_publisher.h"
#include "sim_scenario.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <optional>

struct SimOptions {
    quint16 port = 0;
    SimAmqpSettings amqp;
    QString authPassword = QStringLiteral("sim-password");
    QString pairCode;     // issued at start when not empty
    QString scenarioFile; // played in a loop from the start when not empty
    QString scenarioDir;
    int stepMs = 3000;
    QString posTerminalId = QStringLiteral("6f1c9a52-3b7e-4d0a-9c8e-2f5b7a1d4e90");
    QString componentName = QStringLiteral("pos-guest-screen");
    int sessionTimeoutMinutes = 240;
    QString settingsPin = QStringLiteral("2580");
};

// The terminal platform (token, payload and terminals services) and the POS
// terminal's component (it answers the subscription task and publishes the
// guest context to the broker), plus the control API tests steer it with.
class SimPlatform final : public QObject
{
    Q_OBJECT
public:
    explicit SimPlatform(SimOptions options, QObject *parent = nullptr);

    bool listen(QString *error);
    quint16 port() const { return m_server.port(); }
    QString baseUrl() const;
    QString issuePairCode(const QString &wanted, int validSeconds);
    bool playScenario(const QString &file, bool loop, int stepMs, bool manual, QString *error);

private:
    struct Override {
        QString pathContains;
        std::optional<int> status;
        QByteArray body;
        QByteArray contentType = "application/json";
        int delayMs = 0;
        bool hang = false;
    };
    // A lasting failure of one service, until the control API heals it.
    struct Fault {
        QString kind;
        QString pathContains;   // drip and huge: which requests
        int bytesPerSecond = 1; // drip
        qint64 bytes = 0;       // huge
    };
    struct PublishOutcome {
        SimPublishResult result;
        QString exchange;
    };

    SimResponse handle(const SimRequest &request);
    SimResponse route(const SimRequest &request);
    void record(const SimRequest &request);
    std::optional<Override> takeOverride(const SimRequest &request);
    std::optional<SimResponse> applyFault(const SimRequest &request);
    std::optional<SimResponse> rejectUnauthorized(const SimRequest &request) const;

    SimResponse handleToken(const SimRequest &request);
    SimResponse handlePayload(const SimRequest &request, const QString &code);
    SimResponse handleConnect(const SimRequest &request, const QString &terminalId, const QString &component);
    SimResponse handleTask(const SimRequest &request, const QString &terminalId, const QString &component);
    SimResponse handleImage(const QString &name) const;

    SimResponse handleControl(const SimRequest &request);
    SimResponse controlPairCode(const QJsonObject &body);
    SimResponse controlNextResponse(const QJsonObject &body);
    SimResponse controlPublishContext(const QJsonObject &body);
    SimResponse controlPublishConfig(const QJsonObject &body);
    SimResponse controlPublishRaw(const QJsonObject &body);
    SimResponse controlContext(const QJsonObject &body);
    SimResponse controlClockSkew(const QJsonObject &body);
    SimResponse controlFault(const QJsonObject &body);
    SimResponse controlScenario(const QJsonObject &body);
    QJsonObject state() const;

    QJsonObject contextEnvelope(const QString &displayTerminalId, const QJsonObject &context,
                                const QJsonObject &options) const;
    PublishOutcome publishTo(const QString &displayTerminalId, const QByteArray &body);
    static SimResponse publishAnswer(const PublishOutcome &outcome, const QJsonObject &extra = {});
    void applyScenarioStep(const QJsonObject &context, const QString &note);
    QString resolveScenario(const QString &file) const;

    SimOptions m_options;
    SimHttpServer m_server;
    SimPublisher m_publisher;
    SimImages m_images;
    SimScenarioPlayer m_player;

    QHash<QString, QDateTime> m_pairCodes; // code -> end of validity
    QSet<QString> m_tokens;
    QList<Override> m_overrides;
    QList<Fault> m_faults;
    QJsonArray m_requests;
    std::optional<QJsonObject> m_context;
    QString m_displayTerminalId; // the display that connected last
    QHash<QString, int> m_displayNumbers;
    QHash<QString, QString> m_componentIds;
    QStringList m_subscribers;
    int m_published = 0;
    int m_publishFailures = 0;
    qint64 m_clockSkewSeconds = 0; // how far the terminal's clock is ahead (negative: behind)
};
