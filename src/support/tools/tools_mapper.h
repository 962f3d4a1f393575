#pragma once

#include <QColor>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

class Decimal;

// Turns configuration values into what the display draws with (colour texts
// into colours, loose numbers into doubles) and amounts into the price texts
// the guest reads. Stateless; registered once so views reach it like any
// other tool, but every operation is static.
//
// Price texts are cut, never rounded, and they are worked out on the decimal
// digits of the amount: binary arithmetic would turn 0.29 into 0.28.
class ToolsMapper final
{
public:
    // "#1E1E1E" and "1E1E1E" give an opaque colour; "#801E1E1E" and
    // "801E1E1E" carry their own alpha in the first two digits. Short forms
    // are not expanded ("#FFF" is the fully transparent 0x00000FFF).
    // Throws std::invalid_argument when the digits are not hexadecimal.
    static QColor asColor(QStringView text);

    // A JSON number as it is; a text with a number in it ("12 .5") read after
    // dropping its spaces; anything else, and values that are not finite,
    // give nothing.
    static std::optional<double> asDoubleNullable(const QJsonValue &value);

    // 1.999 -> "1.99", 5 -> "5.00", 0.29 -> "0.29". A double is taken on its
    // shortest decimal form (the text that reads back as the same double).
    static QString twoAfterDot(double x);
    static QString twoAfterDot(const Decimal &x);
    // 1234567.5 -> "1 234 567.50"
    static QString roundPrice_twoAfterDot(double x);
    static QString roundPrice_twoAfterDot(const Decimal &x);
    // 1234 -> "1 234", 1234.5 -> "1 234.50"
    static QString roundPrice_optionalDot(double x);
    static QString roundPrice_optionalDot(const Decimal &x);

    // The same texts from a plain decimal text ("-12.349", "1e3"). A text
    // that is not a number comes back unchanged, so a fault shows on screen
    // instead of turning into a plausible price.
    static QString twoAfterDotText(QStringView decimalText);
    static QString roundPrice_twoAfterDotText(QStringView decimalText);
    static QString roundPrice_optionalDotText(QStringView decimalText);
};
