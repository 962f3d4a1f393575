#pragma once

#include "support/libs/rest/http_interceptor.h"

#include <QString>

// Writes one compact line for every request, answer and failure, with
// credentials left out. Also slows down answers from chosen addresses, so a
// tester can see how the display behaves on a slow network.
class CompactLogInterceptor final : public HttpInterceptor
{
public:
    QCoro::Task<InterceptorResult> onRequest(HttpRequestOptions &options) override;
    QCoro::Task<InterceptorResult> onResponse(HttpResponse &response) override;
    QCoro::Task<InterceptorResult> onError(HttpClientError &error) override;

    // Process-wide: answers whose URL contains `urlFragment` (any letter case)
    // are held back `delayMs`. "" or 0 switches it off.
    static void setSlowRequests(const QString &urlFragment, int delayMs);
    // The debug switches as stored: on only when the switch is on, the
    // fragment is not empty and the delay text is an integer above 0.
    static void applySlowRequestSettings(bool isOn, const QString &urlFragment, const QString &delayText);
    static QString slowRequestsUrl();
    static int slowRequestsMs();

    static QString requestLine(const HttpRequestOptions &options);
    static QString responseLine(const HttpResponse &response);
    static QString errorLine(const HttpClientError &error);
};
