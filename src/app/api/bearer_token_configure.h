#pragma once

#include "support/libs/rest/http_request_options.h"

// The payload and terminals services take the platform token as a bearer
// token. A request marked "not_auth" goes without it.
class BearerTokenConfigure final
{
public:
    static void configureRequest(HttpRequestOptions &options);
};
