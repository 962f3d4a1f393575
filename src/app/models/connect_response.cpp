/*
 * Converts the connect answer and its nested broker and terminal settings between JSON and
 * structs. Reading runs from the outer record inwards, and writing mirrors it, leaving out
 * optional parts that are empty. The settings PIN takes a path of its own: a value that is not
 * text is carried along and written back unchanged. Separate masked forms serve display and logs,
 * while the plain toJson output still contains the secrets.
 */
#include "app/models/connect_response.h"

#include "app/models/json_read.h"
#include "support/utils/utils_redaction.h"

#include <QStringList>

using namespace Qt::StringLiterals;

int RabbitMQConfig::portNumber() const
{
    bool ok = false;
    // Outer spaces are tolerated, but the rest must be a decimal number: " 5671 " gives 5671,
    // while "0", "70000" and "abc" all give kDefaultPort.
    const int value = port.trimmed().toInt(&ok, 10);
    if (!ok || value < 1 || value > 65535)
        return kDefaultPort;
    return value;
}

RabbitMQConfig RabbitMQConfig::fromJson(const QJsonObject &json)
{
    RabbitMQConfig c;
    c.user = JsonRead::requiredString(json, u"user"_s);
    c.password = JsonRead::requiredString(json, u"password"_s);
    c.vhost = JsonRead::requiredString(json, u"vhost"_s);
    c.host = JsonRead::requiredString(json, u"host"_s);
    c.port = JsonRead::requiredString(json, u"port"_s);
    return c;
}

QJsonObject RabbitMQConfig::toJson() const
{
    return QJsonObject{{u"user"_s, user},
                       {u"password"_s, password},
                       {u"vhost"_s, vhost},
                       {u"host"_s, host},
                       {u"port"_s, port}};
}

TerminalConfigData TerminalConfigData::fromJson(const QJsonObject &json)
{
    TerminalConfigData d;
    d.sessionTimeoutMinutes = JsonRead::optionalInt(json, u"session_timeout_minutes"_s);
    // Three outcomes: a text is a usable PIN, null or a missing key means no PIN, and anything
    // else is kept aside. The number 1234 thus lands in settingsPinNotText, and hasSettingsPin()
    // still reports true.
    const QJsonValue pin = json.value(u"settings_pin"_s);
    if (pin.isString())
        d.settingsPin = pin.toString();
    else if (!pin.isUndefined() && !pin.isNull())
        d.settingsPinNotText = pin;
    return d;
}

QJsonObject TerminalConfigData::toJson() const
{
    QJsonObject o;
    if (sessionTimeoutMinutes)
        o.insert(u"session_timeout_minutes"_s, *sessionTimeoutMinutes);
    // The text wins if both members are set. A null PIN was never stored, so it is not written
    // back.
    if (settingsPin)
        o.insert(u"settings_pin"_s, *settingsPin);
    else if (settingsPinNotText)
        o.insert(u"settings_pin"_s, *settingsPinNotText);
    return o;
}

QJsonObject TerminalConfigData::toJsonWithoutPin() const
{
    QJsonObject o = toJson();
    // insert() replaces the value toJson() has just written under the same key, so this name must
    // match the one used there. A PIN of the wrong type is masked as well.
    if (hasSettingsPin())
        o.insert(u"settings_pin"_s, QString(UtilsRedaction::kMask));
    return o;
}

QString TerminalConfigData::toLogText() const
{
    QStringList parts;
    if (sessionTimeoutMinutes)
        parts << u"session_timeout_minutes: "_s + QString::number(*sessionTimeoutMinutes);
    if (hasSettingsPin())
        parts << u"settings_pin: "_s + UtilsRedaction::kMask;
    // With neither value present this gives "{}".
    return u'{' + parts.join(u", "_s) + u'}';
}

TerminalConfig TerminalConfig::fromJson(const QJsonObject &json)
{
    return TerminalConfig{JsonRead::optional<TerminalConfigData>(json, u"data"_s)};
}

QJsonObject TerminalConfig::toJson() const
{
    QJsonObject o;
    if (data)
        o.insert(u"data"_s, data->toJson());
    return o;
}

// Works on a copy, so the response it is called on keeps its old configuration.
ConnectResponse ConnectResponse::withConfigData(const TerminalConfigData &data) const
{
    ConnectResponse copy = *this;
    copy.config = TerminalConfig{data};
    return copy;
}

ConnectResponse ConnectResponse::fromJson(const QJsonObject &json)
{
    ConnectResponse r;
    r.id = JsonRead::requiredString(json, u"id"_s);
    r.number = JsonRead::requiredInt(json, u"number"_s);
    r.rabbitMqConfig = JsonRead::required<RabbitMQConfig>(json, u"rabbit_mq_config"_s);
    r.config = JsonRead::required<TerminalConfig>(json, u"config"_s);
    r.attributes = JsonRead::requiredArray(json, u"attributes"_s);
    r.tasks = JsonRead::requiredArray(json, u"tasks"_s);
    return r;
}

QJsonObject ConnectResponse::toJson() const
{
    return QJsonObject{{u"id"_s, id},
                       {u"number"_s, number},
                       {u"rabbit_mq_config"_s, rabbitMqConfig.toJson()},
                       {u"config"_s, config.toJson()},
                       {u"attributes"_s, attributes},
                       {u"tasks"_s, tasks}};
}
