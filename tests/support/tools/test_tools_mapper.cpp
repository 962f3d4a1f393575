/*
 * Pins down how colour texts, JSON values and prices are converted. Most checks are tables: a
 * _data function fills the rows, and the test of the same name runs once per row, fetching the
 * columns by name, so names and types must agree on both sides. Prices come in two forms, as
 * doubles and as decimals, and both are cut after two places instead of rounded.
 */
#include "support/tools/tools_mapper.h"
#include "support/utils/decimal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

class TestToolsMapper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void asColor_data();
    void asColor();
    void asColorRejectsNonHex_data();
    void asColorRejectsNonHex();
    void asDoubleNullable_data();
    void asDoubleNullable();
    void priceTexts_data();
    void priceTexts();
    void priceTextsOfDecimals_data();
    void priceTextsOfDecimals();
    void priceTextOfMalformedTextIsShownAsIs();
};

void TestToolsMapper::asColor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("argb");

    QTest::newRow("# and six digits: opaque") << u"#1E1E1E"_s << 0xff1e1e1eu;
    QTest::newRow("six digits alone: opaque") << u"1e1e1e"_s << 0xff1e1e1eu;
    QTest::newRow("# and eight digits carry alpha") << u"#801E1E1E"_s << 0x801e1e1eu;
    QTest::newRow("eight digits: half-transparent red") << u"80FF0000"_s << 0x80ff0000u;
    // No ff is put in front, so the value stays 0x00000fff: its alpha is 0 and the colour is fully
    // transparent.
    QTest::newRow("short form is not expanded") << u"#FFF"_s << 0x00000fffu;
    // With ff in front this is ff1234567, nine digits. The low 32 bits are f1234567, so the alpha
    // ends up as f1.
    QTest::newRow("seven digits without # get ff and keep 32 bits") << u"1234567"_s << 0xf1234567u;
}

void TestToolsMapper::asColor()
{
    QFETCH(QString, text);
    QFETCH(quint32, argb);
    // rgba() packs alpha, red, green and blue into one number, so the comparison covers the alpha
    // as well.
    QCOMPARE(ToolsMapper::asColor(text).rgba(), argb);
}

void TestToolsMapper::asColorRejectsNonHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("letters beyond f") << u"#GG0000"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("only #") << u"#"_s;
    QTest::newRow("0x prefix") << u"0x1E1E1E"_s;
    QTest::newRow("blanks") << u"#1E 1E1E"_s;
    // A plain number parser may accept a sign, so this row makes sure that only hex digits pass.
    QTest::newRow("sign") << u"-1E1E1E"_s;
    QTest::newRow("css name") << u"red"_s;
    // Twenty hex digits need 80 bits. The overflow has to end in the exception, not in a colour
    // made from some of the digits.
    QTest::newRow("more digits than 64 bits") << u"#11223344556677889900"_s;
}

void TestToolsMapper::asColorRejectsNonHex()
{
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ToolsMapper::asColor(text));
}

void TestToolsMapper::asDoubleNullable_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("present");
    QTest::addColumn<double>("expected");

    QTest::newRow("integer") << QJsonValue(8) << true << 8.0;
    QTest::newRow("double") << QJsonValue(12.5) << true << 12.5;
    // The blank is ignored, so "12 .5" reads as 12.5.
    QTest::newRow("text with a space inside") << QJsonValue(u"12 .5"_s) << true << 12.5;
    QTest::newRow("text with exponent") << QJsonValue(u"1e2"_s) << true << 100.0;
    QTest::newRow("negative text") << QJsonValue(u"-3"_s) << true << -3.0;
    // In the rows marked false the expected 0.0 is only a filler and is not compared.
    QTest::newRow("letters") << QJsonValue(u"abc"_s) << false << 0.0;
    QTest::newRow("empty text") << QJsonValue(u""_s) << false << 0.0;
    // Common text parsers read "inf" and "nan" as numbers; here they must count as no value.
    QTest::newRow("infinity text") << QJsonValue(u"inf"_s) << false << 0.0;
    QTest::newRow("nan text") << QJsonValue(u"nan"_s) << false << 0.0;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false << 0.0;
    // Only numbers and texts convert: true does not become 1, and a list holding a single number
    // is not unpacked.
    QTest::newRow("boolean") << QJsonValue(true) << false << 0.0;
    QTest::newRow("list") << QJsonValue(QJsonArray{5}) << false << 0.0;
    QTest::newRow("map") << QJsonValue(QJsonObject{{u"a"_s, 1}}) << false << 0.0;
}

