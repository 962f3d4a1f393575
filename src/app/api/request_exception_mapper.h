#pragma once

#include "support/libs/rest/request_exception.h"

// Reads the platform's error bodies: {"error": ...} or {"detail": ...} for the
// text to show, "error_code" for the key.
class RequestExceptionMapper final : public RequestExceptionMapperBase
{
public:
    // Throws std::runtime_error when "error_code" is neither a text nor null.
    RequestException instanceException(const HttpResponse &response) const override;
};
