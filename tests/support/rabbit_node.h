#pragma once

#include "app/models/connect_response.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

struct amqp_connection_state_t_;
class EventBusSubscriberBase;
class TestEnv;

// The private RabbitMQ node the test scripts start (scripts/lib.sh,
// gd_start_rabbit): its AMQP port comes in GD_AMQP_PORT, its node name in
// GD_RABBIT_NODE. The user guest/guest may log in from localhost.
class RabbitNode final
{
public:
    // None when no node was started for this run.
    static std::optional<int> port();
    static QString nodeName();
    // The skip message for tests that need the node.
    static const char *missingMessage();

    // Broker settings as the connect answer would give them.
    static RabbitMQConfig config();

    // Runs rabbitmqctl against the node and gives what it printed; empty
    // when it failed (the failure is printed with qWarning).
    static QByteArray ctl(const QStringList &arguments);
    // Runs rabbitmqctl for its effect; false when it failed.
    static bool run(const QStringList &arguments);
    // The same with "--formatter json": the rows as objects.
    static QJsonArray ctlRows(const QStringList &arguments);
    // Makes the broker close every client connection, as a restart would.
    static bool closeAllConnections() { return run({QStringLiteral("close_all_connections"), QStringLiteral("test")}); }
};

// Publishes to the node with rabbitmq-c, the way the terminal's component
// does. Blocking; opens its connection on first use and again after it was
// lost.
class RabbitPublisher final
{
    Q_DISABLE_COPY_MOVE(RabbitPublisher)
public:
    enum class Result {
        Routed,     // the broker took it and a queue got it
        Unroutable, // the exchange exists, but no queue is bound for the key
        Sent,       // written without waiting for the broker (confirm off)
        Failed,     // no connection, or the broker refused (e.g. no such exchange)
    };

    // With confirm on, every publish waits for the broker's answer.
    explicit RabbitPublisher(int port, bool confirm = true);
    ~RabbitPublisher();

    Result publish(const QString &exchange, const QString &routingKey, const QByteArray &body);
    // Declares or deletes an exchange; false when the broker refused.
    bool declareExchange(const QString &name, bool durable, bool autoDelete);
    bool deleteExchange(const QString &name);

private:
    bool ensureOpen();
    void reset();
    Result publishOnce(const QString &exchange, const QString &routingKey, const QByteArray &body);

    int m_port;
    bool m_confirm;
    amqp_connection_state_t_ *m_conn = nullptr;
};

// Message bodies as the terminal's component writes them, built from plain
// JSON so that a key mistake in the display's records cannot hide here.
namespace RabbitBodies {
inline constexpr const char *kComponentKey = "guest-screen-app";

// A small guest context from the given terminal; the greeting tells
// contexts apart.
QJsonObject context(const QString &terminalId, const QString &greeting);
// {"method":"create_task","data":{... "payload": context ...}}; createdAt
// none leaves "created_at" out.
QByteArray contextTask(const QString &displayId, const QJsonObject &context,
                       const std::optional<QString> &createdAt = std::nullopt,
                       const QString &componentKey = QString::fromLatin1(kComponentKey),
                       const QString &taskMethod = QStringLiteral("gs_update_context"));
// {"method":"update_config","data":{"terminal_id", "key", "data": {...}}}
QByteArray updateConfig(const QString &displayId, const QString &settingsPin, int sessionTimeoutMinutes = 15,
                        const QString &key = QString::fromLatin1(kComponentKey));
} // namespace RabbitBodies

// A started display as the listener sees it: the store open, its own id,
// paired with the terminal of tests/fixtures/link/root_payload.json and
// connected with tests/fixtures/link/connect_response.json (settings PIN
// "4417"). The crash reporter runs without an address, so reports are only
// logged. Create it after the TestEnv it logs into.
class ListenerDisplay final
{
public:
    static inline const QString kPairedTerminal = QStringLiteral("1b7e6c3a-0d2f-4a5e-8b9c-7d6e5f4a3b2c");
    static inline const QString kFixturePin = QStringLiteral("4417");

    explicit ListenerDisplay(TestEnv &env);
    ~ListenerDisplay();

    static QString ownId();
    static QString exchange();
    // The greeting of the context on show, empty without one.
    static QString shownGreeting();
    // A context from the paired terminal, addressed to this display.
    static QByteArray task(const QString &greeting, const std::optional<QString> &createdAt = std::nullopt);

    // Lines logged at the level ("[T]", "[I]", ...) by the caller, holding the text.
    QStringList linesWith(const QString &level, const QString &caller, const QString &text) const;

    // The logged lines without their time stamps (whose digits could pass
    // for a PIN), for looking for secrets.
    QString messagesText() const;

    // How often EventAppContextChanged was posted.
    int changes = 0;

private:
    TestEnv &m_env;
    std::shared_ptr<EventBusSubscriberBase> m_subscription;
};

// The failure of a task as text, none when it succeeded; never lets the
// exception reach QCoro::waitFor.
std::optional<QString> taskFailure(QCoro::Task<void> task);
