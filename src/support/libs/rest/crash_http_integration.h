#pragma once

#include "support/libs/rest/failed_request_interceptor.h"
#include "support/libs/rest/http_interceptor.h"

class HttpClient;

// The crash reporter's watch on a client: every answer with a status from 500
// to 599 is reported, whoever sent the request.
class CrashHttpCaptureInterceptor final : public HttpInterceptor
{
public:
    QCoro::Task<InterceptorResult> onError(HttpClientError &error) override;

private:
    FailedRequestInterceptor m_reporter{FailedRequestInterceptor::BodyLimit::small,
                                        FailedRequestInterceptor::BodyLimit::small};
};

namespace CrashHttpIntegration {
// Puts the capture first in the client's chain (once).
void install(HttpClient &client);
} // namespace CrashHttpIntegration
