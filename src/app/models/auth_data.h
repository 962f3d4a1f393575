#pragma once

#include <QJsonObject>
#include <QString>

// The token endpoint's answer. Every key is required: an answer without one of
// them cannot be used. Holds credentials: never log it or its JSON.
struct AuthData {
    QString accessToken;      // "access_token"
    int expiresIn = 0;        // "expires_in", seconds
    int refreshExpiresIn = 0; // "refresh_expires_in", seconds
    QString refreshToken;     // "refresh_token"
    QString tokenType;        // "token_type"
    int notBeforePolicy = 0;  // "not-before-policy"
    QString sessionState;     // "session_state"
    QString scope;            // "scope"

    // Throws JsonParseError naming the offending key.
    static AuthData fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool operator==(const AuthData &) const = default;
};
