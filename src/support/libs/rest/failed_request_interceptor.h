#pragma once

#include "support/libs/crash/crash_reporter.h"
#include "support/libs/rest/http_client_error.h"

#include <optional>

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

    // Fire and forget: never throws. Sends nothing while an outage is reported.
    void onError(const HttpClientError &error) const;

    // While the platform is out and that outage has been reported once, the
    // failures behind each automatic retry say nothing new: they stay in the
    // log and out of the crash reporter until the link is live again.
    static void setOutageReported(bool reported);
    static bool isOutageReported();

    // What onError hands to the crash reporter for an error with an answer.
    CrashHttpFailure failureFor(const HttpClientError &error) const;
    static bool withinLimit(qsizetype chars, BodyLimit limit);
    // "Failed " + method + " " + full URL + ",  status code: " + status.
    static QString exceptionText(const HttpClientError &error);
    // The first content-length value, when it is a whole number of at least 0.
    static std::optional<qint64> bodySize(const HttpResponse &response);

private:
    BodyLimit m_requestBodies;
    BodyLimit m_responseBodies;
};
