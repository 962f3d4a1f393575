/*
 * Default hooks that let the call go on unchanged, so an interceptor overrides only the stages it
 * cares about.
 */
#include "support/libs/rest/http_interceptor.h"

QCoro::Task<InterceptorResult> HttpInterceptor::onRequest(HttpRequestOptions &)
{
    co_return InterceptorResult::next();
}

QCoro::Task<InterceptorResult> HttpInterceptor::onResponse(HttpResponse &)
{
    co_return InterceptorResult::next();
}

QCoro::Task<InterceptorResult> HttpInterceptor::onError(HttpClientError &)
{
    co_return InterceptorResult::next();
}
