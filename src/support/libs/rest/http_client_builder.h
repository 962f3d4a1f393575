#pragma once

#include "support/libs/rest/http_client.h"
#include "support/libs/rest/request_configure_interceptor.h"

#include <functional>
#include <memory>

// Assembles the HTTP clients of the REST services: 30 s time-outs, the request
// configuration hook, the compact log (logType 2), then the caller's own
// additions.
class HttpClientBuilder final
{
public:
    using Configure = std::function<void(HttpClient &)>;

    static std::shared_ptr<HttpClient> instanceClient(const Configure &configure,
                                                      RequestConfigureInterceptor::Configure configureRequest,
                                                      int logType = 2);
};
