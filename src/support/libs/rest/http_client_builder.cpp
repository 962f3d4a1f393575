/*
 * Interceptors run in the order they are added, so the log sees each request after the
 * configuration hook has run.
 */
#include "support/libs/rest/http_client_builder.h"

#include "support/libs/rest/compact_log_interceptor.h"

std::shared_ptr<HttpClient> HttpClientBuilder::instanceClient(const Configure &configure,
                                                              RequestConfigureInterceptor::Configure configureRequest,
                                                              int logType)
{
    auto client = std::make_shared<HttpClient>();
    client->setTimeoutMs(HttpClient::kDefaultTimeoutMs);
    client->addInterceptor(std::make_shared<RequestConfigureInterceptor>(std::move(configureRequest)));
    if (logType == 2)
        client->addInterceptor(std::make_shared<CompactLogInterceptor>());
    // An empty function would throw when called. Running last lets the caller override the
    // time-out or insert ahead of the interceptors above.
    if (configure)
        configure(*client);
    return client;
}
