#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Body texts for log lines and crash reports, with credentials left out: the
// values of the form field "password" and of the JSON fields "password",
// "access_token", "refresh_token" and "settings_pin" (the names stay).
class HttpLogText final
{
public:
    // "null" for no body; JSON bodies compact, form bodies as sent.
    static QString body(const std::optional<QByteArray> &body);
    static QString redactedForm(const QString &form);
};
