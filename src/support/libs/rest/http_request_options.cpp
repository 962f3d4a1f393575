/*
 * Looks up and edits a plain header list by linear search, so the list itself may hold the same
 * name more than once.
 */
#include "support/libs/rest/http_request_options.h"

using namespace Qt::StringLiterals;

std::optional<QString> HttpRequestOptions::header(const QString &name) const
{
    // The first match wins; a header that is present but empty gives an empty string, not nullopt.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

void HttpRequestOptions::setHeader(const QString &name, const QString &value)
{
    for (auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            // Only the value changes: setting "content-type" over "Content-Type" keeps the old
            // spelling and position.
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void HttpRequestOptions::removeHeader(const QString &name)
{
    // Unlike setHeader(), which stops at the first match, this drops every entry of that name.
    headers.removeIf([&name](const QPair<QString, QString> &e) { return e.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QString HttpRequestOptions::headersText() const
{
    QStringList parts;
    for (const auto &[key, value] : headers) {
        // The bearer token is a credential: the header is left out entirely.
        if (key.compare(u"Authorization"_s, Qt::CaseInsensitive) == 0)
            continue;
        parts << key + u": "_s + value;
    }
    return u'{' + parts.join(u", "_s) + u'}';
}
