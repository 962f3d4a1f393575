#pragma once

#include "support/libs/rest/http_response.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

// An HTTP error answer, mapped: what to show and the machine-readable key.
class RequestException final : public std::exception
{
public:
    RequestException(HttpResponse response, QString displayText, std::optional<QString> key);

    const HttpResponse &response() const { return m_response; }
    const QString &displayText() const { return m_displayText; }
    const std::optional<QString> &key() const { return m_key; }
    int statusCode() const { return m_response.statusCode; }

    // "RequestException displayText[...] key[...]"
    QString toString() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    HttpResponse m_response;
    QString m_displayText;
    std::optional<QString> m_key;
    std::string m_what;
};

// Turns an HTTP error answer into a RequestException. May throw when the
// answer's body has a shape the mapper cannot accept.
class RequestExceptionMapperBase
{
public:
    virtual ~RequestExceptionMapperBase() = default;
    virtual RequestException instanceException(const HttpResponse &response) const = 0;
};
