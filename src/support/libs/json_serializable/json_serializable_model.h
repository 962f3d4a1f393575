#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <typeinfo>

// Base of the JSON-backed configuration records: text form and equality by
// their JSON text.
class JsonSerializableModel
{
public:
    virtual ~JsonSerializableModel() = default;
    virtual QJsonObject toJson() const = 0;

    QString toJsonString() const
    {
        return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
    }
    QString toString() const;

    bool operator==(const JsonSerializableModel &other) const { return toJsonString() == other.toJsonString(); }
};
