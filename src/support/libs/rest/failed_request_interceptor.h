#pragma once

#include "support/libs/crash/crash_reporter.h"
#include "support/libs/rest/http_client_error.h"

// Reports a failed request to the crash reporter: the request and the answer,
// with credentials left out and bodies only within the chosen limit.
class FailedRequestInterceptor final
{
public:
    enum class BodyLimit { never, small, medium, always };

    static constexpr qsizetype kSmallChars = 4000;
    static constexpr qsizetype kMediumChars = 10000;

    FailedRequestInterceptor(BodyLimit requestBodies = BodyLimit::small, BodyLimit responseBodies = BodyLimit::small)
        : m_requestBodies(requestBodies), m_responseBodies(responseBodies)
    {
    }

    // Fire and forget: never throws.
    void onError(const HttpClientError &error) const;

    // What onError hands to the crash reporter for an error with an answer.
    CrashHttpFailure failureFor(const HttpClientError &error) const;
    static bool withinLimit(qsizetype chars, BodyLimit limit);

private:
    BodyLimit m_requestBodies;
    BodyLimit m_responseBodies;
};
