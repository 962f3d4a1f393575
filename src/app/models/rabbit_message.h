#pragma once

#include "app/models/app_context.h"
#include "app/models/connect_response.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>

#include <optional>
#include <variant>

// A new terminal configuration for one display ("update_config"). Every key is
// required.
struct UpdateConfigData {
    QString terminalId;      // "terminal_id": the display the message is for
    QString key;             // "key": the component key of that display
    TerminalConfigData data; // "data"

    static UpdateConfigData fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const UpdateConfigData &) const = default;
};

// A task for one display ("create_task"); with the method "gs_update_context"
// its payload is the guest context to show. Only the payload is required.
struct CreateTaskData {
    static constexpr QLatin1StringView kMethodGsUpdateContext{"gs_update_context"};

    QString id;                 // "id"
    QString terminalId;         // "terminal_id"
    QString componentKey;       // "component_key"
    int relativeExpiration = 0; // "relative_expiration"
    QString method;             // "method"
    AppContext payload;         // "payload", required
    // "created_at", an ISO 8601 date-time; digits finer than a millisecond
    // are rounded away.
    std::optional<QDateTime> createdAt;

    static CreateTaskData fromJson(const QJsonObject &json);
    // "created_at" is written only when present.
    QJsonObject toJson() const;
    bool operator==(const CreateTaskData &) const = default;
};

// The envelope of every broker message: {"method": ..., "data": {...}}.
// Methods other than the two known ones are accepted with their data kept as
// a plain object.
struct RabbitMessage {
    static constexpr QLatin1StringView kMethodUpdateConfig{"update_config"};
    static constexpr QLatin1StringView kMethodCreateTask{"create_task"};

    using Data = std::variant<UpdateConfigData, CreateTaskData, QJsonObject>;

    QString method; // "method", required
    Data data;      // "data", required object

    bool isConfigUpdate() const { return method == kMethodUpdateConfig; }
    bool isGsUpdateContext() const;

    const UpdateConfigData *updateConfig() const { return std::get_if<UpdateConfigData>(&data); }
    const CreateTaskData *createTask() const { return std::get_if<CreateTaskData>(&data); }

    // The display the message is addressed to and its component key; empty
    // for methods that carry neither.
    QString terminalId() const;
    QString key() const;

    static RabbitMessage fromJson(const QJsonObject &json);
    // A message body: UTF-8 JSON whose top level is an object.
    static RabbitMessage fromBody(const QByteArray &body);
    QJsonObject toJson() const;
    bool operator==(const RabbitMessage &) const = default;
};
