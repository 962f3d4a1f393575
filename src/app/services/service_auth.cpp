/*
 * Keeps the token data in memory and in storage, and registers each token for redaction as soon as
 * it is held. init() restores the saved record; getNewToken() requests a fresh one and passes a
 * success to setAuthData(), the one place here that writes or removes the saved copy. Clearing
 * takes the same path with no data.
 */
#include "app/services/service_auth.h"

#include "app/api/auth_rest_client.h"
#include "app/api/request.h"
#include "app/services/service_payloads.h"
#include "app/services/stored_record.h"
#include "configs/config_product.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_storage.h"
#include "support/utils/utils_redaction.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

AuthRestClient &authClient()
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (locator.isRegistered<AuthRestClient>())
        return locator.get<AuthRestClient>();
    static AuthRestClient fallback; // the process's one client when none is registered
    return fallback;
}

QCoro::Task<AuthData> requestToken()
{
    const ConfigProduct config;
    const QString password = config.authPassword();
    // Registered before the request is built, so the password is known to the redaction before the
    // client gets it.
    UtilsRedaction::addSecret(password);
    return authClient().getToken(password, config.authRealm(), config.authUsername());
}

} // namespace

void ServiceAuth::init()
{
    m_data = restoreStoredRecord<AuthData>(QString(keyStorageAuthData));
    // Restored tokens do not pass through setAuthData(), so they are registered here.
    _registerSecrets();
}

void ServiceAuth::setAuthData(const std::optional<AuthData> &data)
{
    // Only whether there is data: the tokens themselves never go to the log.
    logI(data ? u"Вызван AuthData"_s : u"Вызван null"_s);
    m_data = data;
    _registerSecrets();
    ToolsStorage &storage = di<ToolsStorage>();
    // No data removes the key instead of saving an empty record, so the next init() finds nothing
    // to restore.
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
    // This can be an empty text: data with only a refresh token still makes isContainsToken()
    // true.
    return m_data->accessToken;
}

QCoro::Task<ResponseDetails<AuthData>> ServiceAuth::getNewToken(bool withProgress)
{
    // No 401 handling and no alert here: the callers decide what a failed
    // token request means.
    auto request = Request<AuthData>::create(&requestToken, false, false);
    if (withProgress)
        request->withProgressDialog();
    ResponseDetails<AuthData> details = co_await request->send();
    // A success without data leaves the held tokens alone as well; the caller gets the details in
    // either case.
    if (!details.isError && details.data)
        setAuthData(*details.data); // the service lives as long as the process
    co_return details;
}

bool ServiceAuth::isContainsToken() const
{
    // Looks only at whether the texts are empty; expiry plays no part.
    return m_data && (!m_data->accessToken.isEmpty() || !m_data->refreshToken.isEmpty());
}

void ServiceAuth::_registerSecrets() const
{
    if (!m_data)
        return;
    UtilsRedaction::addSecret(m_data->accessToken);
    UtilsRedaction::addSecret(m_data->refreshToken);
}
