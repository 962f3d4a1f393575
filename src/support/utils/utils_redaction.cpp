/*
 * Masks credentials and shortens phone and card numbers in free text and in JSON trees. A tree is
 * walked recursively: the field name decides first, and strings under other names go through the
 * text pass. That pass replaces registered secret values, then applies a series of patterns,
 * several of them built from the same key lists. The registered values are process-wide and
 * guarded by one mutex, and a value is masked only in text handled after it was registered.
 */
#include "support/utils/utils_redaction.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Hold secretsMutex() for as long as the returned list is in use.
QStringList &knownSecrets()
{
    static QStringList list;
    return list;
}
std::mutex &secretsMutex()
{
    static std::mutex m;
    return m;
}

// Short values (a 4-digit PIN, say) would mask prices and dates; those are
// caught by their key names instead.
constexpr qsizetype kMinSecretLength = 8;

bool isPartialKey(const QString &key)
{
    const QString k = key.toLower();
    return k == u"phonenumber"_s || k == u"phone"_s || k == u"phone_number"_s || k == u"cardnumber"_s
        || k == u"card_number"_s || k == u"card"_s;
}

// The listed names are escaped because the storage keys contain dots, which would otherwise match
// any character. The intercom entry is itself a pattern and must stay unescaped.
QString keyAlternation()
{
    QStringList escaped;
    for (const QString &k : UtilsRedaction::secretKeys())
        escaped << QRegularExpression::escape(k);
    // intercom_*_api_key in any form
    escaped << u"intercom_[a-z0-9_]*_api_key"_s;
    for (const QString &k : UtilsRedaction::credentialStorageKeys())
        escaped << QRegularExpression::escape(k);
    return escaped.join(u'|');
}

} // namespace

const QStringList &UtilsRedaction::secretKeys()
{
    // Entries must be lower case: isSecretKey lowers the incoming name before looking it up here.
    static const QStringList keys = {
        u"password"_s,          u"access_token"_s,  u"refresh_token"_s,    u"id_token"_s,
        u"settings_pin"_s,      u"authorization"_s, u"x-figma-token"_s,    u"click_house_password"_s,
        u"app_metrica_key"_s,   u"api_key"_s,       u"yandex_web_api_key"_s, u"client_secret"_s,
        u"intercom_ios_api_key"_s, u"intercom_android_api_key"_s, u"secret"_s,
    };
    return keys;
}

const QStringList &UtilsRedaction::credentialStorageKeys()
{
    static const QStringList keys = {
        u"ServiceAuth.keyStorageAuthData"_s,
        u"ServiceTerminals.keyStorage"_s,
        u"ServiceOrneloAdapter.keyDebugSecret"_s,
    };
    return keys;
}

bool UtilsRedaction::isCredentialStorageKey(const QString &key)
{
    return credentialStorageKeys().contains(key);
}

bool UtilsRedaction::isSecretKey(const QString &key)
{
    const QString k = key.toLower();
    if (secretKeys().contains(k))
        return true;
    if (k.startsWith(u"intercom_"_s) && k.endsWith(u"_api_key"_s))
        return true;
    // Storage keys are compared with their case intact, because their entries contain capitals
    // that the lowered name could never equal.
    return credentialStorageKeys().contains(key);
}

QString UtilsRedaction::lastFour(const QString &value)
{
    QString digits;
    for (QChar c : value)
        if (c.isDigit())
            digits.append(c);
    // Text without a single digit, such as "n/a", is masked whole; an empty value stays empty.
    if (digits.isEmpty())
        return value.isEmpty() ? value : QString(kMask);
    return u"…"_s + digits.right(4);
}

void UtilsRedaction::addSecret(const QString &value)
{
    // A value of seven characters is ignored, one of eight is registered.
    if (value.size() < kMinSecretLength)
        return;
    std::lock_guard lock(secretsMutex());
    if (!knownSecrets().contains(value))
        knownSecrets().append(value);
}

void UtilsRedaction::clearSecrets()
{
    std::lock_guard lock(secretsMutex());
    knownSecrets().clear();
}

