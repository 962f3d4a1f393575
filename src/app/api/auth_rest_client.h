#pragma once

#include "app/models/auth_data.h"
#include "support/libs/rest/rest_client_base.h"

// The platform's authentication service (OpenID Connect password grant).
class AuthRestClient final : public RestClientBase
{
public:
    static constexpr QLatin1StringView kClientId{"nftgbpmi-njv"};

    // Base URL from the settings (authBaseUrl).
    AuthRestClient();
    explicit AuthRestClient(QString baseUrl);

    // POST /realms/{realm}/protocol/openid-connect/token. Throws
    // HttpClientError for a failed call, JsonParseError for an answer that is
    // not token data, std::invalid_argument for an unusable realm.
    QCoro::Task<AuthData> getToken(QString password, QString realm, QString username);

    static std::shared_ptr<HttpClient> buildClient();
};
