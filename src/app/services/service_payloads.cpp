/*
 * Keeps an optional payload in memory and mirrors each change to storage as compact JSON under one
 * key; init() reads it back, so it must run before the getters can show a saved payload.
 */
#include "app/services/service_payloads.h"

#include "app/services/stored_record.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_storage.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

void ServicePayloads::init()
{
    m_data = restoreStoredRecord<RootPayload>(QString(keyPayload));
}

void ServicePayloads::setData(const std::optional<RootPayload> &payload)
{
    // The "null" text serves only the log line: without a payload the key is removed.
    const QString json =
        payload ? QString::fromUtf8(QJsonDocument(payload->toJson()).toJson(QJsonDocument::Compact)) : u"null"_s;
    logI(u"Вызван "_s + json);
    m_data = payload;
    ToolsStorage &storage = di<ToolsStorage>();
    if (!m_data)
        storage.remove(QString(keyPayload));
    else
        storage.putString(QString(keyPayload), json);
}

void ServicePayloads::clear()
{
    setData(std::nullopt);
}

std::optional<Connection> ServicePayloads::connection() const
{
    if (!m_data)
        return std::nullopt;
    return m_data->payload.connection;
}
