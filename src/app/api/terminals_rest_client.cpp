#include "app/api/terminals_rest_client.h"

#include "app/api/bearer_token_configure.h"
#include "app/api/refresh_token_interceptor.h"
#include "configs/app_settings.h"
#include "support/libs/rest/compact_log_interceptor.h"
#include "support/libs/rest/crash_http_integration.h"
#include "support/libs/rest/http_client_builder.h"

#include <QJsonDocument>
#include <QUrlQuery>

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

QString requireSegment(const QString &value, const char *what)
{
    const std::optional<QString> encoded = RestClientBase::segment(value);
    // Stops an unusable id before anything is sent. Called inside a coroutine, the exception is
    // kept in the task and comes out where the caller awaits it; what tells which id was at fault.
    if (!encoded)
        throw std::invalid_argument(std::string(what) + " is not a usable path segment");
    return *encoded;
}

QByteArray jsonBody(const QJsonObject &json)
{
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

} // namespace

TerminalsRestClient::TerminalsRestClient() : TerminalsRestClient(AppSettings::instance().terminalsBaseUrl()) {}

TerminalsRestClient::TerminalsRestClient(QString baseUrl)
    : RestClientBase(std::move(baseUrl), HttpClientBuilder::instanceClient(&TerminalsRestClient::configureClient,
                                                                           &BearerTokenConfigure::configureRequest, 1))
{}

void TerminalsRestClient::configureClient(HttpClient &client)
{
    // Chain: crash capture, request configuration, compact log, token refresh
    // (last, so the log shows the 401 before the repeat).
    client.addInterceptor(std::make_shared<CompactLogInterceptor>());
    client.addInterceptor(std::make_shared<RefreshTokenInterceptor>(
        HttpClientBuilder::instanceClient(&configureRetryClient, &BearerTokenConfigure::configureRequest, 1)));
    CrashHttpIntegration::install(client);
}

QCoro::Task<ConnectResponse> TerminalsRestClient::sendConnect(QString componentKey, ConnectData data,
                                                              QString terminalId)
{
    // Both ids pass through requireSegment, so a slash inside one cannot add a level to the path.
    // If both are unusable, which one the exception names is not fixed, as the operands have no
    // set order.
    HttpRequestOptions request = options("PUT", u"/api/v1/terminals/"_s + requireSegment(terminalId, "the terminal id")
                                                    + u"/components/"_s
                                                    + requireSegment(componentKey, "the component key")
                                                    + u"/connect"_s);
    request.setHeader(u"Content-Type"_s, u"application/json"_s);
    request.body = jsonBody(data.toJson());
    const HttpResponse response = co_await send(std::move(request));
    // An unreadable answer becomes an empty object; ConnectResponse::fromJson decides whether that
    // is acceptable.
    co_return ConnectResponse::fromJson(QJsonDocument::fromJson(response.body).object());
}

QCoro::Task<TaskResponse> TerminalsRestClient::sendTask(QString componentName, TaskData data, bool sync,
                                                        QString terminalId)
{
    HttpRequestOptions request = options("POST", u"/api/v1/terminals/"_s
                                                     + requireSegment(terminalId, "the terminal id")
                                                     + u"/components/"_s
                                                     + requireSegment(componentName, "the component name")
                                                     + u"/tasks"_s);
    QUrlQuery query;
    // The flag is written out as a word: terminal 7, component c1 and sync true give
    // /api/v1/terminals/7/components/c1/tasks?sync=true.
    query.addQueryItem(u"sync"_s, sync ? u"true"_s : u"false"_s);
    // setQuery replaces the whole query, so a further parameter has to be added to query before
    // this call.
    request.url.setQuery(query);
    request.setHeader(u"Content-Type"_s, u"application/json"_s);
    request.body = jsonBody(data.toJson());
    const HttpResponse response = co_await send(std::move(request));
    // As in sendConnect, a body that is not an object reaches fromJson empty.
    co_return TaskResponse::fromJson(QJsonDocument::fromJson(response.body).object());
}
