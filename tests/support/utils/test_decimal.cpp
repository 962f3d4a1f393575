/*
 * Checks Decimal, a decimal number that keeps its digits exactly and whose scale, the count of
 * places after the point, shows in its text but does not count in comparisons. Results are mostly
 * compared as text, because toString() reveals both the digits and the scale. Each _data() slot
 * fills a table that Qt Test feeds row by row to the slot of the same name, so column names and
 * types must match the QFETCH lines there. The arithmetic, comparison and rounding checks build
 * their operands with dec(), so when parsing breaks, look at the parsing failures first.
 */
#include "support/utils/decimal.h"

#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {
Decimal dec(const QString &text)
{
    const auto d = Decimal::tryParse(QStringView(text));
    // qFatal() ends the whole test program instead of failing one row, so give dec() only text
    // that must parse. Text that should be refused belongs in parseText_data().
    if (!d)
        qFatal("not a decimal: %s", qPrintable(text));
    return *d;
}
} // namespace

class TestDecimal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parseText_data();
    void parseText();
    void parseLatin1MatchesUtf16();
    void fromDouble_data();
    void fromDouble();
    void longDigitRunsStayExact();
    void arithmeticKeepsScale_data();
    void arithmeticKeepsScale();
    void comparesByValue();
    void rounded_data();
    void rounded();
    void toDouble();
};

void TestDecimal::parseText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("scale");

    QTest::newRow("two places kept") << u"12.50"_s << true << u"12.50"_s << 2;
    QTest::newRow("integer") << u"5"_s << true << u"5"_s << 0;
    QTest::newRow("negative fraction") << u"-0.29"_s << true << u"-0.29"_s << 2;
    QTest::newRow("negative integer") << u"-123"_s << true << u"-123"_s << 0;
    QTest::newRow("plus sign") << u"+7.0"_s << true << u"7.0"_s << 1;
    QTest::newRow("leading zeros") << u"007.10"_s << true << u"7.10"_s << 2;
    QTest::newRow("no integer part") << u".5"_s << true << u"0.5"_s << 1;
    QTest::newRow("trailing dot") << u"5."_s << true << u"5"_s << 0;
    // The exponent moves the point and leaves no trace in the text. Scale stops at 0 here, because
    // 1000 has no places after the point.
    QTest::newRow("exponent") << u"1e3"_s << true << u"1000"_s << 0;
    // One of the two places is used up by the exponent: 2 - 1 leaves scale 1, and the remaining
    // zero is kept.
    QTest::newRow("exponent keeps places") << u"1.50e1"_s << true << u"15.0"_s << 1;
    // The one written place plus seven from the exponent give scale 8.
    QTest::newRow("negative exponent") << u"1.5E-7"_s << true << u"0.00000015"_s << 8;
    QTest::newRow("double style exponent") << u"1e+21"_s << true << u"1000000000000000000000"_s << 0;
    // Zero loses its minus sign but keeps its two places.
    QTest::newRow("negative zero") << u"-0.00"_s << true << u"0.00"_s << 2;

    // From here on the text must be refused. The last two columns are fillers, since parseText()
    // returns before it fetches them.
    QTest::newRow("garbage") << u"abc"_s << false << QString() << 0;
    QTest::newRow("empty") << QString() << false << QString() << 0;
    QTest::newRow("two dots") << u"1.2.3"_s << false << QString() << 0;
    QTest::newRow("sign only") << u"-"_s << false << QString() << 0;
    QTest::newRow("dot only") << u"."_s << false << QString() << 0;
    QTest::newRow("comma decimal") << u"12,50"_s << false << QString() << 0;
    QTest::newRow("surrounding space") << u" 12.5"_s << false << QString() << 0;
    QTest::newRow("trailing letters") << u"12.5 rub"_s << false << QString() << 0;
    QTest::newRow("bare exponent") << u"1e"_s << false << QString() << 0;
    QTest::newRow("exponent without digits") << u"1e+"_s << false << QString() << 0;
    QTest::newRow("nan") << u"NaN"_s << false << QString() << 0;
    QTest::newRow("infinity") << u"Infinity"_s << false << QString() << 0;
    QTest::newRow("hex") << u"0x10"_s << false << QString() << 0;
    QTest::newRow("double sign") << u"--5"_s << false << QString() << 0;
    // Short enough to pass a length check, so the exponent itself has to be refused: written out,
    // this number would take a billion digits.
    QTest::newRow("huge exponent") << u"1e999999999"_s << false << QString() << 0;
    // One character over the limit and nothing but digits, so only its length can make it invalid.
    QTest::newRow("overlong text") << QString(Decimal::kMaxTextLength + 1, u'9') << false << QString() << 0;
}

