/*
 * Turns a broker message body into a typed record and back. fromBody decodes the bytes, makes sure
 * the top is an object and passes it to fromJson, which chooses the type of data by the method.
 * The accessors defined here go by the type held in data, not by the envelope's method, so code
 * that fills a RabbitMessage by hand must keep the two in step. Input that does not fit ends in a
 * JsonParseError.
 */
#include "app/models/rabbit_message.h"

#include "app/models/json_read.h"

using namespace Qt::StringLiterals;

namespace {

QString optionalText(const QJsonObject &json, const QString &key)
{
    // Absent and null both become an empty text, so toJson later writes the key with "" instead of
    // leaving it out.
    return JsonRead::optionalString(json, key).value_or(QString());
}

std::optional<QDateTime> optionalDateTime(const QJsonObject &json, const QString &key)
{
    const std::optional<QString> text = JsonRead::optionalString(json, key);
    if (!text)
        return std::nullopt;
    // Text that cannot be read as a date gives an invalid QDateTime. That is an error, not a
    // missing value: only an absent or null key gives none.
    const QDateTime time = QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs);
    if (!time.isValid())
        throw JsonParseError(key, u"expected an ISO 8601 date-time"_s);
    return time;
}

} // namespace

UpdateConfigData UpdateConfigData::fromJson(const QJsonObject &json)
{
    UpdateConfigData d;
    d.terminalId = JsonRead::requiredString(json, u"terminal_id"_s);
    d.key = JsonRead::requiredString(json, u"key"_s);
    d.data = JsonRead::required<TerminalConfigData>(json, u"data"_s);
    return d;
}

QJsonObject UpdateConfigData::toJson() const
{
    return QJsonObject{{u"terminal_id"_s, terminalId}, {u"key"_s, key}, {u"data"_s, data.toJson()}};
}

CreateTaskData CreateTaskData::fromJson(const QJsonObject &json)
{
    CreateTaskData d;
    d.id = optionalText(json, u"id"_s);
    d.terminalId = optionalText(json, u"terminal_id"_s);
    d.componentKey = optionalText(json, u"component_key"_s);
    // A missing expiration becomes 0 and can no longer be told from a 0 that was sent.
    d.relativeExpiration = JsonRead::optionalInt(json, u"relative_expiration"_s).value_or(0);
    d.method = optionalText(json, u"method"_s);
    d.payload = JsonRead::required<AppContext>(json, u"payload"_s);
    d.createdAt = optionalDateTime(json, u"created_at"_s);
    return d;
}

QJsonObject CreateTaskData::toJson() const
{
    QJsonObject o{{u"id"_s, id},
                  {u"terminal_id"_s, terminalId},
                  {u"component_key"_s, componentKey},
                  {u"relative_expiration"_s, relativeExpiration},
                  {u"method"_s, method},
                  {u"payload"_s, payload.toJson()}};
    if (createdAt)
        o.insert(u"created_at"_s, createdAt->toString(Qt::ISODateWithMs));
    return o;
}

bool RabbitMessage::isGsUpdateContext() const
{
    const CreateTaskData *task = createTask();
    // Two methods are involved: the envelope's made data a task, and the task's own is compared
    // here. createTask gives null for other data, which ends the test before the pointer is used.
    return task && task->method == CreateTaskData::kMethodGsUpdateContext;
}

QString RabbitMessage::terminalId() const
{
    if (const UpdateConfigData *config = updateConfig())
        return config->terminalId;
    if (const CreateTaskData *task = createTask())
        return task->terminalId;
    return {};
}

QString RabbitMessage::key() const
{
    if (const UpdateConfigData *config = updateConfig())
        return config->key;
    if (const CreateTaskData *task = createTask())
        return task->componentKey;
    return {};
}

RabbitMessage RabbitMessage::fromJson(const QJsonObject &json)
{
    RabbitMessage m;
    m.method = JsonRead::requiredString(json, u"method"_s);
    // The comparison is exact, so "Create_Task" would take the last branch, where data only has to
    // be an object. A known method with faulty data throws; it does not fall back to the plain
    // object.
    if (m.method == kMethodUpdateConfig)
        m.data = JsonRead::required<UpdateConfigData>(json, u"data"_s);
    else if (m.method == kMethodCreateTask)
        m.data = JsonRead::required<CreateTaskData>(json, u"data"_s);
    else
        m.data = JsonRead::requiredObject(json, u"data"_s);
    return m;
}

RabbitMessage RabbitMessage::fromBody(const QByteArray &body)
{
    // decode also returns lists, so rootObject is needed to turn away a body such as [1].
    return fromJson(JsonRead::rootObject(JsonRead::decode(body)));
}

QJsonObject RabbitMessage::toJson() const
{
    // This local hides the member of the same name, which is why the last branch reads this->data.
    // By then the two typed alternatives are ruled out and the plain object is the one left for
    // std::get.
    QJsonObject data;
    if (const UpdateConfigData *config = updateConfig())
        data = config->toJson();
    else if (const CreateTaskData *task = createTask())
        data = task->toJson();
    else
        data = std::get<QJsonObject>(this->data);
    return QJsonObject{{u"method"_s, method}, {u"data"_s, data}};
}