void TestToolsMapper::asDoubleNullable()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, present);
    QFETCH(double, expected);
    const auto result = ToolsMapper::asDoubleNullable(value);
    QCOMPARE(result.has_value(), present);
    // Reading an empty optional is undefined, so the value is compared only where one is expected.
    if (present)
        QCOMPARE(*result, expected);
}

void TestToolsMapper::priceTexts_data()
{
    // One input and its three texts: two places without grouping, two places with grouping, and
    // grouped with the places left out for whole amounts.
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("twoAfterDot");
    QTest::addColumn<QString>("twoAfterDotGrouped");
    QTest::addColumn<QString>("optionalDot");

    // Binary arithmetic on these gives 0.28, 1.14 and so on.
    QTest::newRow("0.29") << 0.29 << u"0.29"_s << u"0.29"_s << u"0.29"_s;
    QTest::newRow("1.15") << 1.15 << u"1.15"_s << u"1.15"_s << u"1.15"_s;
    QTest::newRow("4.35") << 4.35 << u"4.35"_s << u"4.35"_s << u"4.35"_s;
    QTest::newRow("cut, not rounded: 1.999") << 1.999 << u"1.99"_s << u"1.99"_s << u"1.99"_s;
    QTest::newRow("cut, not rounded: 12.349") << 12.349 << u"12.34"_s << u"12.34"_s << u"12.34"_s;
    QTest::newRow("integral 5") << 5.0 << u"5.00"_s << u"5.00"_s << u"5"_s;
    // The places are dropped only for whole amounts. Otherwise both are written, so 5.5 gives 5.50
    // and not 5.5.
    QTest::newRow("one place 5.5") << 5.5 << u"5.50"_s << u"5.50"_s << u"5.50"_s;
    QTest::newRow("zero") << 0.0 << u"0.00"_s << u"0.00"_s << u"0"_s;
    // Grouping starts with the fourth digit before the dot; 999.99 below stays in one piece.
    QTest::newRow("1000") << 1000.0 << u"1000.00"_s << u"1 000.00"_s << u"1 000"_s;
    QTest::newRow("1234") << 1234.0 << u"1234.00"_s << u"1 234.00"_s << u"1 234"_s;
    QTest::newRow("1234.5") << 1234.5 << u"1234.50"_s << u"1 234.50"_s << u"1 234.50"_s;
    QTest::newRow("999.99") << 999.99 << u"999.99"_s << u"999.99"_s << u"999.99"_s;
    QTest::newRow("1234567.5") << 1234567.5 << u"1234567.50"_s << u"1 234 567.50"_s << u"1 234 567.50"_s;
    QTest::newRow("123456") << 123456.0 << u"123456.00"_s << u"123 456.00"_s << u"123 456"_s;
    // The sign stays on the digits: no "- 123".
    QTest::newRow("-123") << -123.0 << u"-123.00"_s << u"-123.00"_s << u"-123"_s;
    // Cutting goes toward zero: -1234.567 becomes -1234.56, where rounding down would give
    // -1234.57.
    QTest::newRow("-1234.567") << -1234.567 << u"-1234.56"_s << u"-1 234.56"_s << u"-1 234.56"_s;
    // Cutting toward zero leaves no negative zero.
    QTest::newRow("-0.001") << -0.001 << u"0.00"_s << u"0.00"_s << u"0"_s;
    QTest::newRow("tiny 1e-7") << 1e-7 << u"0.00"_s << u"0.00"_s << u"0"_s;
    // 1e21 is beyond the range of a 64-bit integer, which ends near 9.2e18, so the digits cannot
    // come from a cast to one.
    QTest::newRow("huge 1e21 in digits") << 1e21 << u"1000000000000000000000.00"_s
                                         << u"1 000 000 000 000 000 000 000.00"_s
                                         << u"1 000 000 000 000 000 000 000"_s;
}

