#pragma once

#include "support/libs/rest/http_request_options.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>

// An HTTP answer, with the request it answers.
struct HttpResponse {
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    HttpRequestOptions request;

    // Every value of that header, any letter case.
    QList<QByteArray> headerValues(QByteArrayView name) const;
    // "name: v1, v2; other: v"
    QString headersText() const;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    bool isSuccess() const { return statusCode >= 200 && statusCode < 300; }
};
