/*
 * Checks how the page indicator of a slider chooses its look from the number of pages: nothing for
 * one, a dot each for two to five, a text counter from six on. Each test builds the indicator from
 * a page count and a zero-based current page, then compares the mode and the reported geometry or
 * text. The dots and the counter are also grabbed as an image, so what is really painted is
 * checked as well.
 */
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/fixtures.h"
#include "views/widgets/designed/widget_slider_indicator.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestWidgetSliderIndicator final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onePageShowsNothing()
    {
        TestEnv env;
        // The box shrinks to nothing too, so a layout holds no room for it.
        WidgetSliderIndicator indicator(1, 0);
        QCOMPARE(indicator.mode(), WidgetSliderIndicator::Mode::none);
        QCOMPARE(indicator.sizeHint(), QSize(0, 0));
        QVERIFY(indicator.dotRects().isEmpty());
        QVERIFY(indicator.counterText().isEmpty());
    }

    void twoToFivePagesShowADotEach_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("current");
        // The rows take both ends of the range, 2 and 5, and the current dot at the start, in the
        // middle and at the end.
        QTest::newRow("2, first") << 2 << 0;
        QTest::newRow("5, middle") << 5 << 2;
        QTest::newRow("5, last") << 5 << 4;
    }

    void twoToFivePagesShowADotEach()
    {
        QFETCH(int, pages);
        QFETCH(int, current);
        TestEnv env;
        WidgetSliderIndicator indicator(pages, current);
        QCOMPARE(indicator.mode(), WidgetSliderIndicator::Mode::dots);
        const QList<QRectF> dots = indicator.dotRects();
        QCOMPARE(dots.size(), pages);
        // Dot rectangles are in the widget's own coordinates, so none may stick out of this one.
        const QRectF inside(QPointF(0, 0), QSizeF(indicator.size()));
        for (qsizetype i = 0; i < dots.size(); ++i) {
            QVERIFY(inside.contains(dots[i]));
            // Strictly to the right of the one before: the dots run left to right and neither
            // touch nor overlap.
            if (i > 0)
                QVERIFY(dots[i].left() > dots[i - 1].right());
        }

        // The current dot is filled with the accent; the others are rings, so
        // their centres show the pill.
        const QImage image = indicator.grab().toImage();
        // One member for each of the basic, classic and modern presets; configSwitch picks by the
        // active one, so the test does not depend on which that is.
        const QColor accent =
            configSwitch(&DesignConfigBasic::colorSecondaryFEC001, &DesignConfigClassic::colorGeneralD1B155,
                         &DesignConfigModern::colorSecondaryFFDC60);
        const QColor pill = configSwitch(&DesignConfigBasic::color101010, &DesignConfigClassic::colorBasic080808,
                                         &DesignConfigModern::colorPlain000000);
        for (qsizetype i = 0; i < dots.size(); ++i) {
            // Widget coordinates are used directly as image pixels, which holds at a device pixel
            // ratio of 1.
            const QColor centre = image.pixelColor(dots[i].center().toPoint());
            QCOMPARE(centre, i == current ? accent : pill);
        }
    }

    void sixPagesOrMoreShowACounter_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("text");
        QTest::newRow("6, first") << 6 << 0 << u"1 / 6"_s;
        // The text counts from one: index 9 of 12 reads "10 / 12". An index out of range is held
        // to the nearest page, so 9 of 6 reads "6 / 6" and -1 reads "1 / 6".
        QTest::newRow("12, tenth") << 12 << 9 << u"10 / 12"_s;
        QTest::newRow("index past the end") << 6 << 9 << u"6 / 6"_s;
        QTest::newRow("negative index") << 6 << -1 << u"1 / 6"_s;
    }

    void sixPagesOrMoreShowACounter()
    {
        QFETCH(int, pages);
        QFETCH(int, current);
        QFETCH(QString, text);
        TestEnv env;
        WidgetSliderIndicator indicator(pages, current);
        QCOMPARE(indicator.mode(), WidgetSliderIndicator::Mode::counter);
        QCOMPARE(indicator.counterText(), text);
        QVERIFY(indicator.dotRects().isEmpty());
        // The box is at least 50 x 20 and wide enough for its text.
        QVERIFY(indicator.width() >= 50 && indicator.height() >= 20);
        const QImage image = indicator.grab().toImage();
        int textPixels = 0;
        // The reference colour comes from the left end at half height, outside the scanned
        // stretch. For a box 20 high the scan starts at x = 10 and stops 10 short of the right
        // edge, so any other colour on that row comes from the text.
        const QColor box = image.pixelColor(2, image.height() / 2);
        // Clear of the rounded ends.
        for (int x = image.height() / 2; x < image.width() - image.height() / 2; ++x)
            if (image.pixelColor(x, image.height() / 2) != box)
                ++textPixels;
        QVERIFY(textPixels > 0);
    }
};

QTEST_MAIN(TestWidgetSliderIndicator)
#include "test_widget_slider_indicator.moc"
