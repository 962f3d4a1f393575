#pragma once

#include "support/libs/rest/http_client_error.h"
#include "support/libs/rest/request_exception.h"

#include <QString>

#include <optional>

// A failure that is not an HTTP error answer: a network failure or an
// internal one. `http` is set when the HTTP client reported it.
struct RequestError {
    QString type; // runtime type name, e.g. "HttpClientError"
    QString text;
    std::optional<HttpClientError> http;

    static RequestError fromHttp(const HttpClientError &error)
    {
        return RequestError{HttpClientError::typeName(), error.text(), error};
    }
    static RequestError fromText(const QString &text) { return RequestError{QStringLiteral("String"), text, {}}; }
    const QString &toString() const { return text; }
};

// The result of one request. At most one of the three errors is set; isError
// is false only for success.
template <typename T>
struct ResponseDetails {
    std::optional<T> data;
    std::optional<RequestError> networkError;
    std::optional<RequestError> unhandledError;
    std::optional<RequestException> apiError;
    bool isError = false;

    static ResponseDetails success(T value)
    {
        ResponseDetails d;
        d.data = std::move(value);
        return d;
    }
    static ResponseDetails network(RequestError error)
    {
        ResponseDetails d;
        d.networkError = std::move(error);
        d.isError = true;
        return d;
    }
    static ResponseDetails unhandled(RequestError error)
    {
        ResponseDetails d;
        d.unhandledError = std::move(error);
        d.isError = true;
        return d;
    }
    static ResponseDetails api(RequestException error)
    {
        ResponseDetails d;
        d.apiError = std::move(error);
        d.isError = true;
        return d;
    }
    bool isSkipped() const { return unhandledError && unhandledError->text == QStringLiteral("Was Skip"); }
};
