#pragma once

#include <QString>
#include <QStringView>

#include <boost/multiprecision/cpp_int.hpp>

#include <compare>
#include <optional>
#include <string_view>

class QDebug;

// An exact decimal number: an unscaled integer and the number of decimal
// places (the scale), so 12.50 is (1250, 2). Money, quantities and weights are
// kept in this form from the moment they are read until a view turns them into
// text; a double is only ever made for display (toDouble).
//
// Arithmetic keeps every digit: a sum has the larger scale of its operands and
// a product the sum of their scales. Equality and ordering compare values, so
// 12.5 == 12.50, while toString() shows the scale ("12.50").
class Decimal final
{
public:
    using Integer = boost::multiprecision::cpp_int;

    // Texts longer than this are refused: no amount needs them, and a huge
    // exponent or digit run in a broker message must not cost seconds of
    // arithmetic later.
    static constexpr qsizetype kMaxTextLength = 400;
    static constexpr int kMaxExponent = 400;

    Decimal() = default;
    explicit Decimal(qint64 value) : m_unscaled(value) {}
    // A negative scale is folded into the unscaled value (scale 0).
    Decimal(Integer unscaled, int scale);

    // Accepts an optional sign, digits with an optional fraction, and an
    // optional exponent: "5", "-0.29", "12.50", "+.5", "5.", "1e3",
    // "1.5E-7". No white space, no "NaN"/"inf", no thousands separators.
    static std::optional<Decimal> tryParse(QStringView text);
    static std::optional<Decimal> tryParse(std::string_view text);
    // The shortest decimal text that reads back as the same double, so 12.5
    // gives 12.5 and 0.1 gives 0.1 (not 0.1000000000000000055...). None for
    // NaN and infinities.
    static std::optional<Decimal> fromDouble(double value);

    const Integer &unscaled() const { return m_unscaled; }
    int scale() const { return m_scale; }
    bool isZero() const { return m_unscaled.is_zero(); }
    int sign() const { return m_unscaled.sign(); }

    Decimal operator+(const Decimal &other) const;
    Decimal operator-(const Decimal &other) const;
    Decimal operator*(const Decimal &other) const;
    Decimal operator-() const { return {-m_unscaled, m_scale}; }
    Decimal &operator+=(const Decimal &other) { return *this = *this + other; }
    Decimal &operator-=(const Decimal &other) { return *this = *this - other; }
    Decimal &operator*=(const Decimal &other) { return *this = *this * other; }

    bool operator==(const Decimal &other) const { return compare(other) == 0; }
    std::weak_ordering operator<=>(const Decimal &other) const;

    // Decimal text with exactly scale() places: "381.0", "12.50", "-0.29", "5".
    QString toString() const;
    // Nearest double to the exact value (for display and animation only).
    double toDouble() const;
    // The value with exactly `places` decimal places (places < 0 counts as 0),
    // rounded half away from zero: 2.345 -> 2.35, -2.345 -> -2.35, 2.5 -> 2.50.
    Decimal rounded(int places) const;
    // The same value with trailing fractional zeros dropped: 12.50 -> 12.5.
    Decimal normalized() const;

private:
    int compare(const Decimal &other) const;
    static Integer pow10(int exponent);

    Integer m_unscaled;
    int m_scale = 0;
};

QDebug operator<<(QDebug debug, const Decimal &value);
