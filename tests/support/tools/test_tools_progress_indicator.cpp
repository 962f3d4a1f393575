/*
 * Checks a busy overlay shared by any number of requests. show() hands out a key and hide() gives
 * it back; the overlay is up while requests remain and goes a short while after the last one is
 * dropped. Further tests cover the back key, which is offered to the overlay before the pages, and
 * run(), which keeps the overlay up around a task and passes on its value, its error or a
 * cancellation. Small coroutines stand in for the work, ending at once, failing at once or waiting
 * for a signal.
 */
#include "support/fixtures.h"
#include "support/tools/tools_progress_indicator.h"
#include "support/tools_window.h"

#include <QAbstractAnimation>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QtTest>

#include <QCoro/QCoroSignal>

using namespace Qt::StringLiterals;

namespace {

// Work that ends only when the test says so.
class Gate final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void opened(int value);
};

// The task stays suspended until the signal is emitted, and an emission before the co_await would
// be missed. For a signal with one argument the awaited result is that argument itself.
QCoro::Task<int> waitAtGate(Gate *gate)
{
    const auto value = co_await qCoro(gate, &Gate::opened);
    co_return value;
}

QCoro::Task<int> answerAtOnce(int value)
{
    co_return value;
}

QCoro::Task<int> failAtOnce()
{
    throw std::runtime_error("work failed");
    // Never reached, but co_return makes the function a coroutine: the exception is then kept in
    // the task and thrown where the task is awaited, not out of the call itself.
    co_return 0;
}

// How a task ended, as text: waiting on a failing task directly would never
// return.
QCoro::Task<QString> outcome(QCoro::Task<int> task)
{
    // Cancellation has its own handler ahead of the general one, so it is told apart from an error
    // of the work.
    try {
        const int value = co_await std::move(task);
        co_return u"value "_s + QString::number(value);
    } catch (const ProgressCancelledError &) {
        co_return u"cancelled"_s;
    } catch (const std::exception &e) {
        co_return u"error "_s + QString::fromUtf8(e.what());
    }
}

} // namespace

