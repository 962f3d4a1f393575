#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Broker settings from the connect answer. All keys are required texts. The
// user and password are broker credentials handed out at run time: they live
// only in memory and in the protected stored answer, never in a log line.
struct RabbitMQConfig {
    static constexpr int kDefaultPort = 5672;

    QString user;     // "user"
    QString password; // "password"
    QString vhost;    // "vhost"
    QString host;     // "host"
    QString port;     // "port", a decimal text

    // The port as a number; kDefaultPort when the text is not a decimal port
    // number (1 to 65535).
    int portNumber() const;

    static RabbitMQConfig fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const RabbitMQConfig &) const = default;
};

// The terminal configuration the platform gives this display; an
// "update_config" message replaces it in memory.
struct TerminalConfigData {
    // Used when the platform sets no session time-out.
    static constexpr int kDefaultSessionTimeoutMinutes = 240;

    std::optional<int> sessionTimeoutMinutes; // "session_timeout_minutes"
    std::optional<QString> settingsPin;       // "settings_pin": opens the staff settings; never logged
    // "settings_pin" when the terminal sent something other than a text: kept
    // as it came (and written back) so the settings stay shut rather than
    // falling back to the default PIN, and one bad key does not cost the
    // display its whole connection.
    std::optional<QJsonValue> settingsPinNotText = std::nullopt;

    // Whether the terminal sent a PIN at all, usable or not.
    bool hasSettingsPin() const { return settingsPin || settingsPinNotText; }
    int sessionTimeoutOrDefault() const { return sessionTimeoutMinutes.value_or(kDefaultSessionTimeoutMinutes); }

    static TerminalConfigData fromJson(const QJsonObject &json);
    // Writes each key only when it is present.
    QJsonObject toJson() const;
    // The same, with the PIN's value masked and its key kept: what logs and the
    // data viewer show.
    QJsonObject toJsonWithoutPin() const;
    // "{session_timeout_minutes: 10, settings_pin: ***}", for log lines.
    QString toLogText() const;
    bool operator==(const TerminalConfigData &) const = default;
};

struct TerminalConfig {
    std::optional<TerminalConfigData> data; // "data", optional

    static TerminalConfig fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const TerminalConfig &) const = default;
};

// The answer of the connect call; every key is required. Holds the broker
// password: never log it or its JSON.
struct ConnectResponse {
    QString id;                     // "id"
    int number = 0;                 // "number"
    RabbitMQConfig rabbitMqConfig;  // "rabbit_mq_config"
    TerminalConfig config;          // "config"
    QJsonArray attributes;          // "attributes", kept as received
    QJsonArray tasks;               // "tasks", kept as received

    // A copy whose configuration holds the given data; everything else as is.
    ConnectResponse withConfigData(const TerminalConfigData &data) const;

    static ConnectResponse fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const ConnectResponse &) const = default;
};
