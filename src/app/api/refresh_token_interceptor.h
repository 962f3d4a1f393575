#pragma once

#include "support/libs/rest/failed_request_interceptor.h"
#include "support/libs/rest/http_client.h"
#include "support/libs/rest/http_interceptor.h"

#include <memory>

// Answers a 401 by fetching a new token and repeating the request once, on a
// retry client that has no token refresh of its own. Queued: several requests
// rejected at once lead to one refresh; the later ones find the token changed
// and are repeated with it.
//
// A refresh that fails keeps the token data and passes the 401 on. When the
// authentication service gave no answer at all (time-out, no network) the
// 401 is marked so that the request framework does not unpair the display.
class RefreshTokenInterceptor final : public HttpInterceptor
{
public:
    explicit RefreshTokenInterceptor(std::shared_ptr<HttpClient> retryClient);

    bool isQueued() const override { return true; }
    QCoro::Task<InterceptorResult> onError(HttpClientError &error) override;

private:
    QCoro::Task<InterceptorResult> _retry(HttpClientError &error, HttpRequestOptions options);

    std::shared_ptr<HttpClient> m_retryClient;
    FailedRequestInterceptor m_reporter{FailedRequestInterceptor::BodyLimit::never,
                                        FailedRequestInterceptor::BodyLimit::always};
};