class TestToolsProgressIndicator final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneOverlayStandsForAllRequestsAndLeavesAfterTheLastHide()
    {
        TestEnv env;
        ToolsWindow w;
        ToolsProgressIndicator &progress = w.progress();
        QVERIFY(!progress.isShown());
        QVERIFY(!w.root.progressLayer()->isVisible());

        const auto first = progress.show();
        QWidget *overlay = progress.overlay();
        QVERIFY(overlay);
        QVERIFY(w.root.progressLayer()->isVisible());
        const auto second = progress.show();
        QVERIFY(first != second);
        // The same pointer shows that a second request joins the existing overlay and does not
        // build another.
        QCOMPARE(progress.overlay(), overlay);

        QCoro::waitFor(progress.hide(first));
        QVERIFY(progress.isShown());
        QCOMPARE(progress.overlay(), overlay);

        QElapsedTimer clock;
        clock.start();
        // The clock starts before the call, so it covers the whole wait of the hide; 100 ms is a
        // lower bound, not the exact delay.
        auto hiding = progress.hide(second);
        // Still there right after the call: the hide waits first.
        QVERIFY(progress.isShown());
        QTRY_VERIFY(!progress.isShown());
        QVERIFY2(clock.elapsed() >= 100, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!w.root.progressLayer()->isVisible());
        QCOMPARE(progress.requestCount(), 0);
    }

    void hideOfAnUnknownKeyChangesNothing()
    {
        TestEnv env;
        ToolsWindow w;
        ToolsProgressIndicator &progress = w.progress();
        QCoro::waitFor(progress.hide(12345));
        QVERIFY(!progress.isShown());

        const auto key = progress.show();
        QWidget *overlay = progress.overlay();
        // Only one key has been handed out, so key + 1000 belongs to no request and the count must
        // stay at 1.
        QCoro::waitFor(progress.hide(key + 1000));
        QCOMPARE(progress.overlay(), overlay);
        QCOMPARE(progress.requestCount(), 1);
    }

    void hideLaterDropsTheRequestAfterTheDelay()
    {
        TestEnv env;
        ToolsWindow w;
        ToolsProgressIndicator &progress = w.progress();
        const auto key = progress.show();
        QElapsedTimer clock;
        clock.start();
        progress.hideLater(key);
        QCOMPARE(progress.requestCount(), 1);
        QTRY_COMPARE(progress.requestCount(), 0);
        // The 5 ms of slack allow for a timer that fires slightly early.
        QVERIFY2(clock.elapsed() >= ToolsProgressIndicator::kHideDelay.count() - 5,
                 qPrintable(QString::number(clock.elapsed())));
    }

    void backCancelsTheOldestCancelableRequest_data()
    {
        QTest::addColumn<bool>("oldestCancelable");
        QTest::newRow("cancelable") << true;
        QTest::newRow("not cancelable") << false;
    }

    void backCancelsTheOldestCancelableRequest()
    {
        QFETCH(bool, oldestCancelable);
        TestEnv env;
        ToolsWindow w;
        ToolsProgressIndicator &progress = w.progress();
        int oldestCancels = 0;
        int newestCancels = 0;
        // Only the oldest request is asked. In the second row it refuses, and the newer one is not
        // cancelled in its place although it is cancelable: both counters stay 0 and both requests
        // remain.
        const auto oldest = progress.show(oldestCancelable, [&] { ++oldestCancels; });
        progress.show(true, [&] { ++newestCancels; });

        w.pressEscape();
        QCOMPARE(oldestCancels, oldestCancelable ? 1 : 0);
        QCOMPARE(newestCancels, 0);
        // A cancelled request may leave a little later, so its removal is polled; a refused cancel
        // must leave the request in place right away.
        if (oldestCancelable)
            QTRY_VERIFY(!progress.contains(oldest));
        else
            QVERIFY(progress.contains(oldest));
        // The other request keeps the overlay up.
        QVERIFY(progress.isShown());
        QCOMPARE(progress.requestCount(), oldestCancelable ? 1 : 2);
    }

    void overlayTakesBackBeforeDialogsAndPages()
    {
        TestEnv env;
        ToolsWindow w;
        w.navigator().push(new QWidget, u"page"_s);
        // The request is not cancelable, yet the overlay still uses up the back press, so the page
        // below stays until the overlay has gone.
        const auto key = w.progress().show(false);
        w.pressEscape();
        QCOMPARE(w.navigator().depth(), 1);
        QCoro::waitFor(w.progress().hide(key));
        w.pressEscape();
        QCOMPARE(w.navigator().depth(), 0);
    }

    void overlayCoversEverythingAndTakesTaps()
    {
        TestEnv env;
        ToolsWindow w;
        w.navigator().push(new QWidget, u"page"_s);
        // Set before show(), because the overlay with its content is built when the first request
        // arrives.
        w.progress().setDialogBuilder([](QWidget *parent) {
            auto *content = new QLabel(u"busy"_s, parent);
            content->setObjectName(u"custom"_s);
            return content;
        });
        w.progress().show();
        QWidget *overlay = w.progress().overlay();
        QVERIFY(overlay->findChild<QLabel *>(u"custom"_s));
        QCOMPARE(overlay->geometry(), w.root.rect());
        // childAt returns the innermost widget at that point, which may be the overlay or
        // something inside it; anything else would mean that taps get past it.
        QWidget *under = w.root.childAt(QPoint(640, 400));
        QVERIFY(under == overlay || overlay->isAncestorOf(under));
    }

    void requestsBeforeTheWindowShowOnceItIsAttached()
    {
        TestEnv env;
        ToolsProgressIndicator progress;
        // The request is remembered although there is no layer yet, and attach() below shows the
        // overlay for it.
        progress.show();
        QVERIFY(!progress.isShown());
        RootWindow root;
        root.resize(800, 600);
        progress.attach(root.progressLayer());
        QVERIFY(progress.isShown());
    }

    void idleWindowRunsNoAnimation()
    {
        TestEnv env;
        ToolsWindow w;
        const auto key = w.progress().show();
        // Proves that the running overlay has an animation below the root, so that the empty lists
        // afterwards mean it was removed.
        QVERIFY(!w.root.findChildren<QAbstractAnimation *>().isEmpty());
        QCoro::waitFor(w.progress().hide(key));
        QTRY_VERIFY(w.root.findChildren<QAbstractAnimation *>().isEmpty());
        QVERIFY(w.root.findChildren<QTimer *>().isEmpty());
    }

    void runDeliversTheResultOnceTheOverlayIsGone()
    {
        TestEnv env;
        ToolsWindow w;
        QCOMPARE(QCoro::waitFor(outcome(w.progress().run(answerAtOnce(7)))), u"value 7"_s);
        QVERIFY(!w.progress().isShown());
        QCOMPARE(QCoro::waitFor(outcome(w.progress().run(failAtOnce()))), u"error work failed"_s);
        QVERIFY(!w.progress().isShown());
    }

    void cancellingTheOverlayFailsTheWaitingTask()
    {
        TestEnv env;
        ToolsWindow w;
        // Declared before the task, so it is destroyed after it and the waiting coroutine never
        // refers to a dead sender.
        Gate gate;
        auto task = outcome(w.progress().run(waitAtGate(&gate)));
        QVERIFY(w.progress().isShown());
        w.pressEscape();
        QCOMPARE(QCoro::waitFor(task), u"cancelled"_s);
        QTRY_VERIFY(!w.progress().isShown());
        // The work finishing later is dropped quietly.
        Q_EMIT gate.opened(1);
        QCoreApplication::processEvents();
        QVERIFY(!w.progress().isShown());
    }
};

QTEST_MAIN(TestToolsProgressIndicator)
#include "test_tools_progress_indicator.moc"
