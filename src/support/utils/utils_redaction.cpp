/*
 * Masks secrets and guest names, and cuts phone and card numbers to their last digits, in JSON
 * values and in free text. json() walks the tree and decides by key name, handing the strings
 * under other keys to text(). text() first replaces the values registered with addSecret(),
 * wherever they stand, and then applies patterns built on the same key lists. The registered
 * values are shared by all callers behind one mutex, and a value is only found by key until it has
 * been registered.
 */
#include "support/utils/utils_redaction.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Hands out a bare reference, so the caller must hold secretsMutex() for as long as it uses the
// list.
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

// These keys keep their last digits instead of being masked whole. The "partial" pattern in text()
// names the same six, so a key added here belongs there too.
bool isPartialKey(const QString &key)
{
    const QString k = key.toLower();
    return k == u"phonenumber"_s || k == u"phone"_s || k == u"phone_number"_s || k == u"cardnumber"_s
        || k == u"card_number"_s || k == u"card"_s;
}

// The guest's name: "name" inside the guest's record ("client"), and a
// surname anywhere (nothing else has one).
bool isGuestRecordKey(const QString &key)
{
    return key.compare(u"client"_s, Qt::CaseInsensitive) == 0;
}
bool isGuestNameKey(const QString &key, bool inGuestRecord)
{
    const QString k = key.toLower();
    return k == u"surname"_s || (inGuestRecord && (k == u"name"_s || k == u"firstname"_s || k == u"lastname"_s));
}

// A phone or card number as whatever JSON the terminal sent: a text, a
// number, a list of them; anything else goes whole.
QJsonValue partialJson(const QJsonValue &value)
{
    if (value.isString())
        return UtilsRedaction::lastFour(value.toString());
    // Written without an exponent: the default format would turn 1234567 into 1.23457e+06, whose
    // last digits mean nothing, while this gives "…4567".
    if (value.isDouble())
        return UtilsRedaction::lastFour(QString::number(value.toDouble(), 'f', 0));
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : value.toArray())
            out.append(partialJson(v));
        return out;
    }
    if (value.isNull() || value.isBool() || value.isUndefined())
        return value;
    // Only an object gets here.
    return QString(UtilsRedaction::kMask);
}

// inGuestRecord stays true for everything below a "client" key, at any depth, including the items
// of a list. {"client":{"name":"Ann","card":"12345678"}} gets a masked name and "…5678", while a
// "name" outside the record is treated as ordinary text.
QJsonValue redactJson(const QJsonValue &input, bool inGuestRecord)
{
    if (input.isObject()) {
        QJsonObject out;
        const QJsonObject obj = input.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            // The first rule that fits wins, and a secret key hides its whole value, whatever its
            // type. For guest names, null and empty texts stay as they are, since they show only
            // that no name was given; toString(u"x"_s) turns a value that is not a text into a
            // non-empty one, so it is masked too.
            if (UtilsRedaction::isSecretKey(it.key()))
                out.insert(it.key(), QString(UtilsRedaction::kMask));
            else if (isPartialKey(it.key()))
                out.insert(it.key(), partialJson(it.value()));
            else if (isGuestNameKey(it.key(), inGuestRecord))
                out.insert(it.key(), it.value().isNull() || it.value().toString(u"x"_s).isEmpty()
                                         ? it.value()
                                         : QJsonValue(QString(UtilsRedaction::kMask)));
            else
                out.insert(it.key(), redactJson(it.value(), inGuestRecord || isGuestRecordKey(it.key())));
        }
        return out;
    }
    if (input.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : input.toArray())
            out.append(redactJson(v, inGuestRecord));
        return out;
    }
    // A text may itself hold JSON, a header or a query string, so it goes through the text
    // patterns.
    if (input.isString())
        return UtilsRedaction::text(input.toString());
    return input;
}

// Joins the key names into one regular expression alternative, "a|b|c". The names are escaped so
// that the dots in the storage keys match only dots. The intercom entry is a pattern itself and
// goes in unescaped; it corresponds to the prefix and suffix test in isSecretKey().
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
    // Entries must be lower case, because isSecretKey() lowers the key before looking it up here.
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
    // Looks up the key as given, not the lowered k: the storage keys contain capitals and must
    // match exactly.
    return credentialStorageKeys().contains(key);
}

