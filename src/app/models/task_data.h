#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Who asks for updates: this display's own id, its device name and component.
struct TaskPayload {
    QString terminalId;   // "terminal_id"
    QString deviceName;   // "device_name"
    QString componentKey; // "component_key"

    static TaskPayload fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const TaskPayload &) const = default;
};

// Body of a task sent to a terminal's component.
struct TaskData {
    // The task that asks the paired terminal's component to send this display
    // its updates, valid for a minute.
    static constexpr QLatin1StringView kMethodSubscribe{"guest_screen_subscribe"};
    static constexpr int kSubscribeRelativeExpiration = 60;

    QString method;             // "method"
    int relativeExpiration = 0; // "relative_expiration"
    TaskPayload payload;        // "payload"

    static TaskData subscribe(const QString &terminalId, const QString &deviceName, const QString &componentKey);

    static TaskData fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const TaskData &) const = default;
};

// The answer of the task call.
struct TaskResponse {
    // The task has been carried out; "result" then holds its outcome.
    static constexpr int kStatusDone = 3;

    QString id;                        // "id"
    QString terminalId;                // "terminal_id"
    QString componentKey;              // "component_key"
    int relativeExpiration = 0;        // "relative_expiration"
    QString method;                    // "method"
    std::optional<QJsonObject> payload; // "payload", optional
    int status = 0;                    // "status"
    std::optional<QJsonValue> result;  // "result", any JSON value; absent and null are none
    QString updatedAt;                 // "updated_at"
    QString createdAt;                 // "created_at"

    bool isDone() const { return status == kStatusDone; }

    static TaskResponse fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const TaskResponse &) const = default;
};
