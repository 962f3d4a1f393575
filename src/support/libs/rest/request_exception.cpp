/*
 * Builds the exception's text once, at construction, from the mapped fields.
 */
#include "support/libs/rest/request_exception.h"

using namespace Qt::StringLiterals;

RequestException::RequestException(HttpResponse response, QString displayText, std::optional<QString> key)
    : m_response(std::move(response)), m_displayText(std::move(displayText)), m_key(std::move(key))
{
    // what() hands out a pointer into this string, so it must be stored; toString() needs the
    // members initialised above.
    m_what = toString().toStdString();
}

QString RequestException::toString() const
{
    return u"RequestException displayText["_s + m_displayText + u"] key["_s + m_key.value_or(u"null"_s) + u']';
}
