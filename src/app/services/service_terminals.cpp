#include "app/services/service_terminals.h"

#include "app/services/stored_record.h"
#include "configs/app_settings.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_storage.h"
#include "support/utils/utils_redaction.h"

#include <QJsonDocument>
#include <QUuid>

using namespace Qt::StringLiterals;

void ServiceTerminals::init()
{
    m_data = restoreStoredRecord<ConnectResponse>(QString(keyStorage));
    _registerSecrets();

    ToolsStorage &storage = di<ToolsStorage>();
    m_terminalId = storage.getString(QString(keyTerminalId));
    if (m_terminalId.isEmpty()) {
        m_terminalId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        storage.putString(QString(keyTerminalId), m_terminalId);
    }
}

void ServiceTerminals::setData(const std::optional<ConnectResponse> &response)
{
    // Only whether there is an answer: it carries the broker password.
    logI(response ? u"Вызван ConnectResponse"_s : u"Вызван null"_s);
    m_data = response;
    _registerSecrets();
    ToolsStorage &storage = di<ToolsStorage>();
    if (!m_data)
        storage.remove(QString(keyStorage));
    else
        storage.putString(QString(keyStorage),
                          QString::fromUtf8(QJsonDocument(m_data->toJson()).toJson(QJsonDocument::Compact)));
}

void ServiceTerminals::clear()
{
    setData(std::nullopt);
}

std::optional<TerminalConfigData> ServiceTerminals::configData() const
{
    if (!m_data)
        return std::nullopt;
    return m_data->config.data;
}

QString ServiceTerminals::getSettingsPin() const
{
    const std::optional<TerminalConfigData> data = configData();
    if (data && data->settingsPin)
        return *data->settingsPin;
    return AppSettings::instance().defaultSettingsPin();
}

void ServiceTerminals::updateConfig(const TerminalConfigData &data)
{
    logI(u"data ["_s + data.toLogText() + u']');
    if (!m_data)
        return;
    m_data = m_data->withConfigData(data);
}

void ServiceTerminals::_registerSecrets() const
{
    if (m_data)
        UtilsRedaction::addSecret(m_data->rabbitMqConfig.password);
}
