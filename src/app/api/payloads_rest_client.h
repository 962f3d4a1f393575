#pragma once

#include "app/models/root_payload.h"
#include "support/libs/rest/rest_client_base.h"

// The platform's payloads service. Requests carry the platform token as a
// bearer token; a 401 is answered by one token refresh and one repeat.
class PayloadsRestClient final : public RestClientBase
{
public:
    // Base URL from the settings (payloadsBaseUrl).
    PayloadsRestClient();
    explicit PayloadsRestClient(QString baseUrl);

    // The pairing payload for a code as staff typed it. The code travels as one
    // path segment: it can never reach another endpoint.
    QCoro::Task<RootPayload> getPayload(QString code);

    // What the client adds to the HTTP client the builder made: the token
    // refresh, with a retry client of its own, and the crash capture.
    static void configureClient(HttpClient &client);
};
