/*
 * Pairs the display by code as a chain of coroutines that stops at the first failure. A token is
 * obtained if none is held, the payload for the code is fetched and stored, and the longer variant
 * then connects and subscribes. Failures come back as text for the operator, and an empty optional
 * means success. Steps completed before a failure are not undone here.
 */
#include "app/services/pairing.h"

#include "app/api/payloads_rest_client.h"
#include "app/api/request.h"
#include "app/services/service_auth.h"
#include "app/services/service_payloads.h"
#include "app/services/service_terminals.h"
#include "support/app/service_locator.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/logger/logger.h"

using namespace Qt::StringLiterals;

namespace {

// Looked up anew on each call, so a client registered after the fallback was first used still
// takes over.
PayloadsRestClient &payloadsClient()
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (locator.isRegistered<PayloadsRestClient>())
        return locator.get<PayloadsRestClient>();
    static PayloadsRestClient fallback; // the process's one client when none is registered
    return fallback;
}

} // namespace

namespace Pairing {

QCoro::Task<ResponseDetails<RootPayload>> requestPayload(QString code, bool isShowDefaultErrors,
                                                         std::function<void()> onNotFound)
{
    auto request = Request<RootPayload>::create([code] { return payloadsClient().getPayload(code); }, false,
                                                isShowDefaultErrors);
    request->withProgressDialog();
    // An empty callback must not be registered, because calling an empty std::function throws.
    if (onNotFound)
        request->onErrorApi([onNotFound](const RequestException &) { onNotFound(); }, 404);
    co_return co_await request->send();
}

QCoro::Task<std::optional<QString>> takePayload(QString code)
{
    ServiceAuth &auth = di<ServiceAuth>();
    // A held refresh token alone also counts, so no new token is requested then.
    if (!auth.isContainsToken()) {
        const ResponseDetails<AuthData> token = co_await auth.getNewToken(false);
        if (token.isError) {
            const QString text = ServiceAuth::errorText(token);
            logE(u"Failed get new token: "_s + text);
            CrashReporter::captureException(u"Failed get new token: "_s + text);
            co_return u"The authentication service refused or did not answer: "_s + text;
        }
    }

    // Captured by reference: the flag lives in this coroutine's frame, which stays alive while the
    // request is awaited.
    bool notFound = false;
    const ResponseDetails<RootPayload> payload =
        co_await requestPayload(code, false, [&notFound] { notFound = true; });
    // Tested before the general error so that a 404 gets its own text.
    if (notFound)
        co_return u"The pairing code was not accepted (unknown or expired)"_s;
    // Also guards the dereferences of data below.
    if (payload.isError || !payload.data)
        co_return u"Failed to get the pairing payload: "_s + responseErrorText(payload, ApiUnknownError{u"Failed payload"_s});
    logI(u"Paired without the dialog: restaurant ["_s + payload.data->payload.terminalInfo.restaurant.name + u']');
    di<ServicePayloads>().setData(*payload.data);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> pairUnattended(QString code)
{
    const std::optional<QString> failure = co_await takePayload(std::move(code));
    if (failure)
        co_return failure;
    ServiceTerminals &terminals = di<ServiceTerminals>();
    const ResponseDetails<ConnectResponse> connected = co_await terminals.sendConnect(false);
    // The payload is already stored at this point, hence "Paired, but" in the text.
    if (connected.isError) {
        const QString text = ServiceTerminals::errorText(connected);
        logE(u"Failed connect to terminals: "_s + text);
        co_return u"Paired, but the connection to the terminal failed: "_s + text;
    }
    const ResponseDetails<TaskResponse> subscribed = co_await terminals.sendSubscribe(false, false);
    if (subscribed.isError) {
        const QString text = ServiceTerminals::errorText(subscribed);
        logE(u"Failed subscribe to updates: "_s + text);
        co_return u"Paired and connected, but the subscription failed: "_s + text;
    }
    co_return std::nullopt;
}

} // namespace Pairing