void TestToolsMapper::priceTexts()
{
    QFETCH(double, x);
    QFETCH(QString, twoAfterDot);
    QFETCH(QString, twoAfterDotGrouped);
    QFETCH(QString, optionalDot);
    QCOMPARE(ToolsMapper::twoAfterDot(x), twoAfterDot);
    QCOMPARE(ToolsMapper::roundPrice_twoAfterDot(x), twoAfterDotGrouped);
    QCOMPARE(ToolsMapper::roundPrice_optionalDot(x), optionalDot);
}

void TestToolsMapper::priceTextsOfDecimals_data()
{
    // The amounts are held as text and parsed in the test, so that no digit is lost in a double on
    // the way.
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("twoAfterDot");
    QTest::addColumn<QString>("optionalDot");

    QTest::newRow("0.29") << u"0.29"_s << u"0.29"_s << u"0.29"_s;
    QTest::newRow("trailing zeros 12.50") << u"12.50"_s << u"12.50"_s << u"12.50"_s;
    QTest::newRow("1000.00") << u"1000.00"_s << u"1000.00"_s << u"1 000"_s;
    QTest::newRow("scale beyond two places is cut") << u"1.999"_s << u"1.99"_s << u"1.99"_s;
    // These 19 significant digits are more than a double can keep, which holds about 15 to 17, so
    // the amount must not pass through one.
    QTest::newRow("more digits than a double holds") << u"12345678901234567.89"_s << u"12345678901234567.89"_s
                                                     << u"12 345 678 901 234 567.89"_s;
    QTest::newRow("negative") << u"-123"_s << u"-123.00"_s << u"-123"_s;
    // The exponent is written out: 1.5e3 is 1500, shown as a whole amount without places in the
    // second text.
    QTest::newRow("exponent") << u"1.5e3"_s << u"1500.00"_s << u"1 500"_s;
}

void TestToolsMapper::priceTextsOfDecimals()
{
    QFETCH(QString, amount);
    QFETCH(QString, twoAfterDot);
    QFETCH(QString, optionalDot);
    const auto decimal = Decimal::tryParse(amount);
    // Ends the row here if the amount does not parse, because the lines below read the optional.
    QVERIFY(decimal);
    QCOMPARE(ToolsMapper::twoAfterDot(*decimal), twoAfterDot);
    QCOMPARE(ToolsMapper::roundPrice_optionalDot(*decimal), optionalDot);
}

void TestToolsMapper::priceTextOfMalformedTextIsShownAsIs()
{
    // A comma is not taken as a decimal point, so the text cannot be read as a number and comes
    // back unchanged.
    QCOMPARE(ToolsMapper::roundPrice_optionalDotText(u"12,5"), u"12,5"_s);
    QCOMPARE(ToolsMapper::twoAfterDot(std::numeric_limits<double>::quiet_NaN()), u"nan"_s);
    // Written out, this number would take 100000 digits, so the short text is kept as it came.
    QCOMPARE(ToolsMapper::roundPrice_optionalDotText(u"1e99999"), u"1e99999"_s);
}

// Runs without a GUI application, which is enough because QColor and the text functions need no
// window system.
QTEST_GUILESS_MAIN(TestToolsMapper)
#include "test_tools_mapper.moc"
