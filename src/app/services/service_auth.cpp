#include "app/services/service_auth.h"

#include "app/services/service_payloads.h"
#include "app/services/stored_record.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_storage.h"
#include "support/utils/utils_redaction.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

void ServiceAuth::init()
{
    m_data = restoreStoredRecord<AuthData>(QString(keyStorageAuthData));
    _registerSecrets();
}

void ServiceAuth::setAuthData(const std::optional<AuthData> &data)
{
    // Only whether there is data: the tokens themselves never go to the log.
    logI(data ? u"Вызван AuthData"_s : u"Вызван null"_s);
    m_data = data;
    _registerSecrets();
    ToolsStorage &storage = di<ToolsStorage>();
    if (!m_data)
        storage.remove(QString(keyStorageAuthData));
    else
        storage.putString(QString(keyStorageAuthData),
                          QString::fromUtf8(QJsonDocument(m_data->toJson()).toJson(QJsonDocument::Compact)));
}

void ServiceAuth::clear()
{
    setAuthData(std::nullopt);
}

void ServiceAuth::clearApp()
{
    clear();
    di<ServicePayloads>().clear();
}

std::optional<QString> ServiceAuth::accessToken() const
{
    if (!m_data)
        return std::nullopt;
    return m_data->accessToken;
}

bool ServiceAuth::isContainsToken() const
{
    return m_data && (!m_data->accessToken.isEmpty() || !m_data->refreshToken.isEmpty());
}

void ServiceAuth::_registerSecrets() const
{
    if (!m_data)
        return;
    UtilsRedaction::addSecret(m_data->accessToken);
    UtilsRedaction::addSecret(m_data->refreshToken);
}
