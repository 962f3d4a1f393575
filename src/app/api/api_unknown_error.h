#pragma once

#include "support/libs/rest/response_details.h"

#include <QString>

// The error of a failed result that carries none of its own, named by the
// step that failed: "Unknown error: Failed terminals connect".
struct ApiUnknownError {
    QString message;

    QString toString() const { return QStringLiteral("Unknown error: ") + message; }
};

// The error of a failed result as one text: the API error, else the network
// error, else the unhandled error, else `unknown`.
template <typename T>
QString responseErrorText(const ResponseDetails<T> &details, const ApiUnknownError &unknown)
{
    if (details.apiError)
        return details.apiError->toString();
    if (details.networkError)
        return details.networkError->text;
    if (details.unhandledError)
        return details.unhandledError->text;
    return unknown.toString();
}
