/*
 * Builds the error value of a failed call and its readable texts. The stack trace is taken in the
 * constructor, so it shows where the error was created, not where it was caught.
 */
#include "support/libs/rest/http_client_error.h"

#include "support/utils/utils_stack_trace.h"

using namespace Qt::StringLiterals;

HttpClientError::HttpClientError(Type type, QString message, HttpRequestOptions request,
                                 std::optional<HttpResponse> response, QString innerError)
    : m_type(type), m_message(std::move(message)), m_request(std::move(request)), m_response(std::move(response)),
      m_innerError(std::move(innerError)), m_stackTrace(currentStackTrace(2))
{
    // Cached because what() returns a bare pointer into this string. It runs after the members are
    // set, as text() reads the type and message.
    m_what = text().toStdString();
}

QString HttpClientError::typeText(Type type)
{
    switch (type) {
    case Type::connectionTimeout:
        return u"connectionTimeout"_s;
    case Type::sendTimeout:
        return u"sendTimeout"_s;
    case Type::receiveTimeout:
        return u"receiveTimeout"_s;
    case Type::badCertificate:
        return u"badCertificate"_s;
    case Type::badResponse:
        return u"badResponse"_s;
    case Type::cancel:
        return u"cancel"_s;
    case Type::connectionError:
        return u"connectionError"_s;
    case Type::insecureAddress:
        return u"insecureAddress"_s;
    case Type::tooLarge:
        return u"tooLarge"_s;
    case Type::unknown:
        // Leaves the switch for the final return, which also covers a value outside the enum.
        break;
    }
    return u"unknown"_s;
}

QString HttpClientError::text() const
{
    return typeName() + u" ["_s + typeText(m_type) + u"]: "_s + m_message;
}
