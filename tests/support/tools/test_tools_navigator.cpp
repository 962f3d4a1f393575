/*
 * Drives a navigator that stacks widgets as routes above a root window, and checks what each way
 * of closing a route does to the stack, to the task waiting for its result and to the widget
 * itself. Pushing puts the page up at once and yields a task or a route; pop, back, a barrier tap,
 * close() or destruction ends the route and completes that task. After a pop the depth falls
 * immediately while the widget and its layer go only after an exit animation, so depth is compared
 * directly and disappearance is polled with the QTRY macros. The animation tests turn the event
 * loop and sample widget state as it changes.
 */
#include "support/fixtures.h"
#include "support/tools/tools_navigator.h"
#include "support/tools_window.h"

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Counts the taps that reach it.
class TapCounter final : public QWidget
{
public:
    using QWidget::QWidget;
    int taps = 0;

protected:
    // A plain QWidget ignores a press, which would pass it on to the parent widget; accepting it
    // ends the propagation here.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Counting on release alone makes one press and release pair one tap.
        ++taps;
        event->accept();
    }
};

// Every widget in `container` (itself included) as big as the container that
// draws through a graphics effect, i.e. through a window-sized picture.
QStringList windowSizedEffects(QWidget *container)
{
    QStringList found;
    // The search is recursive but leaves out the container itself, hence the prepend below.
    QList<QWidget *> all = container->findChildren<QWidget *>();
    all.prepend(container);
    // Both dimensions must reach the container's: in an 800x600 container a 200x120 card with an
    // effect is not reported, while a 4000x4000 child with one is. Hidden widgets are passed over
    // because they draw nothing.
    for (QWidget *w : std::as_const(all))
        if (w->graphicsEffect() && w->isVisible() && w->width() >= container->width() &&
            w->height() >= container->height())
            found << w->objectName() + u'/' + QString::fromLatin1(w->metaObject()->className());
    return found;
}

// Runs the event loop for `ms`, calling `sample` after each turn.
void sampleFor(int ms, const std::function<void()> &sample)
{
    // The limit is elapsed time, not a number of turns. Each turn waits about 4 ms, so 200 ms
    // gives at most some 50 samples and fewer on a busy machine; callers therefore ask for no more
    // than three.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // qWait also carries out deferred deletions, so a widget can be gone by the time `sample`
        // runs. Callers that watch a closing page must hold it in a QPointer.
        QTest::qWait(4);
        sample();
    }
}

} // namespace

