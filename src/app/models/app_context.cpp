#include "app/models/app_context.h"

#include "app/models/app_context_keys.h"
#include "app/models/decimal_converter.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace AppContextJson;

namespace {

template <typename T> QJsonArray toJsonArray(const QList<T> &items)
{
    QJsonArray out;
    for (const T &item : items)
        out.append(item.toJson());
    return out;
}

} // namespace

// ---------------------------------------------------------------- records

Decimal getTotalPrice(const QList<ModifierItem> &modifiers)
{
    Decimal total;
    for (const ModifierItem &m : modifiers)
        total += m.price * m.quantity;
    return total;
}

QJsonObject ModifierItem::toJson() const
{
    return QJsonObject{{Key::name, name},
                       {Key::quantity, DecimalConverter::toJson(quantity)},
                       {Key::price, DecimalConverter::toJson(price)}};
}

Decimal ProductItem::getDishTotalPrice() const
{
    return quantity * price;
}

Decimal ProductItem::getTotalPrice() const
{
    return quantity * (price + ::getTotalPrice(modifiers));
}

bool ProductItem::isEmpty() const
{
    static const Decimal one(1);
    return name.isEmpty() && modifiers.isEmpty() && (quantity.isZero() || quantity == one) && price.isZero();
}

QJsonObject ProductItem::toJson() const
{
    return QJsonObject{{Key::name, name},
                       {Key::quantity, DecimalConverter::toJson(quantity)},
                       {Key::price, DecimalConverter::toJson(price)},
                       {Key::modifiers, toJsonArray(modifiers)}};
}

QJsonObject OrderItem::toJson() const
{
    QJsonObject out{{Key::itemType, itemType}, {Key::primary, primary.toJson()}};
    if (secondary)
        out.insert(Key::secondary, secondary->toJson());
    out.insert(Key::modifiers, toJsonArray(modifiers));
    return out;
}

QJsonObject Client::toJson() const
{
    return QJsonObject{{Key::name, name},
                       {Key::surname, surname},
                       {Key::phoneNumber, phoneNumber},
                       {Key::cardNumber, cardNumber},
                       {Key::imageUrl, imageUrl}};
}

QJsonObject Promotion::toJson() const
{
    return QJsonObject{{Key::name, name}, {Key::tags, QJsonArray::fromStringList(tags)}, {Key::imageUrl, imageUrl}};
}

QJsonObject Recommendation::toJson() const
{
    return QJsonObject{{Key::name, name},
                       {Key::tags, QJsonArray::fromStringList(tags)},
                       {Key::imageUrl, imageUrl},
                       {Key::price, DecimalConverter::toJson(price)},
                       {Key::weight, DecimalConverter::toJson(weight)},
                       {Key::weightType, weightType}};
}

QJsonObject Loyalty::toJson() const
{
    return QJsonObject{{Key::recommendations, toJsonArray(recommendations)},
                       {Key::promotions, toJsonArray(promotions)},
                       {Key::anonymousGreetingText, anonymousGreetingText},
                       {Key::anonymousLoyaltyText, anonymousLoyaltyText},
                       {Key::anonymousQrData, anonymousQrData},
                       {Key::clientGreetingMessage, clientGreetingMessage},
                       {Key::clientPointsTotal, clientPointsTotal},
                       {Key::clientPointsAvailable, clientPointsAvailable},
                       {Key::orderPointsSpent, orderPointsSpent},
                       {Key::orderPointsEarned, orderPointsEarned},
                       {Key::promotionsApplied, promotionsApplied},
                       {Key::bonusEarnEnabled, bonusEarnEnabled},
                       {Key::loyaltyEnabled, loyaltyEnabled}};
}

Decimal Order::getTotalPrice() const
{
    Decimal total;
    for (const OrderItem &item : orderItems) {
        total += item.primary.getTotalPrice();
        if (item.secondary)
            total += item.secondary->getTotalPrice();
        total += ::getTotalPrice(item.modifiers);
    }
    return total;
}

QJsonObject Order::toJson() const
{
    QJsonObject out{{Key::orderItems, toJsonArray(orderItems)},
                    {Key::id, id},
                    {Key::number, number},
                    {Key::loyalty, loyalty.toJson()}};
    if (client)
        out.insert(Key::client, client->toJson());
    out.insert(Key::discountAmount, DecimalConverter::toJson(discountAmount));
    out.insert(Key::status, status);
    return out;
}

QJsonObject AppContext::toJson() const
{
    QJsonObject out;
    if (terminalId)
        out.insert(Key::terminalId, *terminalId);
    if (greetingText)
        out.insert(Key::greetingText, *greetingText);
    if (greetingLogoImage)
        out.insert(Key::greetingLogoImage, *greetingLogoImage);
    out.insert(Key::greetingPromoImages, QJsonArray::fromStringList(greetingPromoImages));
    if (currentIikoScreen)
        out.insert(Key::currentIikoScreen, *currentIikoScreen);
    if (orderOpened)
        out.insert(Key::orderOpened, *orderOpened);
    if (order)
        out.insert(Key::order, order->toJson());
    return out;
}

QStringList AppContext::keyOrderAt(const QStringList &path)
{
    Kind kind = Kind::AppContext;
    for (const QString &key : path) {
        const auto entries = keyOrder(kind);
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const KeyEntry &e) { return e.key == key; });
        if (it == entries.end())
            return {};
        kind = it->child;
    }
    QStringList keys;
    for (const KeyEntry &entry : keyOrder(kind))
        keys << QString(entry.key);
    return keys;
}
