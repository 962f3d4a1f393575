/*
 * Fetches a pairing payload over HTTP and decodes its JSON. The constructor has the builder set up
 * a client through configureClient, whose token refresh gets a second client set up by
 * configureRetryClient. Both clients use the same bearer token hook for their requests.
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

namespace {

// The client the token refresh repeats a request on: its own log and crash
// capture, and no refresh of its own.
void configureRetryClient(HttpClient &client)
{
    client.addInterceptor(std::make_shared<CompactLogInterceptor>());
    CrashHttpIntegration::install(client);
}

} // namespace

PayloadsRestClient::PayloadsRestClient() : PayloadsRestClient(AppSettings::instance().payloadBaseUrl()) {}

PayloadsRestClient::PayloadsRestClient(QString baseUrl)
    : RestClientBase(std::move(baseUrl), HttpClientBuilder::instanceClient(&PayloadsRestClient::configureClient,
                                                                           &BearerTokenConfigure::configureRequest, 2))
{}

// Static, since the constructor passes it on before the base class is constructed.
void PayloadsRestClient::configureClient(HttpClient &client)
{
    // Chain: crash capture, token refresh, request configuration, compact log.
    client.insertInterceptor(0, std::make_shared<RefreshTokenInterceptor>(HttpClientBuilder::instanceClient(
                                    &configureRetryClient, &BearerTokenConfigure::configureRequest, 1)));
    CrashHttpIntegration::install(client);
}

QCoro::Task<RootPayload> PayloadsRestClient::getPayload(QString code)
{
    const std::optional<QString> codeSegment = segment(code);
    // Nothing is sent for such a code; the exception is kept in the task and surfaces when the
    // caller awaits it.
    if (!codeSegment)
        throw std::invalid_argument("the pairing code is not a usable path segment");
    const HttpResponse response = co_await send(options("GET", u"/api/v1/payload/"_s + *codeSegment));
    // A body that is not JSON, or whose top level is an array, yields an empty object here, so
    // RootPayload::fromJson has to cope with missing fields.
    co_return RootPayload::fromJson(QJsonDocument::fromJson(response.body).object());
}