// Counts digits only and drops separators: "12-34 56 78" becomes "…5678". A text without digits is
// masked whole, and an empty one stays empty.
QString UtilsRedaction::lastFour(const QString &value)
{
    QString digits;
    for (QChar c : value)
        if (c.isDigit())
            digits.append(c);
    if (digits.isEmpty())
        return value.isEmpty() ? value : QString(kMask);
    return u"…"_s + digits.right(4);
}

void UtilsRedaction::addSecret(const QString &value)
{
    // A value of seven characters is ignored, one of eight is kept.
    if (value.size() < kMinSecretLength)
        return;
    std::lock_guard lock(secretsMutex());
    if (!knownSecrets().contains(value))
        knownSecrets().append(value);
}

void UtilsRedaction::clearSecrets()
{
    // From here on text() finds the former values only where a key name or pattern gives them
    // away.
    std::lock_guard lock(secretsMutex());
    knownSecrets().clear();
}

QJsonValue UtilsRedaction::json(const QJsonValue &input)
{
    return redactJson(input, false);
}

QString UtilsRedaction::text(const QString &input)
{
    QString out = input;
    {
        // The lock covers only this pass; the patterns below work on the local copy. This runs
        // before the pre-check, so a registered value is replaced even in a line with no trigger
        // word.
        std::lock_guard lock(secretsMutex());
        for (const QString &s : knownSecrets())
            if (out.contains(s))
                out.replace(s, kMask);
    }

    // Cheap pre-check: most log lines carry none of these words.
    static const QStringList triggers = {u"pass"_s,  u"token"_s, u"auth"_s,   u"pin"_s,        u"key"_s,
                                         u"secret"_s, u"phone"_s, u"card"_s,   u"bearer"_s,     u"keystorage"_s,
                                         u"client"_s, u"surname"_s};
    // Every pattern below needs at least one of the trigger words in the text. A new key that
    // contains none of them would be passed over here, so it needs a trigger of its own.
    bool any = false;
    for (const QString &t : triggers)
        if (out.contains(t, Qt::CaseInsensitive)) {
            any = true;
            break;
        }
    if (!any)
        return out;

    // The patterns are static and take this list in on the first call only.
    const QString keys = keyAlternation();
    // "key": "value"  /  "key": 123  /  \"key\":\"value\" (JSON inside a JSON string)
    static const QRegularExpression jsonString(
        uR"((\\?"(?:%1)\\?"\s*:\s*)(\\?")((?:[^"\\]|\\(?!")|\\\\)*)(\\?"))"_s.arg(keys),
        QRegularExpression::CaseInsensitiveOption);
    // The quotes are captured and put back as they were, plain or escaped: "api_key":"abc" becomes
    // "api_key":"***".
    out.replace(jsonString, u"\\1\\2***\\4"_s);
    static const QRegularExpression jsonBare(uR"((\\?"(?:%1)\\?"\s*:\s*)(-?[0-9][0-9.eE+-]*|true|false))"_s.arg(keys),
                                             QRegularExpression::CaseInsensitiveOption);
    // A bare number or boolean has no quotes of its own, so they are added: "settings_pin":1234
    // becomes "settings_pin":"***".
    out.replace(jsonBare, u"\\1\"***\""_s);
    // form bodies and query strings: password=...&
    static const QRegularExpression form(uR"((\b(?:%1)=)([^&\s"']*))"_s.arg(keys),
                                         QRegularExpression::CaseInsensitiveOption);
    // The value ends at the next &, space or quote: password=abc&x=1 becomes password=***&x=1.
    out.replace(form, u"\\1***"_s);
    // header lines and map dumps: Authorization: Bearer abc / {Authorization: ...}
    static const QRegularExpression header(
        uR"(((?:authorization|x-figma-token|api-key)\s*[:=]\s*)([^,}\]\n"]+))"_s,
        QRegularExpression::CaseInsensitiveOption);
    out.replace(header, u"\\1***"_s);
    // Catches a token that follows its scheme word without a header name: "Bearer abc" becomes
    // "Bearer ***".
    static const QRegularExpression bearer(uR"((\b(?:bearer|api-key)\s+)[A-Za-z0-9._~+/=-]+)"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    out.replace(bearer, u"\\1***"_s);
    // The guest's name: a surname anywhere, a name inside the guest's
    // record, as JSON ("client":{"name":"…"}, also escaped inside a JSON
    // text) or as a printed map (client: {name: …, surname: …}).
    // Quoted values keep their quotes, bare ones end at the next separator.
    static const QRegularExpression surnameQuoted(
        uR"((\\?"?\bsurname\\?"?\s*[:=]\s*)(\\?")((?:[^"\\]|\\(?!")|\\\\)*)(\\?"))"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression surnameBare(uR"((\bsurname\s*[:=]\s*)(?!\\?")([^,;})\]\n"]+))"_s,
                                                QRegularExpression::CaseInsensitiveOption);
    out.replace(surnameQuoted, u"\\1\\2***\\4"_s);
    // A printed "surname: Smith, other: 1" becomes "surname: ***, other: 1".
    out.replace(surnameBare, u"\\1***"_s);
    static const QRegularExpression guestRecord(uR"((\bclient\\?"?\s*[:=]?\s*[{(])([^{}()]*))"_s,
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression nameQuoted(
        uR"((\\?"?\b(?:name|firstName|lastName)\\?"?\s*[:=]\s*)(\\?")((?:[^"\\]|\\(?!")|\\\\)*)(\\?"))"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression nameBare(uR"((\b(?:name|firstName|lastName)\s*[:=]\s*)(?!\\?")([^,;})\]\n"]+))"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    if (out.contains(u"client"_s, Qt::CaseInsensitive)) {
        // Only the inside of each record (group 2) is rewritten; the text between records is
        // copied. The result is built apart because the match positions refer to out, which must
        // not change during the loop.
        QString result;
        qsizetype last = 0;
        auto records = guestRecord.globalMatch(out);
        while (records.hasNext()) {
            const auto m = records.next();
            result += QStringView(out).mid(last, m.capturedStart(2) - last);
            result += m.captured(2).replace(nameQuoted, u"\\1\\2***\\4"_s).replace(nameBare, u"\\1***"_s);
            last = m.capturedEnd(2);
        }
        // Zero means that no record matched, and out stays as it is.
        if (last > 0) {
            result += QStringView(out).mid(last);
            out = result;
        }
    }
    // Phone and card numbers keep their last four digits, whatever form
    // they come in: a JSON text or number (escaped or not), a printed map's
    // bare value, a list of them.
    static const QRegularExpression partial(
        uR"(((?:\\?")?\b(?:phoneNumber|phone_number|phone|cardNumber|card_number|card)(?:\\?")?\s*[:=]\s*)(\\?"((?:[^"\\]|\\(?!"))*)\\?"|\[[^\]]*\]|[+(]?[0-9][0-9 ()+.\-]*))"_s,
        QRegularExpression::CaseInsensitiveOption);
    // Rebuilt in the same way as the guest records. Group 1 is the key with its separator, group 2
    // the whole value and group 3 the text inside quotes.
    QString result;
    qsizetype last = 0;
    auto it = partial.globalMatch(out);
    while (it.hasNext()) {
        const auto m = it.next();
        result += QStringView(out).mid(last, m.capturedStart(2) - last);
        const QString value = m.captured(2);
        if (value.startsWith(u'[')) {
            // Each run of digits is shortened by itself, as a comma ends it: [1234567, 7654321]
            // becomes […4567, …4321].
            static const QRegularExpression digits(uR"([0-9][0-9 ()+.\-]*[0-9])"_s);
            QString list = value;
            QString masked;
            qsizetype from = 0;
            auto d = digits.globalMatch(list);
            while (d.hasNext()) {
                const auto dm = d.next();
                masked += QStringView(list).mid(from, dm.capturedStart() - from);
                masked += lastFour(dm.captured());
                from = dm.capturedEnd();
            }
            masked += QStringView(list).mid(from);
            result += masked;
        } else if (value.startsWith(u'"') || value.startsWith(u'\\')) {
            // Restores the kind of quote the value had, so JSON escaped inside another text stays
            // escaped.
            const QString quote = value.startsWith(u'\\') ? u"\\\""_s : u"\""_s;
            result += quote + lastFour(m.captured(3)) + quote;
        } else {
            const QString trimmed = value.trimmed();
            // The pattern also takes the spaces after a bare number; they are added back so that
            // the next word does not stick to it: "phone: 1234567 ok" becomes "phone: …4567 ok".
            result += lastFour(trimmed) + value.mid(value.indexOf(trimmed) + trimmed.size());
        }
        last = m.capturedEnd(2);
    }
    if (last > 0) {
        result += QStringView(out).mid(last);
        out = result;
    }
    return out;
}
