/*
 * Converts between a JSON object and an AuthData value; both directions spell out the same eight
 * keys, so a key renamed in one must be renamed in the other.
 */
#include "app/models/auth_data.h"

#include "app/models/json_read.h"

using namespace Qt::StringLiterals;

AuthData AuthData::fromJson(const QJsonObject &json)
{
    AuthData d;
    d.accessToken = JsonRead::requiredString(json, u"access_token"_s);
    // Stored as read, with no receipt time recorded, so a 300 here is written back by toJson as
    // 300.
    d.expiresIn = JsonRead::requiredInt(json, u"expires_in"_s);
    d.refreshExpiresIn = JsonRead::requiredInt(json, u"refresh_expires_in"_s);
    d.refreshToken = JsonRead::requiredString(json, u"refresh_token"_s);
    d.tokenType = JsonRead::requiredString(json, u"token_type"_s);
    // Hyphenated, unlike the other keys; lookup needs this exact spelling.
    d.notBeforePolicy = JsonRead::requiredInt(json, u"not-before-policy"_s);
    d.sessionState = JsonRead::requiredString(json, u"session_state"_s);
    d.scope = JsonRead::requiredString(json, u"scope"_s);
    return d;
}

QJsonObject AuthData::toJson() const
{
    // Writes all eight keys even when a field is empty or zero.
    return QJsonObject{
        {u"access_token"_s, accessToken},
        {u"expires_in"_s, expiresIn},
        {u"refresh_expires_in"_s, refreshExpiresIn},
        {u"refresh_token"_s, refreshToken},
        {u"token_type"_s, tokenType},
        {u"not-before-policy"_s, notBeforePolicy},
        {u"session_state"_s, sessionState},
        {u"scope"_s, scope},
    };
}
