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
        return chars <= kSmallChars;
    case BodyLimit::medium:
        return chars <= kMediumChars;
    case BodyLimit::always:
        return true;
    }
    return false;
}

CrashHttpFailure FailedRequestInterceptor::failureFor(const HttpClientError &error) const
{
    const HttpRequestOptions &request = error.request();
    CrashHttpFailure failure;
    const QString method = QString::fromLatin1(request.method);
    const QString fullUrl = request.url.toString();
    failure.method = method;
    failure.url = request.url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    failure.query = request.url.query();
    failure.transaction = request.url.path();
    for (const auto &[name, value] : request.headers) {
        if (name.compare(u"Authorization"_s, Qt::CaseInsensitive) == 0)
            continue;
        failure.requestHeaders.insert(name, value);
    }
    if (request.body) {
        const QString text = HttpLogText::body(request.body);
        if (withinLimit(text.size(), m_requestBodies))
            failure.requestBody = text.toUtf8();
    }
    if (!error.response()) {
        failure.description = error.text();
        return failure;
    }
    const HttpResponse &response = *error.response();
    failure.statusCode = response.statusCode;
    failure.errorMessage = u"Failed "_s + method + u' ' + fullUrl + u",  status code: "_s
        + QString::number(response.statusCode);
    failure.description = error.innerError().isEmpty() ? u"null"_s : error.innerError();
    const QString responseText = HttpLogText::body(response.body);
    if (!response.body.isEmpty() && withinLimit(responseText.size(), m_responseBodies))
        failure.responseBody = responseText.toUtf8();
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    if (doc.isObject()) {
        const QJsonObject body = doc.object();
        if (body.contains(u"detail"_s))
            failure.errorMessage = body.value(u"detail"_s).toVariant().toString();
        if (body.value(u"code"_s).isString())
            failure.errorCode = body.value(u"code"_s).toString();
        else if (body.value(u"error_code"_s).isString())
            failure.errorCode = body.value(u"error_code"_s).toString();
    }
    return failure;
}

void FailedRequestInterceptor::onError(const HttpClientError &error) const
{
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
