/*
 * Builds, reads and writes the body of the connect call, a list of key/value texts. forDevice
 * fills the list for this display, toJson and fromJson mirror each other, and both leave the
 * single entries to Attribute. The first faulty entry ends a parse with a JsonParseError, so a
 * caller gets the full list or none.
 */
#include "app/models/connect_data.h"

#include "app/models/json_read.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

Attribute Attribute::fromJson(const QJsonObject &json)
{
    return Attribute{JsonRead::requiredString(json, u"key"_s), JsonRead::requiredString(json, u"value"_s)};
}

QJsonObject Attribute::toJson() const
{
    return QJsonObject{{u"key"_s, key}, {u"value"_s, value}};
}

ConnectData ConnectData::forDevice(const QString &deviceName)
{
    ConnectData d;
    d.attributes << Attribute{QString(kKeyDeviceOs), QString(kDeviceOs)};
    if (!deviceName.isEmpty())
        d.attributes << Attribute{QString(kKeyDeviceName), deviceName};
    return d;
}

ConnectData ConnectData::fromJson(const QJsonObject &json)
{
    const QJsonArray list = JsonRead::requiredArray(json, u"attributes"_s);
    ConnectData d;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString path = u"attributes[%1]"_s.arg(i);
        if (!list.at(i).isObject())
            throw JsonParseError(path, u"expected an object"_s);
        // Attribute knows only its own keys, so the index is put in front here: a third entry
        // without its value is reported as "attributes[2].value".
        try {
            d.attributes << Attribute::fromJson(list.at(i).toObject());
        } catch (const JsonParseError &e) {
            throw JsonRead::under(path, e);
        }
    }
    return d;
}

QJsonObject ConnectData::toJson() const
{
    QJsonArray list;
    for (const Attribute &a : attributes)
        list.append(a.toJson());
    return QJsonObject{{u"attributes"_s, list}};
}
