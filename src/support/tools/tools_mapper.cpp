/*
 * Converts configuration texts to colours and numbers, and amounts to price texts. The price
 * functions take one path: a double or Decimal becomes plain decimal text, cutToTwoPlaces() splits
 * that into sign, integer and fraction, and the caller joins the parts with or without thousands
 * groups. No arithmetic is done on the amount itself, so no digit changes on the way. The code
 * keeps no state, and calls do not depend on each other.
 */
#include "support/tools/tools_mapper.h"

#include "support/utils/decimal.h"

#include <QLocale>

#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A decimal amount cut to two places: sign, integer digits without leading
// zeros, exactly two fraction digits.
struct CutAmount {
    bool negative = false;
    QString integer;
    QString fraction;
};

// No amount has hundreds of digits; the limit keeps "1e999999" from turning
// into a megabyte of zeros.
constexpr int kMaxExponent = 400;

// Reads sign, mantissa and exponent, then moves the point within the digit string. "-12.349" gives
// digits "12349" with the point at 2, so "12" and "349", and the fraction is cut to "34". Text
// left over at the end gives nothing.
std::optional<CutAmount> cutToTwoPlaces(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    QString digits; // mantissa digits without the point
    qsizetype pointAt = -1;
    for (; i < n; ++i) {
        const QChar c = text[i];
        // isDigit() also accepts digits of other scripts; the limit keeps to ASCII, which the
        // subtraction of '0' in the exponent relies on.
        if (c.isDigit() && c.unicode() < 128) {
            digits.append(c);
        } else if (c == u'.' && pointAt < 0) {
            pointAt = digits.size();
        } else {
            break;
        }
    }
    // A lone sign or a lone point has no digits and is refused, while ".5" and "5." pass.
    if (digits.isEmpty())
        return std::nullopt;
    if (pointAt < 0)
        pointAt = digits.size();

    long exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == u'-' || text[i] == u'+')) {
            expNegative = text[i] == u'-';
            ++i;
        }
        const qsizetype expStart = i;
        for (; i < n && text[i].isDigit() && text[i].unicode() < 128; ++i) {
            exponent = exponent * 10 + (text[i].unicode() - u'0');
            // Checked after each digit, so a long run of digits cannot overflow the number.
            if (exponent > kMaxExponent)
                return std::nullopt;
        }
        if (i == expStart)
            return std::nullopt;
        if (expNegative)
            exponent = -exponent;
    }
    if (i != n)
        return std::nullopt;

    // For "1e3" the point moves from 1 to 4, past the single digit, and three zeros are added to
    // give "1000". For "12e-4" it moves from 2 to -2, so the fraction becomes "0012" and is cut to
    // "00".
    const long point = static_cast<long>(pointAt) + exponent;
    QString integer;
    QString fraction;
    if (point <= 0) {
        integer = u"0"_s;
        fraction = QString(static_cast<qsizetype>(-point), u'0') + digits;
    } else if (point >= digits.size()) {
        integer = digits + QString(static_cast<qsizetype>(point - digits.size()), u'0');
    } else {
        integer = digits.left(point);
        fraction = digits.mid(point);
    }

    // The last digit is kept even when it is zero, so "000" becomes "0" and not an empty text.
    qsizetype firstNonZero = 0;
    while (firstNonZero < integer.size() - 1 && integer[firstNonZero] == u'0')
        ++firstNonZero;
    integer = integer.mid(firstNonZero);
    // Padding comes before the cut: "5" becomes "500" and then "50", and an empty fraction becomes
    // "00".
    fraction = QString(fraction + u"00"_s).left(2);

    // Cutting -0.001 leaves zero, which has no sign.
    if (integer == u"0"_s && fraction == u"00"_s)
        negative = false;
    return CutAmount{negative, integer, fraction};
}

// "1234567" -> "1 234 567": a space before every group of three digits
// counted from the right. The sign stays in front of the digits.
QString groupThousands(const CutAmount &amount)
{
    const QString &digits = amount.integer;
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (amount.negative)
        out.append(u'-');
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // With seven digits a space falls before index 1, where six remain, and before index 4,
        // where three remain. The test on i keeps a space from leading a six-digit amount.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.append(u' ');
        out.append(digits[i]);
    }
    return out;
}

QString shortestText(double x)
{
    // The 'f' format writes large and tiny values without an exponent, with just as many digits as
    // identify the double.
    return QString::number(x, 'f', QLocale::FloatingPointShortest);
}

} // namespace

QColor ToolsMapper::asColor(QStringView text)
{
    QString digits;
    // Six digits, or seven characters counting the '#', carry no alpha, so "ff" goes in front:
    // "#1E1E1E" is read as "ff1E1E1E".
    if (text.size() == 6 || text.size() == 7)
        digits = u"ff"_s;
    QString rest = text.toString();
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0)
        rest.remove(hash, 1);
    digits += rest;

    // Strict: QString::toULongLong would also take "0x", signs and blanks.
    if (digits.isEmpty() || digits.size() > 16)
        throw std::invalid_argument("colour text is not hexadecimal");
    for (const QChar c : std::as_const(digits)) {
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hex)
            throw std::invalid_argument("colour text is not hexadecimal");
    }
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    if (!ok)
        throw std::invalid_argument("colour text is not hexadecimal");
    // Only the last eight digits count. fromRgba() takes the top byte as alpha, which the plain
    // QRgb constructor of QColor would ignore.
    return QColor::fromRgba(static_cast<QRgb>(value & 0xffffffffULL));
}

std::optional<double> ToolsMapper::asDoubleNullable(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (!value.isString())
        return std::nullopt; // null, booleans, lists and maps hold no number
    QString text = value.toString();
    text.remove(u' ');
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

QString ToolsMapper::twoAfterDotText(QStringView decimalText)
{
    const auto cut = cutToTwoPlaces(decimalText);
    if (!cut)
        return decimalText.toString();
    return (cut->negative ? u"-"_s : QString()) + cut->integer + u'.' + cut->fraction;
}

QString ToolsMapper::roundPrice_twoAfterDotText(QStringView decimalText)
{
    const auto cut = cutToTwoPlaces(decimalText);
    if (!cut)
        return decimalText.toString();
    return groupThousands(*cut) + u'.' + cut->fraction;
}

QString ToolsMapper::roundPrice_optionalDotText(QStringView decimalText)
{
    const auto cut = cutToTwoPlaces(decimalText);
    if (!cut)
        return decimalText.toString();
    // The choice is made after the cut, so 1234.009 reads "1 234" without a fraction.
    if (cut->fraction == u"00"_s)
        return groupThousands(*cut);
    return groupThousands(*cut) + u'.' + cut->fraction;
}

QString ToolsMapper::twoAfterDot(double x)
{
    return twoAfterDotText(shortestText(x));
}

QString ToolsMapper::roundPrice_twoAfterDot(double x)
{
    return roundPrice_twoAfterDotText(shortestText(x));
}

QString ToolsMapper::roundPrice_optionalDot(double x)
{
    return roundPrice_optionalDotText(shortestText(x));
}

QString ToolsMapper::twoAfterDot(const Decimal &x)
{
    return twoAfterDotText(x.toString());
}

QString ToolsMapper::roundPrice_twoAfterDot(const Decimal &x)
{
    return roundPrice_twoAfterDotText(x.toString());
}

QString ToolsMapper::roundPrice_optionalDot(const Decimal &x)
{
    return roundPrice_optionalDotText(x.toString());
}
