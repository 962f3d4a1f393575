#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

// The one place that decides what a log line or crash report may carry.
// Credentials are replaced by "***"; a guest's phone and card number keep only
// their last four digits.
class UtilsRedaction final
{
public:
    static constexpr QLatin1StringView kMask{"***"};

    // JSON field names whose values are secrets, at any depth.
    static const QStringList &secretKeys();
    // Storage keys whose values are credentials.
    static const QStringList &credentialStorageKeys();
    static bool isCredentialStorageKey(const QString &key);
    static bool isSecretKey(const QString &key);

    // Redacts free text: JSON fragments, form bodies ("password=..."), header
    // lines, bearer tokens and any registered secret value. Works on text that
    // does not parse as JSON as well.
    static QString text(const QString &input);
    // Redacts a parsed JSON tree.
    static QJsonValue json(const QJsonValue &input);
    // "+7 916 123-45-67" -> "…4567"
    static QString lastFour(const QString &digits);

    // Secret values known at run time (tokens, the broker password, the service
    // account password). Any occurrence of them is masked in every line.
    static void addSecret(const QString &value);
    static void clearSecrets();
};
