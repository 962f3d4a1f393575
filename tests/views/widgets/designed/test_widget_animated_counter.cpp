/*
 * Checks that the counter groups thousands, shows its first value at once, counts to later values
 * only while it is visible, and comes to rest exactly on its target. Cases that expect counting
 * wait until the widget is exposed before they call setValue(), because a hidden counter jumps
 * straight to the new value. They then compare the moving number, shownValue(), with the displayed
 * text, which may differ at rest when the caller supplies its own.
 */
#include "support/fixtures.h"
#include "views/widgets/designed/widget_animated_counter.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

TextStyle plainStyle()
{
    TextStyle style;
    style.fontSize = 20;
    return style;
}

} // namespace

class TestWidgetAnimatedCounter final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void wholeNumbersGroupThousandsWithSpaces_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << u"0"_s;
        QTest::newRow("three digits") << 999.0 << u"999"_s;
        QTest::newRow("four digits") << 1500.0 << u"1 500"_s;
        QTest::newRow("seven digits") << 1234567.0 << u"1 234 567"_s;
        // Rounding comes before grouping: 1499.6 becomes 1500 and then gets its space.
        QTest::newRow("rounded up") << 1499.6 << u"1 500"_s;
        QTest::newRow("negative") << -1500.0 << u"-1 500"_s;
        // The sign must not be counted as a digit. Otherwise six digits would get a separator
        // right after the minus.
        QTest::newRow("negative, six digits") << -123456.0 << u"-123 456"_s;
    }

    void wholeNumbersGroupThousandsWithSpaces()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(WidgetAnimatedCounter::formatWhole(value), text);
    }

    void firstValueShowsAtOnce()
    {
        TestEnv env;
        WidgetAnimatedCounter counter(1500, plainStyle(), u"+ "_s, u" ₽"_s, 500);
        counter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&counter));
        QVERIFY(!counter.isAnimating());
        QCOMPARE(counter.text(), u"+ 1 500 ₽"_s);
    }

    void countsToTheNewValueAndRestsThere_data()
    {
        QTest::addColumn<double>("to");
        QTest::addColumn<QString>("restText");
        QTest::addColumn<QString>("restsOn");
        QTest::newRow("down") << 1200.0 << QString() << u"1 200 ₽"_s;
        QTest::newRow("up") << 2400.0 << QString() << u"2 400 ₽"_s;
        // The caller's text replaces only the number, so the suffix is still added after it.
        QTest::newRow("exact amount at rest") << 1234.5 << u"1 234.50"_s << u"1 234.50 ₽"_s;
    }

    void countsToTheNewValueAndRestsThere()
    {
        QFETCH(double, to);
        QFETCH(QString, restText);
        QFETCH(QString, restsOn);
        TestEnv env;
        WidgetAnimatedCounter counter(1500, plainStyle(), QString(), u" ₽"_s, 1000);
        counter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&counter));

        counter.setValue(to, restText);
        QVERIFY(counter.isAnimating());
        // It starts from the old value, not from zero.
        QVERIFY(std::abs(counter.shownValue() - 1500) < 1);
        QTRY_VERIFY(counter.shownValue() != 1500);
        // The bounds are sorted because the target may lie below the start. Between them they
        // catch overshooting in either direction.
        const double low = std::min(1500.0, to);
        const double high = std::max(1500.0, to);
        QVERIFY(counter.shownValue() >= low && counter.shownValue() <= high);
        // Whole numbers while it counts, the host's text only at rest.
        QVERIFY(!counter.text().contains(u'.'));

        QTRY_VERIFY(!counter.isAnimating());
        // An exact comparison of doubles, so the last step has to set the target itself and not a
        // value close to it.
        QCOMPARE(counter.shownValue(), to);
        QCOMPARE(counter.text(), restsOn);
    }

    void hiddenCounterJumpsWithoutATimer()
    {
        TestEnv env;
        WidgetAnimatedCounter counter(1500, plainStyle());
        // The counter has not been shown yet, so the value lands at once and no animation starts.
        counter.setValue(1200);
        QVERIFY(!counter.isAnimating());
        QCOMPARE(counter.text(), u"1 200"_s);

        counter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&counter));
        counter.setValue(3000);
        QVERIFY(counter.isAnimating());
        // Hiding in the middle of a count finishes it: the text jumps to 3 000 instead of freezing
        // on the way there.
        counter.hide();
        QVERIFY(!counter.isAnimating());
        QCOMPARE(counter.text(), u"3 000"_s);
    }

    void sameValueDoesNotCount()
    {
        TestEnv env;
        WidgetAnimatedCounter counter(1500, plainStyle());
        counter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&counter));
        // The number is unchanged, so there is nothing to count, but the new text for it must
        // still replace the old one.
        counter.setValue(1500, u"1 500.00"_s);
        QVERIFY(!counter.isAnimating());
        QCOMPARE(counter.text(), u"1 500.00"_s);
    }
};

QTEST_MAIN(TestWidgetAnimatedCounter)
#include "test_widget_animated_counter.moc"
