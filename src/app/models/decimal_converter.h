#pragma once

#include "support/utils/decimal.h"

#include <QJsonValue>
#include <QStringView>

#include <optional>

// How an amount of the guest context (price, quantity, weight, discount) is
// read from JSON and written back. Reading: absent or null is 0; an integer is
// taken exactly; any other value is read from its text, so the text "12.50"
// and the number 12.5 both work. Writing: the decimal text, as a JSON string
// ("12.5"), which every reader takes back unchanged.
struct DecimalConverter {
    // A value of a parsed JSON tree. Qt keeps integers that fit 64 bits as
    // integers; any other number only as a double, which is read by its
    // shortest round-trip text (12.50 has become 12.5). None when the value is
    // no decimal (a text that is not a number, a boolean, a list, an object).
    static std::optional<Decimal> fromJson(const QJsonValue &value);
    // The content of a JSON string: the digits as written, so "12.50" keeps
    // its two places. None when the text is not a decimal number.
    static std::optional<Decimal> fromText(QStringView text);

    static QJsonValue toJson(const Decimal &value);
};
