#pragma once

#include "app/models/json_parse_error.h"
#include "support/utils/decimal.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct TextItem;

// The state of the cashier's terminal as the guest display needs it. It comes
// as JSON (camelCase keys) from the broker and from the subscription answer.
//
// Every record is a plain value: fields are set by fromJson and then only
// read. fromJson fills a default for every absent or null key and ignores
// unknown keys; a key holding the wrong JSON type, or a decimal text that is
// not a number, throws JsonParseError naming the key path. Amounts are exact
// decimals: a text is taken by its digits ("12.50" keeps its two places); a
// JSON number is taken exactly when it is an integer and otherwise by its
// shortest round-trip text (12.50 arrives as 12.5).
// toJson writes decimals as texts.

// Texts the terminal sends for the guest to read (names, greetings,
// invitations) are cut to this many characters, the last one an "…",
// when read. Laying out one unbroken line of 200,000 characters blocks the
// UI for many seconds; no screen shows more than a few lines of any of them.
// A promotion's name is the one exception: it carries markup, which is read
// on the whole text, and the cut applies to what the markup shows.
constexpr qsizetype kMaxShownTextLength = 300;
QString boundShownText(QString text);
std::optional<QString> boundShownText(std::optional<QString> text);
QStringList boundShownTexts(QStringList texts);

struct ModifierItem {
    QString name;
    Decimal quantity;
    Decimal price; // per unit

    static ModifierItem fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const ModifierItem &) const = default;
};

// Sum of price x quantity over the list, starting from 0.
Decimal getTotalPrice(const QList<ModifierItem> &modifiers);

struct ProductItem {
    QString name;
    Decimal quantity;
    Decimal price; // per unit
    QList<ModifierItem> modifiers;

    // quantity x price, without modifiers.
    Decimal getDishTotalPrice() const;
    // quantity x (price + the total of the product's own modifiers).
    Decimal getTotalPrice() const;
    // A placeholder the terminal sends in place of a product: no name, no
    // modifiers, quantity 0 or 1 and price 0.
    bool isEmpty() const;

    static ProductItem fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const ProductItem &) const = default;
};

struct OrderItem {
    qint64 itemType = 0;
    ProductItem primary;
    std::optional<ProductItem> secondary;
    QList<ModifierItem> modifiers;

    static OrderItem fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const OrderItem &) const = default;
};

// The identified guest.
struct Client {
    QString name;
    QString surname;
    QString phoneNumber;
    QString cardNumber;
    QString imageUrl;

    static Client fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const Client &) const = default;
};

struct Promotion {
    QString name; // may carry rich text markup
    QStringList tags;
    QString imageUrl;

    // The name as runs ready to draw, cut to `maxLines` lines (0 or less:
    // no limit). Defined with the markup, in tools_rich_text.cpp.
    QList<TextItem> getNameTextItems(int maxLines) const;

    static Promotion fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const Promotion &) const = default;
};

// A dish recommended to the guest.
struct Recommendation {
    QString name;
    QStringList tags;
    QString imageUrl;
    Decimal price;
    Decimal weight;
    QString weightType; // unit of weight

    static Recommendation fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const Recommendation &) const = default;
};

struct Loyalty {
    QList<Recommendation> recommendations;
    QList<Promotion> promotions;
    QString anonymousGreetingText;
    QString anonymousLoyaltyText;
    QString anonymousQrData; // content of the invitation QR code
    QString clientGreetingMessage;
    qint64 clientPointsTotal = 0;
    qint64 clientPointsAvailable = 0;
    double orderPointsSpent = 0.0; // the one point count that may have a fraction
    qint64 orderPointsEarned = 0;
    qint64 promotionsApplied = 0;
    bool bonusEarnEnabled = false;
    bool loyaltyEnabled = false;

    static Loyalty fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const Loyalty &) const = default;
};

struct Order {
    QList<OrderItem> orderItems;
    QString id;
    qint64 number = -1;
    Loyalty loyalty;
    std::optional<Client> client; // none for an anonymous guest
    Decimal discountAmount;
    QString status;

    bool isPayed() const { return status == QLatin1StringView("Closed"); }
    // Sum over the items of primary + secondary + the item's own modifiers.
    Decimal getTotalPrice() const;

    static Order fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const Order &) const = default;
};

struct AppContext {
    std::optional<QString> terminalId;
    std::optional<QString> greetingText;
    std::optional<QString> greetingLogoImage;
    QStringList greetingPromoImages;
    std::optional<QString> currentIikoScreen; // the screen the terminal shows
    std::optional<bool> orderOpened;
    std::optional<Order> order;

    bool isPaymentScreen() const { return currentIikoScreen == QLatin1StringView("OrderPayScreen"); }

    static AppContext fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // The keys toJson writes for the record at `path` (the keys from the
    // context down to it, list positions left out) in their documented order,
    // for a person to read them so (QJsonObject sorts its keys); empty where
    // the path leads to no record.
    static QStringList keyOrderAt(const QStringList &path);
    bool operator==(const AppContext &) const = default;
};
