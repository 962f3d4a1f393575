#pragma once

#include "support/libs/rest/http_client_error.h"
#include "support/libs/rest/http_response.h"

#include <QCoro/QCoroTask>

#include <optional>

// What an interceptor decided: pass the (possibly changed) value on to the
// next interceptor, finish the call with an answer, or fail it.
struct InterceptorResult {
    enum class Kind { Next, Resolve, Reject };
    Kind kind = Kind::Next;
    std::optional<HttpResponse> response;
    std::optional<HttpClientError> error;

    static InterceptorResult next() { return {}; }
    static InterceptorResult resolve(HttpResponse response) { return {Kind::Resolve, std::move(response), {}}; }
    static InterceptorResult reject(HttpClientError error) { return {Kind::Reject, {}, std::move(error)}; }
};

// One link of an HttpClient's chain. The client runs the chain in list order:
// onRequest before sending, onResponse for 2xx answers, onError for every
// failure. The arguments may be changed in place before passing them on.
class HttpInterceptor
{
public:
    virtual ~HttpInterceptor() = default;

    virtual QCoro::Task<InterceptorResult> onRequest(HttpRequestOptions &options);
    virtual QCoro::Task<InterceptorResult> onResponse(HttpResponse &response);
    virtual QCoro::Task<InterceptorResult> onError(HttpClientError &error);

    // A queued interceptor sees one failure at a time, in arrival order: the
    // next waits until the previous one was passed on, resolved or rejected.
    virtual bool isQueued() const { return false; }
};
