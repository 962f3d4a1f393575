/*
 * Converts amounts between JSON values and Decimal, choosing the route by JSON type so that 64-bit
 * integers never pass through a double.
 */
#include "app/models/decimal_converter.h"

#include <QString>

#include <limits>

namespace {

// Integers that fit 64 bits (and doubles with an integral value in range)
// come back exactly.
std::optional<qint64> exactInteger(const QJsonValue &value)
{
    constexpr qint64 kSentinel = std::numeric_limits<qint64>::min();
    const qint64 integer = value.toInteger(kSentinel);
    // Getting the sentinel twice, even with 0 as the default, means the value really is the
    // smallest qint64.
    if (integer != kSentinel || value.toInteger(0) == kSentinel)
        return integer;
    return std::nullopt;
}

} // namespace

std::optional<Decimal> DecimalConverter::fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return Decimal();
    case QJsonValue::Double:
        if (const auto exact = exactInteger(value))
            return Decimal(*exact);
        return Decimal::fromDouble(value.toDouble());
    case QJsonValue::String:
        return fromText(QStringView(value.toString()));
    default:
        return std::nullopt;
    }
}

std::optional<Decimal> DecimalConverter::fromText(QStringView text)
{
    return Decimal::tryParse(text);
}

QJsonValue DecimalConverter::toJson(const Decimal &value)
{
    return value.toString();
}
