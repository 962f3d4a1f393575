/*
 * Chooses a redaction route by what the body looks like: parsed JSON, a form, or plain text.
 */
#include "support/libs/rest/http_log_text.h"

#include "support/utils/utils_redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

using namespace Qt::StringLiterals;

QString HttpLogText::body(const std::optional<QByteArray> &body)
{
    if (!body)
        return u"null"_s;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*body, &error);
    // Broken JSON, and any document that is neither an object nor an array, falls through to the
    // text routes below.
    if (error.error == QJsonParseError::NoError && (doc.isObject() || doc.isArray())) {
        const QJsonValue redacted = UtilsRedaction::json(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
        const QJsonDocument out = redacted.isObject() ? QJsonDocument(redacted.toObject()) : QJsonDocument(redacted.toArray());
        return QString::fromUtf8(out.toJson(QJsonDocument::Compact));
    }
    const QString text = QString::fromUtf8(*body);
    // A guess from the text alone: "a=1&b=2" counts as a form, while "code = 5" has spaces and
    // goes to the free-text redaction.
    if (text.contains(u'=') && !text.contains(u' ') && !text.contains(u'\n'))
        return redactedForm(text);
    return UtilsRedaction::text(text);
}

QString HttpLogText::redactedForm(const QString &form)
{
    QStringList fields = form.split(u'&');
    for (QString &field : fields) {
        // A field without "=" is all name, so a bare "password" still comes out with "=" and the
        // mask appended.
        const qsizetype eq = field.indexOf(u'=');
        const QString name = eq < 0 ? field : field.left(eq);
        if (UtilsRedaction::isSecretKey(name) || name.compare(u"password"_s, Qt::CaseInsensitive) == 0)
            field = name + u'=' + UtilsRedaction::kMask;
    }
    return fields.join(u'&');
}
