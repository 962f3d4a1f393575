#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonDocument>
#include <QJsonObject>

namespace JsonWrite {

// The text a record is stored as. A text or key that starts with U+FEFF is
// written with that character escaped: Qt's decoder takes it, written raw at
// the start of a text, for a byte-order mark and drops it, so the next start
// would restore the record without it (a password beginning with one would
// then no longer log in).
inline QByteArray record(const QJsonObject &json)
{
    QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
    // In the compact form a raw quote only ever delimits a text, and one that
    // closes a text is never followed by a character of it: a quote followed by
    // the mark opens a text that starts with it.
    constexpr QByteArrayView kOpeningMark("\"\xEF\xBB\xBF");
    if (text.contains(kOpeningMark))
        text.replace(kOpeningMark, QByteArrayView("\"\\ufeff"));
    return text;
}

} // namespace JsonWrite