void TestDecimal::parseText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto d = Decimal::tryParse(QStringView(text));
    QCOMPARE(d.has_value(), valid);
    if (!valid)
        return;
    QFETCH(QString, shown);
    QFETCH(int, scale);
    QCOMPARE(d->toString(), shown);
    QCOMPARE(d->scale(), scale);
}

void TestDecimal::parseLatin1MatchesUtf16()
{
    // The std::string_view overload must agree with the QStringView one. The zeros right after the
    // point are the digits easily lost: .0089 must not become .89.
    const auto a = Decimal::tryParse(std::string_view("-1234567.0089"));
    QVERIFY(a);
    QCOMPARE(a->toString(), u"-1234567.0089"_s);
    QVERIFY(!Decimal::tryParse(std::string_view("12a")));
}

void TestDecimal::fromDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");

    // The shortest text that reads back as the same double, never the binary
    // expansion (0.29 is 0.28999999999999998002 as a double).
    QTest::newRow("12.5") << 12.5 << u"12.5"_s;
    QTest::newRow("0.29") << 0.29 << u"0.29"_s;
    QTest::newRow("1.15") << 1.15 << u"1.15"_s;
    QTest::newRow("0.1") << 0.1 << u"0.1"_s;
    QTest::newRow("integral") << 5.0 << u"5"_s;
    QTest::newRow("negative") << -123.45 << u"-123.45"_s;
    QTest::newRow("large") << 1e21 << u"1000000000000000000000"_s;
    QTest::newRow("small") << 1e-7 << u"0.0000001"_s;
    // The smallest double has the shortest text 5e-324, which written out is 323 zeros after the
    // point and then the 5.
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min()
                                        << u"0."_s + QString(323, u'0') + u"5"_s;
}

void TestDecimal::fromDouble()
{
    QFETCH(double, value);
    QFETCH(QString, shown);
    const auto d = Decimal::fromDouble(value);
    QVERIFY(d);
    QCOMPARE(d->toString(), shown);
    // Ties fromDouble() to the parser as well as to the table: Qt's shortest text for the value,
    // exponent form included, must parse to the same digits and scale.
    QCOMPARE(d->toString(),
             Decimal::tryParse(QStringView(QString::number(value, 'g', QLocale::FloatingPointShortest)))->toString());

    QVERIFY(!Decimal::fromDouble(std::numeric_limits<double>::quiet_NaN()));
    QVERIFY(!Decimal::fromDouble(std::numeric_limits<double>::infinity()));
}

void TestDecimal::longDigitRunsStayExact()
{
    // More digits than a machine word holds, across the 19-digit chunk seams.
    const QString text = u"-123456789012345678901234567890.123456789012345678901"_s;
    const Decimal d = dec(text);
    QCOMPARE(d.toString(), text);
    QCOMPARE(d.scale(), 21);
    // Adding one unit in the last place to a negative number shrinks its magnitude, so the final
    // 901 becomes 900. The new trailing zeros stay because the scale is still 21.
    QCOMPARE((d + dec(u"0.000000000000000000001"_s)).toString(),
             u"-123456789012345678901234567890.123456789012345678900"_s);
    QCOMPARE(dec(u"10000000000000000000"_s).toString(), u"10000000000000000000"_s); // 20 digits
    QCOMPARE(dec(u"9999999999999999999"_s).toString(), u"9999999999999999999"_s);   // 19 digits
}

