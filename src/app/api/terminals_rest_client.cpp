#include "app/api/terminals_rest_client.h"

#include "app/api/bearer_token_configure.h"
#include "app/api/refresh_token_interceptor.h"
#include "configs/app_settings.h"
#include "support/libs/rest/compact_log_interceptor.h"
#include "support/libs/rest/crash_http_integration.h"
#include "support/libs/rest/http_client_builder.h"

TerminalsRestClient::TerminalsRestClient() : TerminalsRestClient(AppSettings::instance().terminalsBaseUrl()) {}

TerminalsRestClient::TerminalsRestClient(QString baseUrl) : RestClientBase(std::move(baseUrl), buildClient()) {}

std::shared_ptr<HttpClient> TerminalsRestClient::buildRetryClient()
{
    return HttpClientBuilder::instanceClient(
        [](HttpClient &client) {
            client.addInterceptor(std::make_shared<CompactLogInterceptor>());
            CrashHttpIntegration::install(client);
        },
        &BearerTokenConfigure::configureRequest, 1);
}

std::shared_ptr<HttpClient> TerminalsRestClient::buildClient()
{
    // Chain: crash capture, request configuration, compact log, token refresh
    // (last, so the log shows the 401 before the repeat).
    return HttpClientBuilder::instanceClient(
        [](HttpClient &client) {
            client.addInterceptor(std::make_shared<CompactLogInterceptor>());
            client.addInterceptor(std::make_shared<RefreshTokenInterceptor>(buildRetryClient()));
            CrashHttpIntegration::install(client);
        },
        &BearerTokenConfigure::configureRequest, 1);
}
