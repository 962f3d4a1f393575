/*
 * Builds the subscribe task and converts tasks and the answers to them from and to JSON. subscribe
 * puts the caller's three texts into a TaskPayload and adds the fixed method and expiration;
 * toJson then gives the object to send. TaskResponse is looser than TaskData: its payload is kept
 * as a plain object, and payload and result may both be missing.
 */
#include "app/models/task_data.h"

#include "app/models/json_read.h"

using namespace Qt::StringLiterals;

TaskPayload TaskPayload::fromJson(const QJsonObject &json)
{
    return TaskPayload{JsonRead::requiredString(json, u"terminal_id"_s),
                       JsonRead::requiredString(json, u"device_name"_s),
                       JsonRead::requiredString(json, u"component_key"_s)};
}

QJsonObject TaskPayload::toJson() const
{
    return QJsonObject{
        {u"terminal_id"_s, terminalId}, {u"device_name"_s, deviceName}, {u"component_key"_s, componentKey}};
}

TaskData TaskData::subscribe(const QString &terminalId, const QString &deviceName, const QString &componentKey)
{
    // The payload's three texts are filled by position, so their order must stay that of the
    // members; a mix-up would still compile.
    return TaskData{QString(kMethodSubscribe), kSubscribeRelativeExpiration,
                    TaskPayload{terminalId, deviceName, componentKey}};
}

TaskData TaskData::fromJson(const QJsonObject &json)
{
    TaskData t;
    t.method = JsonRead::requiredString(json, u"method"_s);
    t.relativeExpiration = JsonRead::requiredInt(json, u"relative_expiration"_s);
    t.payload = JsonRead::required<TaskPayload>(json, u"payload"_s);
    return t;
}

QJsonObject TaskData::toJson() const
{
    return QJsonObject{
        {u"method"_s, method}, {u"relative_expiration"_s, relativeExpiration}, {u"payload"_s, payload.toJson()}};
}

TaskResponse TaskResponse::fromJson(const QJsonObject &json)
{
    TaskResponse r;
    r.id = JsonRead::requiredString(json, u"id"_s);
    r.terminalId = JsonRead::requiredString(json, u"terminal_id"_s);
    r.componentKey = JsonRead::requiredString(json, u"component_key"_s);
    r.relativeExpiration = JsonRead::requiredInt(json, u"relative_expiration"_s);
    r.method = JsonRead::requiredString(json, u"method"_s);
    // Three cases: an object is kept without a look at its keys, absent or null leaves the payload
    // empty, and anything else, such as a list, throws.
    const QJsonValue payload = json.value(u"payload"_s);
    if (payload.isObject())
        r.payload = payload.toObject();
    else if (!payload.isUndefined() && !payload.isNull())
        throw JsonParseError(u"payload"_s, u"expected an object"_s);
    r.status = JsonRead::requiredInt(json, u"status"_s);
    // A result may be of any JSON type, so false, 0 and "" are kept as real results. Null counts
    // as no result, and toJson then leaves the key out.
    const QJsonValue result = json.value(u"result"_s);
    if (!result.isUndefined() && !result.isNull())
        r.result = result;
    // Both times are only checked to be texts, not dates, so an unreadable one does not fail the
    // parse.
    r.updatedAt = JsonRead::requiredString(json, u"updated_at"_s);
    r.createdAt = JsonRead::requiredString(json, u"created_at"_s);
    return r;
}

QJsonObject TaskResponse::toJson() const
{
    QJsonObject o{{u"id"_s, id},
                  {u"terminal_id"_s, terminalId},
                  {u"component_key"_s, componentKey},
                  {u"relative_expiration"_s, relativeExpiration},
                  {u"method"_s, method},
                  {u"status"_s, status},
                  {u"updated_at"_s, updatedAt},
                  {u"created_at"_s, createdAt}};
    // The test is for presence, not content: a payload received as {} is written as {}, and a
    // result of false is written too.
    if (payload)
        o.insert(u"payload"_s, *payload);
    if (result)
        o.insert(u"result"_s, *result);
    return o;
}
