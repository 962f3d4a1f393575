#pragma once

#include "app/api/api_unknown_error.h"
#include "app/models/auth_data.h"
#include "support/libs/rest/response_details.h"

#include <QCoro/QCoroTask>

#include <QLatin1StringView>
#include <QString>

#include <optional>

// Holds the platform token data, saves it and restores it at start-up. The
// data is a credential: it reaches neither log lines nor crash reports.
class ServiceAuth final
{
    Q_DISABLE_COPY_MOVE(ServiceAuth)
public:
    static constexpr QLatin1StringView keyStorageAuthData{"ServiceAuth.keyStorageAuthData"};

    ServiceAuth() = default;

    // Restores the saved token data. Saved text that does not read as token
    // data counts as none (logged, reported and removed).
    void init();

    // Keeps the data and saves it; none forgets it and removes the saved copy.
    void setAuthData(const std::optional<AuthData> &data);
    void clear();
    // Forgets the token data and the pairing.
    void clearApp();

    const std::optional<AuthData> &getAuthData() const { return m_data; }
    // The access token, none when there is no data.
    std::optional<QString> accessToken() const;
    // True when the data has an access token, or else a refresh token.
    bool isContainsToken() const;

    // Asks the authentication service for a new token with the service
    // account's password grant and keeps it. A failure leaves the held data as
    // it was and shows nothing by itself; `withProgress` shows a cancellable
    // busy overlay (a cancelled request comes back as "Was Skip").
    QCoro::Task<ResponseDetails<AuthData>> getNewToken(bool withProgress);
    // The error of a failed token request as one text: the API error, else
    // the network error, else the unhandled error, else
    // ApiUnknownError("Failed auth.getToken").
    static QString errorText(const ResponseDetails<AuthData> &details)
    {
        return responseErrorText(details, ApiUnknownError{QStringLiteral("Failed auth.getToken")});
    }

private:
    void _registerSecrets() const;

    std::optional<AuthData> m_data;
};