void TestDecimal::arithmeticKeepsScale_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("sum");
    QTest::addColumn<QString>("difference");
    QTest::addColumn<QString>("product");

    // Sums take the larger scale, max(0, 1) = 1. Products add the scales, 0 + 1 = 1, which is why
    // 1575 is shown as 1575.0.
    QTest::newRow("larger scale wins in sums") << u"150"_s << u"10.5"_s << u"160.5"_s << u"139.5"_s << u"1575.0"_s;
    // Scales 3 and 2 give 3 places in the sum and difference and 5 in the product, trailing zeros
    // included.
    QTest::newRow("scales add in products")
        << u"0.350"_s << u"3200.00"_s << u"3200.350"_s << u"-3199.650"_s << u"1120.00000"_s;
    QTest::newRow("binary-inexact values") << u"0.1"_s << u"0.2"_s << u"0.3"_s << u"-0.1"_s << u"0.02"_s;
    QTest::newRow("signs") << u"-2.5"_s << u"4"_s << u"1.5"_s << u"-6.5"_s << u"-10.0"_s;
    QTest::newRow("zero keeps scale") << u"0.00"_s << u"0"_s << u"0.00"_s << u"0.00"_s << u"0.00"_s;
}

void TestDecimal::arithmeticKeepsScale()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, sum);
    QFETCH(QString, difference);
    QFETCH(QString, product);
    QCOMPARE((dec(a) + dec(b)).toString(), sum);
    QCOMPARE((dec(a) - dec(b)).toString(), difference);
    QCOMPARE((dec(a) * dec(b)).toString(), product);
    // Swapping the operands must change neither the digits nor the scale.
    QCOMPARE((dec(b) * dec(a)).toString(), product);
}

void TestDecimal::comparesByValue()
{
    // Equality ignores scale, so code that cares about the number of places has to compare scale()
    // or the text.
    QCOMPARE(dec(u"12.5"_s), dec(u"12.50"_s));
    QVERIFY(dec(u"12.5"_s) != dec(u"12.51"_s));
    QVERIFY(dec(u"0.29"_s) < dec(u"0.3"_s));
    // Below zero the larger magnitude is the smaller number, so comparing digits alone would get
    // this pair wrong.
    QVERIFY(dec(u"-1"_s) < dec(u"-0.999"_s));
    QVERIFY(dec(u"100"_s) > dec(u"99.999"_s));
    QVERIFY(dec(u"0.000"_s).isZero());
    QVERIFY(Decimal().isZero());
    QVERIFY(!dec(u"0.001"_s).isZero());
    QCOMPARE(dec(u"-0.5"_s).sign(), -1);
    QCOMPARE(dec(u"12.50"_s).normalized().toString(), u"12.5"_s);
    // normalized() drops zeros only after the point; the zeros of 100 are part of its value.
    QCOMPARE(dec(u"100"_s).normalized().toString(), u"100"_s);
    QCOMPARE(dec(u"-0.000"_s).normalized().toString(), u"0"_s);
}

void TestDecimal::rounded_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("expected");

    QTest::newRow("half up") << u"2.345"_s << 2 << u"2.35"_s;
    QTest::newRow("half away from zero, negative") << u"-2.345"_s << 2 << u"-2.35"_s;
    // The whole tail decides in one step. Rounding digit by digit would turn 2.344999 into 2.345
    // and then wrongly into 2.35.
    QTest::newRow("below half") << u"2.344999"_s << 2 << u"2.34"_s;
    QTest::newRow("carry into integer") << u"9.995"_s << 2 << u"10.00"_s;
    QTest::newRow("pads to places") << u"2.5"_s << 2 << u"2.50"_s;
    QTest::newRow("to integer") << u"0.5"_s << 0 << u"1"_s;
    QTest::newRow("negative to integer") << u"-0.5"_s << 0 << u"-1"_s;
    // The sign goes once the digits round away, so no "-0.00" is shown.
    QTest::newRow("small negative to zero") << u"-0.004"_s << 2 << u"0.00"_s;
    // A negative count is treated as 0 and does not round to tens, which would give 10.
    QTest::newRow("negative places as zero") << u"12.7"_s << -1 << u"13"_s;
}

void TestDecimal::rounded()
{
    QFETCH(QString, value);
    QFETCH(int, places);
    QFETCH(QString, expected);
    QCOMPARE(dec(value).rounded(places).toString(), expected);
}

void TestDecimal::toDouble()
{
    QCOMPARE(dec(u"0.29"_s).toDouble(), 0.29);
    QCOMPARE(dec(u"381.0"_s).toDouble(), 381.0);
    QCOMPARE(dec(u"-1.15"_s).toDouble(), -1.15);
    // 1/3-style long fractions still land on the nearest double.
    QCOMPARE(dec(u"0.1000000000000000055511151231257827"_s).toDouble(), 0.1);
}

QTEST_GUILESS_MAIN(TestDecimal)
#include "test_decimal.moc"
