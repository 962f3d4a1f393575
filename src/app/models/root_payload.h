#pragma once

#include <QJsonObject>
#include <QString>

// The pairing payload: which terminal and component this display talks to, and
// the names shown to staff when they confirm the pairing. Every object and every
// key is required; fromJson throws JsonParseError naming the key path.

// Where the subscription task is sent.
struct Connection {
    QString terminalId;    // "terminal_id": the POS terminal's id on the platform
    QString componentName; // "component_name": the terminal component receiving the task

    static Connection fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const Connection &) const = default;
};

struct PosTerminal {
    QString id;   // "id"
    QString name; // "name"

    static PosTerminal fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const PosTerminal &) const = default;
};

struct PosTerminalGroup {
    QString id;   // "id"
    QString name; // "name"

    static PosTerminalGroup fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const PosTerminalGroup &) const = default;
};

struct PosRestaurant {
    QString name;        // "name"
    QString companyName; // "company_name"
    QString address;     // "address"

    static PosRestaurant fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const PosRestaurant &) const = default;
};

struct TerminalInfo {
    PosTerminal terminal;            // "terminal"
    PosTerminalGroup terminalGroup;  // "terminal_group"
    PosRestaurant restaurant;        // "restaurant"

    static TerminalInfo fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const TerminalInfo &) const = default;
};

struct PayloadData {
    Connection connection;     // "connection"
    TerminalInfo terminalInfo; // "terminal_info"

    static PayloadData fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const PayloadData &) const = default;
};

struct RootPayload {
    int secondsLeft = 0;  // "seconds_left": validity left of the pairing code; kept, not used after pairing
    PayloadData payload;  // "payload"

    static RootPayload fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const RootPayload &) const = default;
};
