/*
 * Reports server failures to the crash reporter without changing their course: the error passes on
 * to the next interceptor whatever the report did.
 */
#include "support/libs/rest/crash_http_integration.h"

#include "support/libs/rest/http_client.h"

QCoro::Task<InterceptorResult> CrashHttpCaptureInterceptor::onError(HttpClientError &error)
{
    if (error.response() && error.response()->statusCode >= 500 && error.response()->statusCode <= 599)
        m_reporter.onError(error);
    co_return InterceptorResult::next();
}

void CrashHttpIntegration::install(HttpClient &client)
{
    // Scanning by type makes a second install do nothing. Index 0 matters because an earlier
    // interceptor that resolves or rejects would end the chain before the capture saw the error.
    for (const auto &interceptor : client.interceptors())
        if (dynamic_cast<CrashHttpCaptureInterceptor *>(interceptor.get()))
            return;
    client.insertInterceptor(0, std::make_shared<CrashHttpCaptureInterceptor>());
}
