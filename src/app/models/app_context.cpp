#include "app/models/app_context.h"

#include "app/models/app_context_keys.h"
#include "app/models/decimal_converter.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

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

// Writes JSON text with each record's keys in their documented order, which
// QJsonObject cannot keep (it sorts its keys).
class OrderedWriter
{
public:
    explicit OrderedWriter(bool indented) : m_indented(indented) {}

    QByteArray finish()
    {
        if (m_indented)
            m_out += '\n';
        return std::move(m_out);
    }

    void write(const QJsonValue &value, Kind kind, int depth)
    {
        if (value.isObject())
            writeObject(value.toObject(), kind, depth);
        else if (value.isArray())
            writeArray(value.toArray(), kind, depth);
        else
            writeScalar(value);
    }

private:
    void newline(int depth)
    {
        if (!m_indented)
            return;
        m_out += '\n';
        m_out.append(QByteArray(qsizetype(depth) * 4, ' '));
    }

    void writeObject(const QJsonObject &object, Kind kind, int depth)
    {
        m_out += '{';
        bool first = true;
        auto beginMember = [&] {
            if (!first)
                m_out += ',';
            first = false;
            newline(depth + 1);
        };
        auto endKey = [&] { m_out += m_indented ? ": " : ":"; };
        const auto entries = keyOrder(kind);
        qsizetype written = 0;
        for (const KeyEntry &entry : entries) {
            const auto it = object.constFind(entry.key);
            if (it == object.constEnd())
                continue;
            beginMember();
            // Our own keys are plain ASCII: no escaping needed.
            m_out += '"';
            m_out += QByteArrayView(entry.key.data(), entry.key.size());
            m_out += '"';
            endKey();
            write(it.value(), entry.child, depth + 1);
            ++written;
        }
        // Keys outside the table (none today) follow in Qt's own order.
        if (written < object.size()) {
            for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
                const QString key = it.key();
                if (std::any_of(entries.begin(), entries.end(), [&](const KeyEntry &e) { return e.key == key; }))
                    continue;
                beginMember();
                writeString(key);
                endKey();
                write(it.value(), Kind::Plain, depth + 1);
            }
        }
        if (!first)
            newline(depth);
        m_out += '}';
    }

    void writeArray(const QJsonArray &array, Kind kind, int depth)
    {
        m_out += '[';
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                m_out += ',';
            newline(depth + 1);
            write(array.at(i), kind, depth + 1);
        }
        if (!array.isEmpty())
            newline(depth);
        m_out += ']';
    }

    void writeScalar(const QJsonValue &value)
    {
        constexpr qint64 kNotInteger = std::numeric_limits<qint64>::min();
        switch (value.type()) {
        case QJsonValue::String:
            writeString(value.toString());
            break;
        case QJsonValue::Bool:
            m_out += value.toBool() ? "true" : "false";
            break;
        case QJsonValue::Double:
            if (const qint64 integer = value.toInteger(kNotInteger); integer != kNotInteger)
                m_out += QByteArray::number(integer);
            else if (std::isfinite(value.toDouble()))
                m_out += QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
            else
                m_out += "null";
            break;
        default:
            m_out += "null";
            break;
        }
    }

    void writeString(const QString &text)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        m_out += '"';
        const QByteArray utf8 = text.toUtf8();
        for (const char c : utf8) {
            switch (c) {
            case '"':
                m_out += "\\\"";
                break;
            case '\\':
                m_out += "\\\\";
                break;
            case '\b':
                m_out += "\\b";
                break;
            case '\f':
                m_out += "\\f";
                break;
            case '\n':
                m_out += "\\n";
                break;
            case '\r':
                m_out += "\\r";
                break;
            case '\t':
                m_out += "\\t";
                break;
            default:
                if (uchar(c) < 0x20) {
                    m_out += "\\u00";
                    m_out += kHex[uchar(c) >> 4];
                    m_out += kHex[uchar(c) & 0xF];
                } else {
                    m_out += c;
                }
            }
        }
        m_out += '"';
    }

    bool m_indented;
    QByteArray m_out;
};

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

QByteArray AppContext::toJsonText(QJsonDocument::JsonFormat format) const
{
    OrderedWriter writer(format == QJsonDocument::Indented);
    writer.write(toJson(), Kind::AppContext, 0);
    return writer.finish();
}
