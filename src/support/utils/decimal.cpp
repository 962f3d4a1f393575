#include "support/utils/decimal.h"

#include <QDebug>

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// Powers 10^0 to 10^19, the largest that fits 64 bits. The multiplication after the last entry
// wraps, which is defined for unsigned numbers, and its result is not used.
constexpr std::array<quint64, 20> kPow10 = [] {
    std::array<quint64, 20> table{};
    quint64 v = 1;
    for (auto &entry : table) {
        entry = v;
        v *= 10;
    }
    return table;
}();

// Digits are gathered in a machine word and folded into the big integer only
// every 19 digits, so ordinary amounts never touch the heap.
constexpr int kChunkDigits = 19;

template <typename Char> std::optional<Decimal> parseChars(const Char *begin, const Char *end)
{
    if (end - begin > Decimal::kMaxTextLength)
        return std::nullopt;
    const Char *p = begin;
    bool negative = false;
    if (p != end && (*p == Char('+') || *p == Char('-'))) {
        negative = *p == Char('-');
        ++p;
    }

    Decimal::Integer unscaled;
    quint64 chunk = 0;
    int chunkDigits = 0;
    bool bigUsed = false;
    // Appends the gathered digits to the big integer by shifting it left by as many places. With
    // 21 digits, the first 19 are assigned, then the value is multiplied by 100 and the last two
    // are added.
    auto flush = [&] {
        if (!bigUsed) {
            unscaled = chunk;
            bigUsed = true;
        } else {
            unscaled *= kPow10[chunkDigits];
            unscaled += chunk;
        }
        chunk = 0;
        chunkDigits = 0;
    };
    auto addDigit = [&](unsigned digit) {
        // Flushes only when a 20th digit arrives. Nineteen digits stay below 10^19 and so fit the
        // 64-bit chunk.
        if (chunkDigits == kChunkDigits)
            flush();
        chunk = chunk * 10 + digit;
        ++chunkDigits;
    };

    int digits = 0;
    int fractionDigits = 0;
    for (; p != end && *p >= Char('0') && *p <= Char('9'); ++p, ++digits)
        addDigit(unsigned(*p - Char('0')));
    if (p != end && *p == Char('.')) {
        ++p;
        for (; p != end && *p >= Char('0') && *p <= Char('9'); ++p, ++digits, ++fractionDigits)
            addDigit(unsigned(*p - Char('0')));
    }
    // Refuses "", "-" and "."; one digit on either side of the point is enough, as in "5." or
    // ".5".
    if (digits == 0)
        return std::nullopt;

    int exponent = 0;
    if (p != end && (*p == Char('e') || *p == Char('E'))) {
        ++p;
        bool expNegative = false;
        if (p != end && (*p == Char('+') || *p == Char('-'))) {
            expNegative = *p == Char('-');
            ++p;
        }
        const Char *expBegin = p;
        for (; p != end && *p >= Char('0') && *p <= Char('9'); ++p) {
            exponent = exponent * 10 + int(*p - Char('0'));
            // Checked after each digit, so a long run of exponent digits cannot overflow the int.
            if (exponent > Decimal::kMaxExponent)
                return std::nullopt;
        }
        // An exponent mark needs digits: "1e" and "1e+" are refused.
        if (p == expBegin)
            return std::nullopt;
        if (expNegative)
            exponent = -exponent;
    }
    // Anything left over, such as a space or the comma in "12,5", makes the whole text invalid.
    if (p != end)
        return std::nullopt;

    if (bigUsed) {
        if (chunkDigits > 0)
            flush();
    } else {
        unscaled = chunk;
    }
    if (negative)
        unscaled = -unscaled;
    // "1.5E-7" gives 15 with scale 1 + 7 = 8. "1e3" gives 1 with scale -3, which the constructor
    // turns into 1000 with scale 0.
    return Decimal(std::move(unscaled), fractionDigits - exponent);
}

} // namespace

Decimal::Decimal(Integer unscaled, int scale) : m_unscaled(std::move(unscaled)), m_scale(scale)
{
    if (m_scale < 0) {
        m_unscaled *= pow10(-m_scale);
        m_scale = 0;
    }
}

// The exponent must not be negative, as it is used as a table index; callers pass differences they
// have already ordered. Larger powers than the table holds are computed.
Decimal::Integer Decimal::pow10(int exponent)
{
    if (exponent < int(kPow10.size()))
        return {kPow10[size_t(exponent)]};
    return boost::multiprecision::pow(Integer(10), unsigned(exponent));
}

std::optional<Decimal> Decimal::tryParse(QStringView text)
{
    return parseChars(text.utf16(), text.utf16() + text.size());
}

std::optional<Decimal> Decimal::tryParse(std::string_view text)
{
    return parseChars(text.data(), text.data() + text.size());
}

