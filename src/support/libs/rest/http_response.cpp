/*
 * Reads the raw header list, in which a name may occur several times, either for one name or as a
 * single log text.
 */
#include "support/libs/rest/http_response.h"

#include <QMap>

using namespace Qt::StringLiterals;

QList<QByteArray> HttpResponse::headerValues(QByteArrayView name) const
{
    QList<QByteArray> out;
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            out << value;
    return out;
}

QString HttpResponse::headersText() const
{
    // Values of a repeated header are written together, in arrival order.
    QList<QByteArray> order;
    // QMap sorts by key, so `order` separately remembers when each name was first seen. "B: 1",
    // "A: 2", "b: 3" gives "b: 1, 3; a: 2".
    QMap<QByteArray, QList<QByteArray>> values;
    for (const auto &[key, value] : headers) {
        const QByteArray lower = key.toLower();
        if (!values.contains(lower))
            order << lower;
        values[lower] << value;
    }
    QStringList parts;
    for (const QByteArray &name : order) {
        // Names were lowercased above, so an exact comparison covers every spelling.
        if (name == "set-cookie" || name == "authorization")
            continue; // session material stays out of the log
        QStringList texts;
        for (const QByteArray &v : values.value(name))
            texts << QString::fromUtf8(v);
        parts << QString::fromLatin1(name) + u": "_s + texts.join(u", "_s);
    }
    return parts.join(u"; "_s);
}
