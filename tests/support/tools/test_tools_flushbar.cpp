/*
 * Checks the notification bars in a test window: their look, stacking, closing by tap or by time,
 * and where taps land. Positions, colours and removal settle over time, so they are polled with
 * the QTRY macros, while things that hold at once are compared directly. TestEnv is declared first
 * in each test, so it is destroyed last, after the window that depends on it.
 */
#include "support/app/app_support.h"
#include "support/fixtures.h"
#include "support/tools/tools_flushbar.h"
#include "support/tools_window.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the home screen and counts the taps that get through to it. Accepting the press
// matters, since Qt sends the release to the widget that took the press.
class TapCounter final : public QWidget
{
public:
    using QWidget::QWidget;
    int taps = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        ++taps;
        event->accept();
    }
};

QColor colorAt(QWidget *widget, QPoint pos)
{
    // Positions are in logical pixels but the grabbed image is in device pixels: at a ratio of 2
    // the point (2, 2) is read at (4, 4).
    return widget->grab().toImage().pixelColor(pos * widget->devicePixelRatioF());
}

} // namespace

class TestToolsFlushbar final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showsAFullWidthBarAtTheTop_data()
    {
        QTest::addColumn<bool>("error");
        QTest::newRow("error") << true;
        QTest::newRow("message") << false;
    }

    void showsAFullWidthBarAtTheTop()
    {
        QFETCH(bool, error);
        TestEnv env;
        ToolsWindow w;
        QVERIFY(!w.root.toastLayer()->isVisible());
        ToolsFlushbar &bar = w.flushbar();
        QWidget *body = error ? bar.showError(u"Нет связи с сервером"_s) : bar.showMessage(u"Saved"_s);
        QVERIFY(body);
        QVERIFY(w.root.toastLayer()->isVisible());
        QTRY_COMPARE(body->pos(), QPoint(0, 0));
        QCOMPARE(body->width(), w.root.width());
        QCOMPARE(body->font().family(), u"Roboto"_s);
        QCOMPARE(body->font().pixelSize(), 16);
        const QColor expected = error ? AppSupport::color_flushbar_error : AppSupport::color_flushbar_message;
        QTRY_COMPARE(colorAt(body, {2, 2}), expected);
    }

    void bodyUsesTheLineHeightOfOneAndAHalf()
    {
        TestEnv env;
        QWidget parent;
        const BuildText oneLine{u"short"_s, Qt::red};
        QWidget *body = oneLine.buildWidget({}, &parent);
        const int single = body->heightForWidth(2000);
        const BuildText twoLines{u"first\nsecond"_s, Qt::red};
        QWidget *tall = twoLines.buildWidget({}, &parent);
        // A line takes 16 px times 1.5, which is 24 px. The difference between two lines and one
        // cancels any padding, and the width of 2000 keeps the texts from wrapping.
        QCOMPARE(tall->heightForWidth(2000) - single, 24);
    }

    void tapClosesAndOnlyTheBandTakesTaps()
    {
        TestEnv env;
        ToolsWindow w;
        auto *home = new TapCounter;
        w.root.setHome(home);
        // QPointer turns null once the bar is deleted, which is how the test sees that it is gone.
        QPointer<QWidget> body = w.flushbar().showError(u"oops"_s);
        QTRY_COMPARE(body->pos(), QPoint(0, 0));

        // Below the notification the home screen is live.
        w.tapAt({w.root.width() / 2, body->height() + 40});
        QCOMPARE(home->taps, 1);

        QSignalSpy closed(&w.flushbar(), &ToolsFlushbar::notificationClosed);
        w.tapAt({w.root.width() / 2, body->height() / 2});
        // Still 1 from the tap below the bar: the tap on the bar did not reach the home screen.
        QCOMPARE(home->taps, 1);
        QTRY_COMPARE(closed.size(), 1);
        QTRY_VERIFY(body.isNull());
        QVERIFY(w.flushbar().notifications().isEmpty());
        QVERIFY(!w.root.toastLayer()->isVisible());
        // No timer is left behind.
        QVERIFY(w.root.findChildren<QTimer *>().isEmpty());
    }

    void leavesAfterTheDisplayTime()
    {
        TestEnv env;
        ToolsWindow w;
        QCOMPARE(w.flushbar().displayTime(), std::chrono::milliseconds(7000));
        w.flushbar().setDisplayTime(std::chrono::milliseconds(300));
        QElapsedTimer clock;
        clock.start();
        QPointer<QWidget> body = w.flushbar().showMessage(u"Saved"_s);
        QTRY_VERIFY(body.isNull());
        // The clock started before the bar was shown, so less than 300 ms would mean that it left
        // too early.
        QVERIFY(clock.elapsed() >= 300);
        QVERIFY(!w.root.toastLayer()->isVisible());
    }

    void notificationsStackFromTheTop()
    {
        TestEnv env;
        ToolsWindow w;
        QWidget *first = w.flushbar().showMessage(u"first"_s);
        QWidget *second = w.flushbar().showError(u"second"_s);
        QTRY_COMPARE(second->pos(), QPoint(0, first->height()));
        // The layer's mask covers just the two stacked bars, which leaves the rest of the window
        // open to taps.
        QCOMPARE(w.root.toastLayer()->mask().boundingRect(),
                 QRect(0, 0, w.root.width(), first->height() + second->height()));

        QPointer<QWidget> gone = first;
        w.tapOn(first);
        QTRY_VERIFY(gone.isNull());
        // The remaining bar moves up into the freed place.
        QTRY_COMPARE(second->pos(), QPoint(0, 0));
    }

    void nothingToShowWithoutAWindow()
    {
        TestEnv env;
        ToolsFlushbar bar;
        // With no window there is no widget to return, so the text must at least turn up in the
        // log.
        QCOMPARE(bar.showError(u"lost"_s), nullptr);
        QVERIFY(env.logText().contains(u"text[lost]"_s));
    }
};

QTEST_MAIN(TestToolsFlushbar)
#include "test_tools_flushbar.moc"
