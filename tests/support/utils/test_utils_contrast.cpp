/*
 * Checks the colour helpers: the contrast ratio of two colours, the conversion to and from OKLCh,
 * and readable(), which shifts a preferred colour until it stands out enough from a background.
 * The ratio and the conversion are held to known figures first. The readable() checks then use
 * both to measure its results, so if several tests fail together, start with the earlier ones.
 */
#include "support/utils/utils_contrast.h"

#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Angle between two hues the shorter way round the circle, from 0 to 180 degrees. For 359 and 1
// the plain difference is 358, and 360 - 358 gives 2; without this step two nearly equal reds
// could look far apart.
double hueDistance(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

} // namespace

class TestUtilsContrast : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ratioMatchesTheGuidelines_data();
    void ratioMatchesTheGuidelines();
    void oklchRoundTrips_data();
    void oklchRoundTrips();
    void readableMovesLightnessOnly_data();
    void readableMovesLightnessOnly();
    void readableFallsBackToBlackOrWhite_data();
    void readableFallsBackToBlackOrWhite();
    void readableKeepsAlpha();
};

void TestUtilsContrast::ratioMatchesTheGuidelines_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("expected");
    // The largest ratio there is: (1 + 0.05) / (0 + 0.05) = 21, from the relative luminances of
    // white and black.
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same colour") << QColor(0x8000ff) << QColor(0x8000ff) << 1.0;
    // Published examples: #777777 on white is just under 4.5:1.
    QTest::newRow("grey 77 on white") << QColor(0x777777) << QColor(Qt::white) << 4.48;
    QTest::newRow("order does not matter") << QColor(Qt::white) << QColor(0x777777) << 4.48;
}

void TestUtilsContrast::ratioMatchesTheGuidelines()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, expected);
    // The expected figures are rounded to two decimals, hence the tolerance of 0.01.
    QVERIFY2(std::abs(UtilsContrast::ratio(a, b) - expected) < 0.01,
             qPrintable(QString::number(UtilsContrast::ratio(a, b))));
}

void TestUtilsContrast::oklchRoundTrips_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<double>("lightness");
    QTest::addColumn<double>("hue"); // -1: a grey, no hue
    // Reference values of the OKLab definition.
    QTest::newRow("white") << QColor(Qt::white) << 1.0 << -1.0;
    QTest::newRow("black") << QColor(Qt::black) << 0.0 << -1.0;
    QTest::newRow("grey") << QColor(0x808080) << 0.5999 << -1.0;
    QTest::newRow("red") << QColor(Qt::red) << 0.6279 << 29.23;
    QTest::newRow("green") << QColor(Qt::green) << 0.8664 << 142.50;
    QTest::newRow("blue") << QColor(Qt::blue) << 0.4520 << 264.05;
}

void TestUtilsContrast::oklchRoundTrips()
{
    QFETCH(QColor, color);
    QFETCH(double, lightness);
    QFETCH(double, hue);
    const UtilsContrast::Oklch lch = UtilsContrast::toOklch(color);
    QVERIFY2(std::abs(lch.lightness - lightness) < 0.001, qPrintable(QString::number(lch.lightness)));
    // A grey's chroma must be exactly zero, not a small rounding residue, because
    // readableMovesLightnessOnly() tells greys from colours by chroma > 0. Its hue means nothing
    // and is not checked.
    if (hue < 0)
        QCOMPARE(lch.chroma, 0.0);
    else
        QVERIFY2(hueDistance(lch.hue, hue) < 0.2, qPrintable(QString::number(lch.hue)));
    // No tolerance here: the way there and back must return the very same colour.
    QCOMPARE(UtilsContrast::fromOklch(lch), color);
}

void TestUtilsContrast::readableMovesLightnessOnly_data()
{
    QTest::addColumn<QColor>("preferred");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<double>("least");
    QTest::addColumn<int>("direction"); // 0 untouched, -1 darker, +1 lighter

    QTest::newRow("black on white, untouched") << QColor(Qt::black) << QColor(0xFEFEFE) << 4.5 << 0;
    QTest::newRow("gold on black, untouched") << QColor(0xC9A45C) << QColor(0x080808) << 4.5 << 0;
    // The same pair appears in the next row with 4.5. Its ratio lies between the two limits, so
    // only the required contrast decides whether the colour moves.
    QTest::newRow("red on white as large text, untouched") << QColor(0xFF1E1E) << QColor(0xFEFEFE) << 3.0 << 0;
    // The basic light summary: prices, points and discount on the white column.
    QTest::newRow("red on white") << QColor(0xFF1E1E) << QColor(0xFEFEFE) << 4.5 << -1;
    QTest::newRow("yellow on white") << QColor(0xFEC001) << QColor(0xFEFEFE) << 4.5 << -1;
    QTest::newRow("green on white") << QColor(0x43AF00) << QColor(0xFEFEFE) << 4.5 << -1;
    QTest::newRow("brand gold on white") << QColor(0xC9A45C) << QColor(0xFEFEFE) << 4.5 << -1;
    QTest::newRow("light grey on white") << QColor(0xD8D8D8) << QColor(0xFEFEFE) << 4.5 << -1;
    QTest::newRow("dark grey on black") << QColor(0x646464) << QColor(Qt::black) << 4.5 << 1;
    // Lighter is no way out: even pure white reaches only about 2.3:1 on this gold. The text has
    // to pass the background's own lightness and end up darker than it.
    QTest::newRow("white on the brand's gold") << QColor(0xF0F0F0) << QColor(0xC9A45C) << 4.5 << -1;
    // Modern light: yellow prices on the coral column; nothing lighter reads.
    QTest::newRow("yellow on coral") << QColor(0xFFDC60) << QColor(0xFF6060) << 4.5 << -1;
    // Classic light: the brown discount on the black panel.
    QTest::newRow("brown on black") << QColor(0x625225) << QColor(0x080808) << 4.5 << 1;
    // Darker is no way out: black itself reaches only about 1.3:1 on this background.
    QTest::newRow("dark red on dark red") << QColor(0x7F0000) << QColor(0x490606) << 3.0 << 1;
    QTest::newRow("blue on navy") << QColor(0x2040C0) << QColor(0x101040) << 4.5 << 1;
}

