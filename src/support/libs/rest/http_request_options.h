#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// One outgoing HTTP request as the interceptors see it. Headers keep the order
// they were set in; names compare without regard to letter case.
struct HttpRequestOptions {
    QByteArray method = "GET";
    QUrl url; // absolute
    QList<QPair<QString, QString>> headers;
    std::optional<QByteArray> body;
    // Per-request switches read by interceptors: "public", "ignoreTokenError",
    // "not_auth".
    QVariantMap extra;

    std::optional<QString> header(const QString &name) const;
    void setHeader(const QString &name, const QString &value);
    void removeHeader(const QString &name);
    bool extraFlag(const QString &key) const { return extra.value(key).toBool(); }

    QString contentType() const { return header(QStringLiteral("Content-Type")).value_or(QString()); }
    // "{Content-Type: application/json, Accept: */*}"; the value of
    // Authorization is never part of it.
    QString headersText() const;
};
