/*
 * Turns a 401 into a repeated request whenever a different token can be had. onError first
 * compares the header that was sent with the token now held, then asks ServiceAuth for a new one,
 * and after a failed refresh compares once more. _retry sends the repeat and either resolves with
 * its response or puts its error in place of the first. A 401 that cannot be helped is passed on,
 * marked if the authentication service was unreachable.
 */
#include "app/api/refresh_token_interceptor.h"

#include "app/services/service_auth.h"
#include "support/app/service_locator.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/logger/logger.h"

using namespace Qt::StringLiterals;

namespace {

const QString kAuthorization = u"Authorization"_s;

void logDebug(const QString &message, const QString &error = {})
{
    Logger::instance().log(LogLevel::Debug, u"[RefreshTokenInterceptor] "_s + message, error);
}

std::optional<QString> bearerOf(const std::optional<QString> &token)
{
    // No token stays empty instead of becoming a bare "Bearer ", so it compares equal to a request
    // that was sent without the header.
    if (!token)
        return std::nullopt;
    return u"Bearer "_s + *token;
}

} // namespace

RefreshTokenInterceptor::RefreshTokenInterceptor(std::shared_ptr<HttpClient> retryClient)
    : m_retryClient(std::move(retryClient))
{
}

QCoro::Task<InterceptorResult> RefreshTokenInterceptor::onError(HttpClientError &error)
{
    const HttpRequestOptions &request = error.request();
    // A failure without a response, such as a time-out, has no status to read, so its presence is
    // tested before the 401 comparison.
    if (request.extraFlag(u"public"_s) || request.extraFlag(u"ignoreTokenError"_s) || !error.response()
        || error.response()->statusCode != 401)
        co_return InterceptorResult::next();

    ServiceLocator &locator = ServiceLocator::instance();
    if (!locator.isRegistered<ServiceAuth>())
        co_return InterceptorResult::next();
    ServiceAuth &auth = locator.get<ServiceAuth>(); // lives as long as the process

    const QString url = request.url.toString();
    logDebug(u"on error "_s + url);

    const std::optional<QString> current = auth.accessToken();
    const std::optional<QString> sentHeader = request.header(kAuthorization);
    // Example: two requests go out with token A and both get a 401. The first refreshes to B; the
    // second then finds A sent but B held, and is repeated with B without another refresh.
    if (current && sentHeader != bearerOf(current)) {
        logDebug(u"Repeat request on error, because token changed "_s + url);
        // A copy, because request refers into error, and _retry overwrites error when the repeat
        // fails.
        HttpRequestOptions options = request;
        options.setHeader(kAuthorization, *bearerOf(current));
        co_return co_await _retry(error, std::move(options));
    }

    // Without stored token data there is nothing to refresh from, so the 401 goes on unchanged.
    if (!auth.getAuthData())
        co_return InterceptorResult::next();

    logDebug(u"Try refresh token on error "_s + url);
    const ResponseDetails<AuthData> refreshed = co_await auth.getNewToken(false);
    if (!refreshed.isError && refreshed.data) {
        HttpRequestOptions options = error.request();
        options.setHeader(kAuthorization, u"Bearer "_s + refreshed.data->accessToken);
        logDebug(u"Repeat request after refresh token "_s + url);
        co_return co_await _retry(error, std::move(options));
    }

    logDebug(u"Failed refresh token"_s, error.text());
    // The token is read again because it may have changed while the refresh was awaited. With A
    // sent, finding B repeats with B, finding none repeats without the header, and finding A still
    // there goes on to the failure handling below.
    const std::optional<QString> nowHeader = bearerOf(auth.accessToken());
    if (nowHeader != error.request().header(kAuthorization)) {
        logDebug(u"Repeat request on error after failed refresh, because token changed "_s + url);
        HttpRequestOptions options = error.request();
        if (nowHeader)
            options.setHeader(kAuthorization, *nowHeader);
        else
            options.removeHeader(kAuthorization);
        co_return co_await _retry(error, std::move(options));
    }

    logDebug(u"Failed refresh token "_s + url);
    // Only the authentication service turning the credentials down says the
    // display must pair again. No answer, or a failure of the service itself
    // (5xx), says nothing about them: unpairing then would leave the display
    // dead until staff come, for an outage that heals by itself.
    const bool unreachable = (refreshed.networkError && refreshed.networkError->http
                              && !refreshed.networkError->http->response())
        || (refreshed.apiError && refreshed.apiError->statusCode() >= 500);
    // A time-out or a 503 from the refresh lands here; a 400 goes to the other branch, as does a
    // network error that carries no HTTP error.
    if (unreachable) {
        m_reporter.onError(error);
        // The mark stays on the error that is passed on; RequestSupport::isTokenRejected reads it
        // to choose its log line.
        error.setRefreshUnreachable(true);
    } else {
        QString failure = u"unknown"_s;
        if (refreshed.apiError)
            failure = refreshed.apiError->toString();
        else if (refreshed.networkError)
            failure = refreshed.networkError->text;
        else if (refreshed.unhandledError)
            failure = refreshed.unhandledError->text;
        if (!FailedRequestInterceptor::isOutageReported())
            CrashReporter::captureException(u"Failed refresh token: "_s + failure);
    }
    co_return InterceptorResult::next();
}

QCoro::Task<InterceptorResult> RefreshTokenInterceptor::_retry(HttpClientError &error, HttpRequestOptions options)
{
    HttpResult result = co_await m_retryClient->fetch(std::move(options));
    if (result.response)
        co_return InterceptorResult::resolve(std::move(*result.response));
    // The caller's error is replaced, so what follows in the chain sees why the repeat failed and
    // not the first 401. This relies on fetch setting an error whenever it gives no response.
    error = std::move(*result.error);
    co_return InterceptorResult::next();
}