// A colour that reads stays as it is; one that does not keeps its hue and
// moves in lightness no further than needed.
void TestUtilsContrast::readableMovesLightnessOnly()
{
    QFETCH(QColor, preferred);
    QFETCH(QColor, background);
    QFETCH(double, least);
    QFETCH(int, direction);
    const QColor result = UtilsContrast::readable(preferred, background, least);
    const QString shown = preferred.name() + u" -> "_s + result.name();
    if (direction == 0) {
        QCOMPARE(result, preferred);
        return;
    }
    QVERIFY2(UtilsContrast::ratio(result, background) >= least, qPrintable(shown));
    const UtilsContrast::Oklch from = UtilsContrast::toOklch(preferred);
    const UtilsContrast::Oklch to = UtilsContrast::toOklch(result);
    // The direction serves as a sign: for -1 the lightness must have dropped, and a negative
    // difference times -1 is positive.
    QVERIFY2((to.lightness - from.lightness) * direction > 0, qPrintable(shown));
    // Chroma may shrink, since sRGB cannot show every chroma at every lightness, but it must not
    // grow beyond a small rounding margin.
    QVERIFY2(to.chroma <= from.chroma + 0.002, qPrintable(shown));
    // A grey has no hue to compare, so it must instead stay a pure grey with three equal channels.
    if (from.chroma > 0)
        QVERIFY2(hueDistance(from.hue, to.hue) < 3, qPrintable(shown + u" hue %1 -> %2"_s.arg(from.hue).arg(to.hue)));
    else
        QVERIFY2(result.red() == result.green() && result.green() == result.blue(), qPrintable(shown));
    // No further than needed: a step back toward the colour no longer reads.
    const QColor nearer = UtilsContrast::fromOklch({to.lightness - direction * 0.01, to.chroma, to.hue});
    // The step of 0.01 goes against the direction: a darkened colour is tried slightly lighter, a
    // lightened one slightly darker. Failing there limits any overshoot to less than 0.01 of
    // lightness.
    QVERIFY2(UtilsContrast::ratio(nearer, background) < least, qPrintable(shown + u", nearer "_s + nearer.name()));
    // The same pair, the same answer.
    QCOMPARE(UtilsContrast::readable(preferred, background, least), result);
}

void TestUtilsContrast::readableFallsBackToBlackOrWhite_data()
{
    QTest::addColumn<QColor>("preferred");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<double>("least");
    QTest::addColumn<QColor>("expected");
    // A middle grey: black reaches 5.3:1 and white 3.9:1, neither 7.
    QTest::newRow("red on middle grey") << QColor(0xFF1E1E) << QColor(0x808080) << 7.0 << QColor(Qt::black);
    // A darker middle: white stands out more than black.
    QTest::newRow("yellow on dark grey") << QColor(0xFEC001) << QColor(0x606060) << 7.0 << QColor(Qt::white);
}

// Only where no lightness of the hue reads: black or white, whichever stands
// out more.
void TestUtilsContrast::readableFallsBackToBlackOrWhite()
{
    QFETCH(QColor, preferred);
    QFETCH(QColor, background);
    QFETCH(double, least);
    QFETCH(QColor, expected);
    // The expected colour itself misses the required contrast: on #606060 white gives about 6.3:1
    // and black about 3.3:1, both under 7. A result of readable() therefore meets the limit only
    // where some colour can.
    QCOMPARE(UtilsContrast::readable(preferred, background, least), expected);
}

void TestUtilsContrast::readableKeepsAlpha()
{
    QColor faint(0xFF1E1E);
    faint.setAlpha(64);
    // This pair has to be darkened to reach 4.5, as the "red on white" row shows, so the alpha is
    // checked on a colour that was really changed and not just handed back.
    QCOMPARE(UtilsContrast::readable(faint, QColor(0xFEFEFE), 4.5).alpha(), 64);
}

QTEST_MAIN(TestUtilsContrast)
#include "test_utils_contrast.moc"
