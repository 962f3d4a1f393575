/*
 * Turns a failed HTTP call into a crash report. onError checks the outage flag, then splits: a
 * failure without an answer is sent as its plain error text, one with an answer goes through
 * failureFor, which gathers request, answer and the fields of a JSON error body. The flag is
 * shared by all instances, so setting it once silences each of them.
 */
#include "support/libs/rest/failed_request_interceptor.h"

#include "support/libs/rest/http_log_text.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

bool FailedRequestInterceptor::withinLimit(qsizetype chars, BodyLimit limit)
{
    switch (limit) {
    case BodyLimit::never:
        return false;
    case BodyLimit::small:
        // Limits are inclusive and count UTF-16 units of text, not bytes: 4000 still fits small,
        // 4001 does not.
        return chars <= kSmallChars;
    case BodyLimit::medium:
        return chars <= kMediumChars;
    case BodyLimit::always:
        return true;
    }
    return false;
}

QString FailedRequestInterceptor::exceptionText(const HttpClientError &error)
{
    const QString status = error.response() ? QString::number(error.response()->statusCode) : u"null"_s;
    // Two spaces after the comma: reports are grouped by this text.
    return u"Failed "_s + QString::fromLatin1(error.request().method) + u' ' + error.request().url.toString() +
           u",  status code: "_s + status;
}

std::optional<qint64> FailedRequestInterceptor::bodySize(const HttpResponse &response)
{
    const QList<QByteArray> values = response.headerValues("content-length");
    if (values.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 size = values.first().trimmed().toLongLong(&ok);
    // Text that is not a number clears ok, while "-1" parses and needs its own check; " 512 " is
    // trimmed to 512.
    if (!ok || size < 0)
        return std::nullopt;
    return size;
}

CrashHttpFailure FailedRequestInterceptor::failureFor(const HttpClientError &error) const
{
    const HttpRequestOptions &request = error.request();
    CrashHttpFailure failure;
    failure.method = QString::fromLatin1(request.method);
    // The query travels in its own field: "/a?b=1#c" leaves a URL ending in "/a" and the query
    // "b=1", and the fragment is dropped.
    failure.url = request.url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    failure.query = request.url.query();
    failure.transaction = request.url.path();
    failure.stackTrace = error.stackTrace();
    for (const auto &[name, value] : request.headers) {
        if (name.compare(u"Authorization"_s, Qt::CaseInsensitive) == 0)
            continue;
        failure.requestHeaders.insert(name, value);
    }
    if (request.body) {
        const QString text = HttpLogText::body(request.body);
        // The limit applies to the redacted text, and a body over it is left out whole, not
        // shortened.
        if (withinLimit(text.size(), m_requestBodies))
            failure.requestBody = text.toUtf8();
    }
    if (!error.response()) {
        failure.description = error.text();
        return failure;
    }
    const HttpResponse &response = *error.response();
    failure.statusCode = response.statusCode;
    failure.exceptionText = exceptionText(error);
    failure.description = error.innerError().isEmpty() ? u"null"_s : error.innerError();
    failure.bodySize = bodySize(response);
    const QString responseText = HttpLogText::body(response.body);
    // Emptiness is tested on the raw body, because HttpLogText may return the word "null" where
    // there is none.
    if (!response.body.isEmpty() && withinLimit(responseText.size(), m_responseBodies))
        failure.responseBody = responseText.toUtf8();
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    // Invalid JSON gives a null document and an array is no object, so both leave the error fields
    // unset.
    if (doc.isObject()) {
        const QJsonObject body = doc.object();
        // A number such as 5 becomes "5"; a nested object or array turns into empty text.
        if (body.contains(u"detail"_s))
            failure.errorMessage = body.value(u"detail"_s).toVariant().toString();
        // "code" wins over "error_code", but only as a string: a numeric "code" falls through to
        // the second name.
        if (body.value(u"code"_s).isString())
            failure.errorCode = body.value(u"code"_s).toString();
        else if (body.value(u"error_code"_s).isString())
            failure.errorCode = body.value(u"error_code"_s).toString();
    }
    return failure;
}

namespace {
bool g_outageReported = false;
} // namespace

void FailedRequestInterceptor::setOutageReported(bool reported)
{
    g_outageReported = reported;
}

bool FailedRequestInterceptor::isOutageReported()
{
    return g_outageReported;
}

void FailedRequestInterceptor::onError(const HttpClientError &error) const
{
    if (g_outageReported)
        return;
    try {
        if (!error.response()) {
            CrashReporter::captureException(error.text());
            return;
        }
        CrashReporter::captureHttpFailure(failureFor(error));
    } catch (...) {
        // A report that cannot be built must not reach the request's caller.
    }
}
