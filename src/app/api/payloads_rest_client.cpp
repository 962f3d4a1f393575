/*
 * Fetches the pairing payload over a client that carries the bearer token and can recover from a
 * 401. Two clients work together: the main one sends the request, and its refresh interceptor
 * repeats a rejected one on the retry client. The retry client has no refresh interceptor, which
 * is what keeps a second 401 from starting another round.
 */
#include "app/api/payloads_rest_client.h"

#include "app/api/bearer_token_configure.h"
#include "app/api/refresh_token_interceptor.h"
#include "configs/app_settings.h"
#include "support/libs/rest/compact_log_interceptor.h"
#include "support/libs/rest/crash_http_integration.h"
#include "support/libs/rest/http_client_builder.h"

#include <QJsonDocument>

#include <stdexcept>

using namespace Qt::StringLiterals;

PayloadsRestClient::PayloadsRestClient() : PayloadsRestClient(AppSettings::instance().payloadBaseUrl()) {}

PayloadsRestClient::PayloadsRestClient(QString baseUrl) : RestClientBase(std::move(baseUrl), buildClient()) {}

std::shared_ptr<HttpClient> PayloadsRestClient::buildRetryClient()
{
    return HttpClientBuilder::instanceClient(
        [](HttpClient &client) {
            client.addInterceptor(std::make_shared<CompactLogInterceptor>());
            CrashHttpIntegration::install(client);
        },
        &BearerTokenConfigure::configureRequest, 1);
}

std::shared_ptr<HttpClient> PayloadsRestClient::buildClient()
{
    // Chain: crash capture, token refresh, request configuration, compact log.
    return HttpClientBuilder::instanceClient(
        [](HttpClient &client) {
            // Index 0 puts the refresh ahead of what the client already holds. The interceptor
            // shares ownership of the retry client, which therefore lives as long as it does.
            client.insertInterceptor(0, std::make_shared<RefreshTokenInterceptor>(buildRetryClient()));
            CrashHttpIntegration::install(client);
        },
        &BearerTokenConfigure::configureRequest, 2);
}

QCoro::Task<RootPayload> PayloadsRestClient::getPayload(QString code)
{
    const std::optional<QString> codeSegment = segment(code);
    if (!codeSegment)
        throw std::invalid_argument("the pairing code is not a usable path segment");
    const HttpResponse response = co_await send(options("GET", u"/api/v1/payload/"_s + *codeSegment));
    // Malformed JSON arrives at RootPayload::fromJson as an empty object, so the checks for
    // missing fields have to be there.
    co_return RootPayload::fromJson(QJsonDocument::fromJson(response.body).object());
}
