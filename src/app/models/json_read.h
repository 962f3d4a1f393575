#pragma once

#include "app/models/json_parse_error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>

// Checked readers for the records' fromJson. Required keys throw when absent,
// null or of another type; optional ones give none for absent or null and
// still throw for another type. The platform's records (tokens, pairing,
// connection, tasks) carry credentials, so the errors name the key path and
// the expected type but never quote the value found there.
namespace JsonRead {

// The same error one level further out: a nested reader reports its own key,
// each enclosing reader puts its key in front.
inline JsonParseError under(const QString &parent, const JsonParseError &e)
{
    if (e.path().isEmpty())
        return JsonParseError(parent, e.reason());
    const QString sep = e.path().startsWith(QLatin1Char('[')) ? QString() : QStringLiteral(".");
    return JsonParseError(parent + sep + e.path(), e.reason());
}

inline QString requiredString(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        throw JsonParseError(key, QStringLiteral("expected a text"));
    return v.toString();
}

inline std::optional<QString> optionalString(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw JsonParseError(key, QStringLiteral("expected a text"));
    return v.toString();
}

// Integers come as JSON numbers; a fraction is cut off. A number that does not
// fit an int is rejected rather than wrapped.
inline std::optional<int> optionalInt(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble())
        throw JsonParseError(key, QStringLiteral("expected an integer"));
    const double d = std::trunc(v.toDouble());
    if (!std::isfinite(d) || d < static_cast<double>(std::numeric_limits<int>::min()) ||
        d > static_cast<double>(std::numeric_limits<int>::max()))
        throw JsonParseError(key, QStringLiteral("expected an integer"));
    return static_cast<int>(d);
}

inline int requiredInt(const QJsonObject &o, const QString &key)
{
    if (!o.contains(key) || o.value(key).isNull())
        throw JsonParseError(key, QStringLiteral("expected an integer"));
    return *optionalInt(o, key);
}

inline QJsonObject requiredObject(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isObject())
        throw JsonParseError(key, QStringLiteral("expected an object"));
    return v.toObject();
}

inline QJsonArray requiredArray(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        throw JsonParseError(key, QStringLiteral("expected a list"));
    return v.toArray();
}

// A nested record under a required key: T::fromJson(object), with the key put
// in front of any path the nested reader reports.
template <typename T> T required(const QJsonObject &o, const QString &key)
{
    const QJsonObject child = requiredObject(o, key);
    try {
        return T::fromJson(child);
    } catch (const JsonParseError &e) {
        throw under(key, e);
    }
}

template <typename T> std::optional<T> optional(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isObject())
        throw JsonParseError(key, QStringLiteral("expected an object"));
    try {
        return T::fromJson(v.toObject());
    } catch (const JsonParseError &e) {
        throw under(key, e);
    }
}

// Decodes stored or received text. The message keeps the decoder's reason and
// offset, which never quote the text itself.
// An escaped surrogate without its partner ("\ud800") becomes U+FFFD: kept
// as it is, it could not be saved and read back as the same text.
inline QByteArray withoutLoneSurrogates(const QByteArray &text)
{
    const auto unitAt = [&text](qsizetype i) -> int {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
            return -1;
        bool ok = false;
        const int unit = text.mid(i + 2, 4).toInt(&ok, 16);
        return ok ? unit : -1;
    };
    QByteArray out;
    qsizetype copied = 0;
    for (qsizetype i = text.indexOf('\\'); i >= 0 && i < text.size(); i = text.indexOf('\\', i)) {
        const int unit = unitAt(i);
        if (unit < 0) {
            i += 2; // another escape, or an escaped backslash
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = unitAt(i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 12;
                continue;
            }
        } else if (unit < 0xDC00 || unit > 0xDFFF) {
            i += 6;
            continue;
        }
        out.append(text.constData() + copied, i - copied);
        out += "\\ufffd";
        i += 6;
        copied = i;
    }
    if (copied == 0)
        return text;
    out.append(text.constData() + copied, text.size() - copied);
    return out;
}

// A U+FEFF written raw at the start of a text is read as an escaped one. Qt's
// decoder hides it from the text it hands out but keeps it in the value, and
// Qt's encoder writes it raw: without this a text sent starting with one came
// back from the store without it (a password would no longer log in), and a
// value compared unequal to itself read again.
inline QByteArray withEscapedLeadingMarks(QByteArray text)
{
    // A raw quote before the mark opens a text or, escaped, sits inside one;
    // one that closes a text cannot be followed by it in valid JSON.
    constexpr QByteArrayView kQuotedMark("\"\xEF\xBB\xBF");
    if (text.contains(kQuotedMark))
        text.replace(kQuotedMark, QByteArrayView("\"\\ufeff"));
    return text;
}

inline QJsonValue decode(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(withEscapedLeadingMarks(withoutLoneSurrogates(text)), &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonParseError(
            QString(), QStringLiteral("malformed JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    if (doc.isArray())
        return doc.array();
    return doc.object();
}

// The top of a record: the value must be an object.
inline QJsonObject rootObject(const QJsonValue &v)
{
    if (!v.isObject())
        throw JsonParseError(QString(), QStringLiteral("expected an object"));
    return v.toObject();
}

} // namespace JsonRead