std::optional<Decimal> Decimal::fromDouble(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // std::to_chars without a precision gives the shortest round-trip form,
    // the same digits as QString::number(v, 'g', FloatingPointShortest).
    std::array<char, 32> buffer{};
    // The longest shortest form of a double has 24 characters, so the buffer suffices, and its
    // exponent stays within kMaxExponent.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (result.ec != std::errc())
        return std::nullopt;
    return tryParse(std::string_view(buffer.data(), size_t(result.ptr - buffer.data())));
}

Decimal Decimal::operator+(const Decimal &other) const
{
    if (m_scale == other.m_scale)
        return {m_unscaled + other.m_unscaled, m_scale};
    // Scales the operand with fewer places up: 0.25 + 1.5 is 25 + 15 * 10 = 175 with scale 2, so
    // 1.75.
    if (m_scale > other.m_scale)
        return {m_unscaled + other.m_unscaled * pow10(m_scale - other.m_scale), m_scale};
    return {m_unscaled * pow10(other.m_scale - m_scale) + other.m_unscaled, other.m_scale};
}

Decimal Decimal::operator-(const Decimal &other) const
{
    return *this + -other;
}

Decimal Decimal::operator*(const Decimal &other) const
{
    return {m_unscaled * other.m_unscaled, m_scale + other.m_scale};
}

// Compares at a common scale without changing either operand: for 12.5 and 12.50 it compares 125 *
// 10 with 1250 and finds them equal.
int Decimal::compare(const Decimal &other) const
{
    if (m_scale == other.m_scale)
        return m_unscaled.compare(other.m_unscaled);
    if (m_scale > other.m_scale)
        return m_unscaled.compare(other.m_unscaled * pow10(m_scale - other.m_scale));
    return (m_unscaled * pow10(other.m_scale - m_scale)).compare(other.m_unscaled);
}

// Weak rather than strong, because equivalent values can still differ in scale and so in their
// text.
std::weak_ordering Decimal::operator<=>(const Decimal &other) const
{
    const int c = compare(other);
    if (c < 0)
        return std::weak_ordering::less;
    if (c > 0)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

QString Decimal::toString() const
{
    std::string digits = Integer(boost::multiprecision::abs(m_unscaled)).str();
    if (m_scale > 0) {
        // Pads so that one digit stays before the point: (-29, 2) goes from "29" to "029", "0.29"
        // and finally "-0.29".
        if (digits.size() <= size_t(m_scale))
            digits.insert(0, size_t(m_scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - size_t(m_scale), 1, '.');
    }
    if (m_unscaled.sign() < 0)
        digits.insert(0, 1, '-');
    return QString::fromLatin1(digits.data(), qsizetype(digits.size()));
}

double Decimal::toDouble() const
{
    // Going through the text lets the standard library round correctly once,
    // instead of dividing two doubles that are each already rounded.
    const QByteArray text = toString().toLatin1();
    double value = 0;
    std::from_chars(text.constData(), text.constData() + text.size(), value);
    return value;
}

Decimal Decimal::rounded(int places) const
{
    places = std::max(places, 0);
    if (places >= m_scale)
        return {m_unscaled * pow10(places - m_scale), places};
    const Integer divisor = pow10(m_scale - places);
    Integer quotient;
    Integer remainder;
    // For 2.345 to 2 places the divisor is 10, the quotient 234 and the remainder 5; twice 5
    // reaches 10, so the result is 235 with scale 2. The step takes its sign from m_unscaled
    // because the quotient may be 0, as when 0.5 is rounded to 0 places.
    boost::multiprecision::divide_qr(m_unscaled, divisor, quotient, remainder);
    // divide_qr truncates toward zero; the remainder carries the sign.
    if (Integer(boost::multiprecision::abs(remainder) * 2) >= divisor)
        quotient += m_unscaled.sign();
    return {std::move(quotient), places};
}

Decimal Decimal::normalized() const
{
    // Zero of whatever scale becomes plain 0 with scale 0.
    if (m_unscaled.is_zero())
        return {};
    Integer value = m_unscaled;
    int scale = m_scale;
    Integer quotient;
    Integer remainder;
    // Stops at scale 0, so zeros before the point stay: 100 remains 100, while (1250, 2) becomes
    // (125, 1).
    while (scale > 0) {
        boost::multiprecision::divide_qr(value, Integer(10), quotient, remainder);
        if (!remainder.is_zero())
            break;
        value = quotient;
        --scale;
    }
    return {std::move(value), scale};
}

QDebug operator<<(QDebug debug, const Decimal &value)
{
    // Restores the caller's spacing settings after nospace().
    QDebugStateSaver saver(debug);
    debug.nospace() << "Decimal(" << value.toString() << ')';
    return debug;
}
