#pragma once

#include "support/libs/rest/http_interceptor.h"

#include <functional>

// Lets the owner of a client shape every outgoing request (the bearer token).
class RequestConfigureInterceptor final : public HttpInterceptor
{
public:
    using Configure = std::function<void(HttpRequestOptions &)>;

    explicit RequestConfigureInterceptor(Configure configure) : m_configure(std::move(configure)) {}

    QCoro::Task<InterceptorResult> onRequest(HttpRequestOptions &options) override
    {
        if (m_configure)
            m_configure(options);
        co_return InterceptorResult::next();
    }

private:
    Configure m_configure;
};
