#pragma once

#include "support/libs/rest/http_request_options.h"
#include "support/libs/rest/http_response.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

// A failed HTTP call: either no answer at all (time-out, refused connection,
// refused address) or an answer whose status is not 2xx (then `response` is
// set). Thrown by the REST clients, turned into a value by the request
// framework.
class HttpClientError final : public std::exception
{
public:
    enum class Type {
        connectionTimeout,
        sendTimeout,
        receiveTimeout,
        badCertificate,
        badResponse,
        cancel,
        connectionError,
        insecureAddress,
        tooLarge, // the answer outgrew the client's size cap; what came is dropped
        unknown,
    };

    HttpClientError(Type type, QString message, HttpRequestOptions request,
                    std::optional<HttpResponse> response = std::nullopt, QString innerError = {});

    Type type() const { return m_type; }
    const QString &message() const { return m_message; }
    const HttpRequestOptions &request() const { return m_request; }
    HttpRequestOptions &request() { return m_request; }
    const std::optional<HttpResponse> &response() const { return m_response; }
    const QString &innerError() const { return m_innerError; }
    // Where the error was raised, for the crash report of a failed request.
    const QString &stackTrace() const { return m_stackTrace; }

    // Set on a 401 whose token refresh got no answer from the authentication
    // service (time-out, no network) or only a server failure (5xx): the
    // token may still be good, so the display must not be unpaired because of it.
    bool isRefreshUnreachable() const { return m_refreshUnreachable; }
    void setRefreshUnreachable(bool on) { m_refreshUnreachable = on; }

    static QString typeName() { return QStringLiteral("HttpClientError"); }
    static QString typeText(Type type);
    // "HttpClientError [receiveTimeout]: ..."
    QString text() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Type m_type;
    QString m_message;
    HttpRequestOptions m_request;
    std::optional<HttpResponse> m_response;
    QString m_innerError;
    QString m_stackTrace;
    bool m_refreshUnreachable = false;
    std::string m_what;
};
