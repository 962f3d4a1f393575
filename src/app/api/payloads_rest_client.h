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

    static std::shared_ptr<HttpClient> buildClient();
    // The retry client the token refresh repeats requests on.
    static std::shared_ptr<HttpClient> buildRetryClient();
};
