/*
 * Joins encoded paths to the base URL, prepares requests and turns the client's result value into
 * a return or a throw.
 */
#include "support/libs/rest/rest_client_base.h"

using namespace Qt::StringLiterals;

RestClientBase::RestClientBase(QString baseUrl, std::shared_ptr<HttpClient> client)
    : m_baseUrl(std::move(baseUrl)), m_client(std::move(client))
{
}

std::optional<QString> RestClientBase::segment(const QString &value)
{
    // Dots are not percent-encoded, so "." and ".." would survive as path steps; a slash is, and
    // "a/b" becomes "a%2Fb".
    if (value.isEmpty() || value == u"."_s || value == u".."_s)
        return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QUrl RestClientBase::urlFor(const QString &encodedPath) const
{
    QString base = m_baseUrl.trimmed();
    // Exactly one slash joins the parts, whether the base ends in none or several.
    while (base.endsWith(u'/'))
        base.chop(1);
    const QString path = encodedPath.startsWith(u'/') ? encodedPath : u'/' + encodedPath;
    // Strict mode gives an invalid URL for malformed input instead of repairing it.
    return QUrl(base + path, QUrl::StrictMode);
}

HttpRequestOptions RestClientBase::options(const QByteArray &method, const QString &encodedPath) const
{
    HttpRequestOptions options;
    options.method = method;
    options.url = urlFor(encodedPath);
    return options;
}

QCoro::Task<HttpResponse> RestClientBase::send(HttpRequestOptions options)
{
    HttpResult result = co_await m_client->fetch(std::move(options));
    if (result.error)
        throw std::move(*result.error);
    // Relies on fetch() setting a response whenever it sets no error.
    co_return std::move(*result.response);
}
