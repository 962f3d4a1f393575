#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// One attribute this display reports about itself when it connects.
struct Attribute {
    QString key;   // "key"
    QString value; // "value"

    static Attribute fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const Attribute &) const = default;
};

// Body of the connect call.
struct ConnectData {
    static constexpr QLatin1StringView kKeyDeviceOs{"Device.os"};
    static constexpr QLatin1StringView kKeyDeviceName{"Device.name"};
    static constexpr QLatin1StringView kDeviceOs{"windows"};

    QList<Attribute> attributes; // "attributes"

    // The attributes of this display: the OS always, the device name only
    // when there is one.
    static ConnectData forDevice(const QString &deviceName);

    static ConnectData fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const ConnectData &) const = default;
};