// QtTest runs the private slots one after another. Each builds its own environment and navigator,
// so no slot depends on what an earlier one left behind.
class TestToolsNavigator final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pushedPageCompletesWithThePopResult()
    {
        TestEnv env;
        ToolsWindow w;
        QVERIFY(w.exposed);
        ToolsNavigator &nav = w.navigator();
        QVERIFY(!w.root.navigatorLayer()->isVisible());

        // The label is made without a parent and handed over to the navigator; the QPointer lets
        // the test see when it is deleted.
        QPointer<QLabel> page = new QLabel(u"page"_s);
        auto task = nav.push(page);
        QCOMPARE(nav.depth(), 1);
        // No name was passed, so the route takes the widget's class name.
        QCOMPARE(nav.top()->name(), u"QLabel"_s);
        QVERIFY(w.root.navigatorLayer()->isVisible());
        QCOMPARE(page->window(), &w.root);

        nav.pop(42);
        // The depth is already 0 here, before the event loop has run any of the exit animation.
        QCOMPARE(nav.depth(), 0);
        QCOMPARE(QCoro::waitFor(task), QVariant(42));
        // The page leaves after its exit animation, and the layer with it.
        QTRY_VERIFY(page.isNull());
        QTRY_VERIFY(!w.root.navigatorLayer()->isVisible());
    }

    void popAndClearOnlyActWhenSomethingCanPop()
    {
        TestEnv env;
        ToolsWindow w;
        ToolsNavigator &nav = w.navigator();
        QVERIFY(!nav.canPop());
        nav.pop(1); // nothing to pop: nothing happens
        nav.clearBackStack();
        QCOMPARE(nav.depth(), 0);

        auto first = nav.push(new QWidget, u"first"_s);
        // Both tasks are kept so that each can be checked after the stack is cleared; a route left
        // without completion would make waitFor hang.
        auto second = nav.pushSliding(new QWidget, u"second"_s);
        QCOMPARE(nav.top()->name(), u"second"_s);
        nav.clearBackStack();
        QCOMPARE(nav.depth(), 0);
        // Routes cleared away complete, without a result.
        QVERIFY(!QCoro::waitFor(first).isValid());
        QVERIFY(!QCoro::waitFor(second).isValid());
    }

    void slidingPageEndsInPlaceAndFollowsTheWindowSize()
    {
        TestEnv env;
        ToolsWindow w;
        ToolsNavigator &nav = w.navigator();
        auto *page = new QWidget;
        nav.pushSliding(page);
        QWidget *container = nav.top()->container();
        // Checked before the event loop runs: the container starts to the right of its place and
        // reaches x = 0 only through the animation.
        QVERIFY(container->x() > 0);
        QTRY_COMPARE(container->pos(), QPoint(0, 0));
        w.root.resize(1000, 700);
        QTRY_COMPARE(page->size(), QSize(1000, 700));
    }

    void escapePopsTheTopPageOnly()
    {
        TestEnv env;
        ToolsWindow w;
        ToolsNavigator &nav = w.navigator();
        auto lower = nav.push(new QWidget, u"lower"_s);
        auto upper = nav.push(new QWidget, u"upper"_s);

        w.pressEscape();
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(nav.top()->name(), u"lower"_s);
        QVERIFY(!QCoro::waitFor(upper).isValid());

        // The return value tells whether the request was used: true here because a route was
        // popped, false below on an empty stack.
        QVERIFY(nav.back());
        QCOMPARE(nav.depth(), 0);
        // With nothing shown a back request is left to others.
        QVERIFY(!nav.back());
        QVERIFY(!QCoro::waitFor(lower).isValid());
    }

    void backHandlerDecidesForItsRoute()
    {
        TestEnv env;
        ToolsWindow w;
        ToolsNavigator &nav = w.navigator();
        // pushRoute returns the route instead of a task, which is what lets a back handler be set
        // on it.
        ToolsNavigatorRoute *route = nav.pushRoute(new QWidget, u"guarded"_s, ToolsNavigatorRoute::Transition::fade);
        int attempts = 0;
        route->setBackHandler([&attempts] { ++attempts; });
        w.pressEscape();
        w.pressEscape();
        // A handler replaces the default pop: two presses give two calls, and the route stays open
        // because this handler does not close it.
        QCOMPARE(attempts, 2);
        QCOMPARE(nav.depth(), 1);
        route->setBackHandler([route] { route->close(u"by handler"_s); });
        // The waiter is taken while the route is still open, before the back request closes it.
        auto result = ToolsNavigator::waitFor(route);
        QVERIFY(nav.back());
        QCOMPARE(QCoro::waitFor(result), QVariant(u"by handler"_s));
    }

    void closingAnInnerRouteLeavesTheOthers()
    {
        TestEnv env;
        ToolsWindow w;
        ToolsNavigator &nav = w.navigator();
        ToolsNavigatorRoute *lower = nav.pushRoute(new QWidget, u"lower"_s, ToolsNavigatorRoute::Transition::fade);
        nav.push(new QWidget, u"upper"_s);
        auto result = ToolsNavigator::waitFor(lower);
        // close() acts on the route it is called on, wherever it lies in the stack, whereas pop()
        // takes the top one.
        lower->close(7);
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(nav.top()->name(), u"upper"_s);
        QCOMPARE(QCoro::waitFor(result), QVariant(7));
    }

    void waiterSurvivesTheDeathOfPageAndNavigator()
    {
        TestEnv env;
        ToolsWindow w;
        // The page dies behind the navigator's back.
        auto *page = new QWidget;
        auto pageTask = w.navigator().push(page, u"doomed"_s);
        delete page;
        QVERIFY(!QCoro::waitFor(pageTask).isValid());
        // The stack may learn of the deletion a turn later, so the depth is polled.
        QTRY_COMPARE(w.navigator().depth(), 0);

        // The navigator dies with a route open.
        auto navigator = std::make_unique<ToolsNavigator>();
        navigator->attach(w.root.navigatorLayer());
        QPointer<QWidget> orphan = new QWidget;
        auto navTask = navigator->push(orphan, u"orphan"_s);
        // The task is still suspended when its navigator is destroyed. It has to be completed on
        // the way, or the waitFor below would never return.
        navigator.reset();
        QVERIFY(!QCoro::waitFor(navTask).isValid());
        QVERIFY(orphan.isNull());
    }

    void pushWithoutAWindowCompletesEmpty()
    {
        TestEnv env;
        ToolsNavigator nav;
        QPointer<QWidget> page = new QWidget;
        // The page is taken over even when it cannot be shown: the task completes empty and the
        // widget is deleted, so the caller has nothing to free.
        auto task = nav.push(page);
        QCOMPARE(nav.depth(), 0);
        QVERIFY(!QCoro::waitFor(task).isValid());
        QTRY_VERIFY(page.isNull());
        QVERIFY(env.logText().contains(u"no layer to show the page in"_s));
    }

    void tapsReachTheHomeScreenOnlyWhileNothingCoversIt()
    {
        TestEnv env;
        ToolsWindow w;
        auto *home = new TapCounter;
        w.root.setHome(home);
        const QPoint point(200, 300);
        w.tapAt(point);
        QCOMPARE(home->taps, 1);

        auto *page = new TapCounter;
        // The returned task is dropped, yet the page stays up. The tap follows without a wait, so
        // the page must cover the home screen from the start of its transition.
        w.navigator().push(page);
        w.tapAt(point);
        QCOMPARE(home->taps, 1);
        QCOMPARE(page->taps, 1);

        // A page that ignores taps still keeps them from the screen below.
        w.navigator().push(new QWidget);
        w.tapAt(point);
        QCOMPARE(home->taps, 1);

        w.navigator().clearBackStack();
        // The layer stays visible while pages animate out, so the next tap has to wait until it is
        // hidden to land on the home widget.
        QTRY_VERIFY(!w.root.navigatorLayer()->isVisible());
        w.tapAt(point);
        QCOMPARE(home->taps, 2);
    }

    void fadeThinsAVeilInsteadOfAWindowSizedEffect()
    {
        TestEnv env;
        ToolsWindow w;
        ToolsNavigator &nav = w.navigator();
        auto *page = new QLabel(u"page"_s);
        // Without this the label would not paint its palette colour, and the pixel check below
        // would read something else.
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, QColor(20, 30, 40));
        page->setPalette(palette);
        ToolsNavigatorRoute *route = nav.pushRoute(page, u"page"_s, ToolsNavigatorRoute::Transition::fade);
        QPointer<QWidget> container = route->container();

        // In: the veil, in the page's own background, thins from whole to
        // nothing and is gone once the page is in.
        QList<double> amounts;
        QStringList effects;
        // The 200 ms beyond the fade let the samples run past its end, so the finished state is
        // covered too.
        sampleFor(int(ToolsNavigator::kFadeDuration.count()) + 200, [&] {
            effects += windowSizedEffects(container);
            if (auto *veil = container->findChild<QWidget *>(u"ToolsNavigator_veil"_s))
                amounts << veil->property("amount").toDouble();
        });
        effects.removeDuplicates();
        QVERIFY2(effects.isEmpty(), qPrintable(effects.join(u", "_s)));
        QVERIFY2(amounts.size() >= 3, qPrintable(QString::number(amounts.size())));
        // The first sample comes after one turn of the event loop, when the veil may already have
        // thinned a little, so only more than half is asked for.
        QVERIFY(amounts.first() > 0.5);
        // Equal neighbours are allowed, since two samples can fall between the same two animation
        // steps.
        for (qsizetype i = 1; i < amounts.size(); ++i)
            QVERIFY(amounts[i] <= amounts[i - 1]);
        QVERIFY(!container->findChild<QWidget *>(u"ToolsNavigator_veil"_s));
        const QImage in = w.root.grab().toImage();
        QCOMPARE(in.pixelColor(5, 5), QColor(20, 30, 40));

        // Out: the veil rises over the page until the page goes.
        amounts.clear();
        nav.pop();
        sampleFor(int(ToolsNavigator::kFadeDuration.count()) + 200, [&] {
            // The container is deleted when the exit animation ends, which can happen in the
            // middle of the sampling.
            if (!container)
                return;
            effects += windowSizedEffects(container);
            if (auto *veil = container->findChild<QWidget *>(u"ToolsNavigator_veil"_s))
                amounts << veil->property("amount").toDouble();
        });
        effects.removeDuplicates();
        QVERIFY2(effects.isEmpty(), qPrintable(effects.join(u", "_s)));
        QVERIFY(amounts.size() >= 3);
        for (qsizetype i = 1; i < amounts.size(); ++i)
            QVERIFY(amounts[i] >= amounts[i - 1]);
        QTRY_VERIFY(container.isNull());
    }

    void dialogFadesItsBarrierColourAndCardOnly()
    {
        TestEnv env;
        ToolsWindow w;
        ToolsNavigator &nav = w.navigator();
        auto *dialog = new QWidget;
        auto *card = new QLabel(u"card"_s, dialog);
        card->setGeometry(100, 100, 200, 120);
        // Being larger than the window, it would be reported by windowSizedEffects if the dialog's
        // fade put an effect on it.
        auto *backdrop = new QWidget(dialog); // a see-through tap area over it all
        backdrop->setObjectName(u"backdrop"_s);
        backdrop->setGeometry(0, 0, 4000, 4000);
        backdrop->lower();
        ToolsNavigatorRoute *route = nav.pushDialog(dialog, u"dialog"_s, QColor(0, 0, 0, 200), false);
        QPointer<QWidget> container = route->container();

        QStringList effects;
        QList<double> cardOpacity;
        sampleFor(int(ToolsNavigator::kDialogDuration.count()) + 200, [&] {
            effects += windowSizedEffects(container);
            if (auto *e = qobject_cast<QGraphicsOpacityEffect *>(card->graphicsEffect()))
                cardOpacity << e->opacity();
        });
        effects.removeDuplicates();
        QVERIFY2(effects.isEmpty(), qPrintable(effects.join(u", "_s)));
        // The card has an opacity effect only while it fades in; three samples show a gradual
        // change, and the effect must be removed afterwards.
        QVERIFY(cardOpacity.size() >= 3);
        for (qsizetype i = 1; i < cardOpacity.size(); ++i)
            QVERIFY(cardOpacity[i] >= cardOpacity[i - 1]);
        QVERIFY(!card->graphicsEffect());
        QVERIFY(!backdrop->graphicsEffect());
        // Fully in: the barrier's own colour, not a faded one.
        const QImage in = w.root.grab().toImage();
        // A black barrier of alpha 200 lets 55/255 of what lies below through, so even pure white
        // comes out at 55, under the limit of 60. At half strength, alpha 100, white would still
        // be 155.
        const QColor home = in.pixelColor(5, 5);
        QVERIFY2(home.red() < 60, qPrintable(home.name()));
    }

    void dismissibleBarrierClosesWithoutResult()
    {
        TestEnv env;
        ToolsWindow w;
        ToolsNavigator &nav = w.navigator();
        ToolsNavigatorRoute *fixed = nav.pushDialog(new QWidget, u"fixed"_s, QColor(0, 0, 0, 102), false);
        // The last argument of pushDialog was false, so a tap near the corner must leave this
        // dialog open.
        w.tapAt({10, 10});
        QVERIFY(fixed->isActive());
        QCOMPARE(fixed->kind(), ToolsNavigatorRoute::Kind::dialog);
        QCOMPARE(fixed->barrierColor(), QColor(0, 0, 0, 102));

        ToolsNavigatorRoute *loose = nav.pushDialog(new QWidget, u"loose"_s, QColor(0, 0, 0, 102), true);
        auto result = ToolsNavigator::waitFor(loose);
        w.tapAt({10, 10});
        QVERIFY(!QCoro::waitFor(result).isValid());
        // One tap closes only the upper dialog; the fixed one below it stays and becomes the top
        // again.
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(nav.top(), fixed);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in a source file
// and not in a header.
QTEST_MAIN(TestToolsNavigator)
#include "test_tools_navigator.moc"
