#pragma once

#include "support/libs/rest/http_client.h"

#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

// A REST service: its base URL and its configured HTTP client. Paths are
// built from fixed parts and single segments that the caller encodes with
// segment(); outside input never adds or climbs a path level.
class RestClientBase
{
public:
    RestClientBase(QString baseUrl, std::shared_ptr<HttpClient> client);
    virtual ~RestClientBase() = default;

    const QString &baseUrl() const { return m_baseUrl; }
    HttpClient &client() { return *m_client; }
    std::shared_ptr<HttpClient> clientPtr() const { return m_client; }

    // Percent-encodes one path segment; none for "", "." and "..".
    static std::optional<QString> segment(const QString &value);
    // Base URL + already encoded path ("/api/v1/x").
    QUrl urlFor(const QString &encodedPath) const;

    // A request for `encodedPath`, method and JSON body set.
    HttpRequestOptions options(const QByteArray &method, const QString &encodedPath) const;

    // Runs the call; a failure is thrown as HttpClientError (for the request
    // framework, which turns it into a value).
    QCoro::Task<HttpResponse> send(HttpRequestOptions options);

private:
    QString m_baseUrl;
    std::shared_ptr<HttpClient> m_client;
};
