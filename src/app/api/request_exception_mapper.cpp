/*
 * Builds a RequestException from an error answer by choosing a text for people and a key for code,
 * independently of each other. A body that is not a JSON object still gives a usable exception,
 * with the general unknown-error text.
 */
#include "app/api/request_exception_mapper.h"

#include "app/app_translates.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> nonBlankText(const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    // Trimming serves the test only; the text is returned with its outer blanks.
    if (value.isString() && !value.toString().trimmed().isEmpty())
        return value.toString();
    return std::nullopt;
}

} // namespace

RequestException RequestExceptionMapper::instanceException(const HttpResponse &response) const
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    const bool isObject = parseError.error == QJsonParseError::NoError && doc.isObject();
    const QJsonObject body = isObject ? doc.object() : QJsonObject();

    QString displayText;
    // A blank "error" does not hide "detail": {"error":" ","detail":"Closed"} shows Closed.
    if (auto error = isObject ? nonBlankText(body, u"error"_s) : std::nullopt)
        displayText = *error;
    else if (auto detail = isObject ? nonBlankText(body, u"detail"_s) : std::nullopt)
        displayText = *detail;
    else
        displayText = AppTranslatesText::toString(AppTranslates::errorUnknown);

    std::optional<QString> key;
    if (response.body.isEmpty()) {
        key = std::nullopt;
    } else if (isObject && body.contains(u"error_code"_s)) {
        // An explicit null passes both tests and leaves the key unset, unlike a missing
        // error_code, which falls to the branch below.
        const QJsonValue code = body.value(u"error_code"_s);
        if (code.isString())
            key = code.toString();
        else if (!code.isNull())
            throw std::runtime_error("error_code of an error answer is neither a text nor null");
    } else {
        // The whole body serves as the key: a plain-text answer Bad Gateway gives the key Bad
        // Gateway.
        key = QString::fromUtf8(response.body);
    }
    return RequestException(response, displayText, key);
}