QJsonValue UtilsRedaction::json(const QJsonValue &input)
{
    if (input.isObject()) {
        QJsonObject out;
        const QJsonObject obj = input.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            // The secret test comes first and replaces the whole value, so an object or array
            // under a secret name is not descended into.
            if (isSecretKey(it.key()))
                out.insert(it.key(), QString(kMask));
            else if (isPartialKey(it.key()) && it.value().isString())
                out.insert(it.key(), lastFour(it.value().toString()));
            else
                out.insert(it.key(), json(it.value()));
        }
        return out;
    }
    if (input.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : input.toArray())
            out.append(json(v));
        return out;
    }
    // A string may itself hold JSON or a registered secret, so it gets the full text pass.
    if (input.isString())
        return text(input.toString());
    return input;
}

QString UtilsRedaction::text(const QString &input)
{
    QString out = input;
    {
        std::lock_guard lock(secretsMutex());
        for (const QString &s : knownSecrets())
            if (out.contains(s))
                out.replace(s, kMask);
    }

    // Cheap pre-check: most log lines carry none of these words.
    static const QStringList triggers = {u"pass"_s, u"token"_s, u"auth"_s,   u"pin"_s,  u"key"_s,
                                         u"secret"_s, u"phone"_s, u"card"_s, u"bearer"_s, u"keystorage"_s};
    bool any = false;
    for (const QString &t : triggers)
        if (out.contains(t, Qt::CaseInsensitive)) {
            any = true;
            break;
        }
    // Every name in the key lists contains one of the triggers. A new name that contains none
    // could return here before its pattern is tried.
    if (!any)
        return out;

    const QString keys = keyAlternation();
    // "key": "value"  /  "key": 123  /  \"key\":\"value\" (JSON inside a JSON string)
    static const QRegularExpression jsonString(
        uR"((\\?"(?:%1)\\?"\s*:\s*)(\\?")((?:[^"\\]|\\(?!")|\\\\)*)(\\?"))"_s.arg(keys),
        QRegularExpression::CaseInsensitiveOption);
    // Only the value changes: "password": "abc" becomes "password": "***", with the quotes put
    // back as they were found, escaped or not.
    out.replace(jsonString, u"\\1\\2***\\4"_s);
    static const QRegularExpression jsonBare(uR"((\\?"(?:%1)\\?"\s*:\s*)(-?[0-9][0-9.eE+-]*|true|false))"_s.arg(keys),
                                             QRegularExpression::CaseInsensitiveOption);
    // The mask brings its own quotes, so that "settings_pin": 1234 becomes "settings_pin": "***"
    // and still reads as JSON.
    out.replace(jsonBare, u"\\1\"***\""_s);
    // form bodies and query strings: password=...&
    static const QRegularExpression form(uR"((\b(?:%1)=)([^&\s"']*))"_s.arg(keys),
                                         QRegularExpression::CaseInsensitiveOption);
    out.replace(form, u"\\1***"_s);
    // header lines and map dumps: Authorization: Bearer abc / {Authorization: ...}
    static const QRegularExpression header(
        uR"(((?:authorization|x-figma-token|api-key)\s*[:=]\s*)([^,}\]\n"]+))"_s,
        QRegularExpression::CaseInsensitiveOption);
    // The value may contain spaces. For authorization=Bearer abc the form step leaves
    // authorization=*** abc, and this one removes the rest.
    out.replace(header, u"\\1***"_s);
    static const QRegularExpression bearer(uR"((\b(?:bearer|api-key)\s+)[A-Za-z0-9._~+/=-]+)"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    out.replace(bearer, u"\\1***"_s);
    // phone and card numbers keep their last four digits
    static const QRegularExpression partial(
        uR"((\\?"(?:phoneNumber|phone|phone_number|cardNumber|card_number)\\?"\s*:\s*\\?")([^"\\]*)(\\?"))"_s,
        QRegularExpression::CaseInsensitiveOption);
    QString result;
    qsizetype last = 0;
    // The replacement has to be computed for each match, so the text is rebuilt by hand: copy up
    // to the value, add its short form, go on after it. For "phone": "+7 916 123-45-67" only the
    // value changes, to …4567.
    auto it = partial.globalMatch(out);
    while (it.hasNext()) {
        const auto m = it.next();
        result += QStringView(out).mid(last, m.capturedStart(2) - last);
        result += lastFour(m.captured(2));
        last = m.capturedEnd(2);
    }
    // A match ends past its opening quote, so last is still 0 only when nothing matched.
    if (last > 0) {
        result += QStringView(out).mid(last);
        out = result;
    }
    return out;
}
