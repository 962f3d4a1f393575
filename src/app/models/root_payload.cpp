/*
 * Reads and writes the pairing payload as a tree of small records, with RootPayload at the top and
 * the texts at the leaves. Each fromJson reads its own keys and leaves nested objects to
 * JsonRead::required, which calls the next record down. toJson walks the same tree with the same
 * keys. A key newly required in fromJson must be added to toJson too, or the output can no longer
 * be read back.
 */
#include "app/models/root_payload.h"

#include "app/models/json_read.h"

using namespace Qt::StringLiterals;

Connection Connection::fromJson(const QJsonObject &json)
{
    // The values go to the members by position. Both are texts, so a swapped order would still
    // compile and exchange the terminal id and the component name.
    return Connection{JsonRead::requiredString(json, u"terminal_id"_s),
                      JsonRead::requiredString(json, u"component_name"_s)};
}

QJsonObject Connection::toJson() const
{
    return QJsonObject{{u"terminal_id"_s, terminalId}, {u"component_name"_s, componentName}};
}

PosTerminal PosTerminal::fromJson(const QJsonObject &json)
{
    // Only presence and type are checked, so an empty id or name passes.
    return PosTerminal{JsonRead::requiredString(json, u"id"_s), JsonRead::requiredString(json, u"name"_s)};
}

QJsonObject PosTerminal::toJson() const
{
    return QJsonObject{{u"id"_s, id}, {u"name"_s, name}};
}

PosTerminalGroup PosTerminalGroup::fromJson(const QJsonObject &json)
{
    return PosTerminalGroup{JsonRead::requiredString(json, u"id"_s), JsonRead::requiredString(json, u"name"_s)};
}

QJsonObject PosTerminalGroup::toJson() const
{
    return QJsonObject{{u"id"_s, id}, {u"name"_s, name}};
}

PosRestaurant PosRestaurant::fromJson(const QJsonObject &json)
{
    return PosRestaurant{JsonRead::requiredString(json, u"name"_s),
                         JsonRead::requiredString(json, u"company_name"_s),
                         JsonRead::requiredString(json, u"address"_s)};
}

QJsonObject PosRestaurant::toJson() const
{
    return QJsonObject{{u"name"_s, name}, {u"company_name"_s, companyName}, {u"address"_s, address}};
}

TerminalInfo TerminalInfo::fromJson(const QJsonObject &json)
{
    // Braced values are evaluated from left to right: when several of these objects are faulty,
    // the error names the first one in this order.
    return TerminalInfo{JsonRead::required<PosTerminal>(json, u"terminal"_s),
                        JsonRead::required<PosTerminalGroup>(json, u"terminal_group"_s),
                        JsonRead::required<PosRestaurant>(json, u"restaurant"_s)};
}

QJsonObject TerminalInfo::toJson() const
{
    return QJsonObject{{u"terminal"_s, terminal.toJson()},
                       {u"terminal_group"_s, terminalGroup.toJson()},
                       {u"restaurant"_s, restaurant.toJson()}};
}

PayloadData PayloadData::fromJson(const QJsonObject &json)
{
    return PayloadData{JsonRead::required<Connection>(json, u"connection"_s),
                       JsonRead::required<TerminalInfo>(json, u"terminal_info"_s)};
}

QJsonObject PayloadData::toJson() const
{
    return QJsonObject{{u"connection"_s, connection.toJson()}, {u"terminal_info"_s, terminalInfo.toJson()}};
}

RootPayload RootPayload::fromJson(const QJsonObject &json)
{
    RootPayload p;
    // A fraction is cut off, so 12.9 is kept and written back as 12. There is no lower bound: a
    // negative number passes.
    p.secondsLeft = JsonRead::requiredInt(json, u"seconds_left"_s);
    // Each level puts its key in front of an error on the way out. A restaurant without its
    // address is reported as "payload.terminal_info.restaurant.address".
    p.payload = JsonRead::required<PayloadData>(json, u"payload"_s);
    return p;
}

QJsonObject RootPayload::toJson() const
{
    return QJsonObject{{u"seconds_left"_s, secondsLeft}, {u"payload"_s, payload.toJson()}};
}
