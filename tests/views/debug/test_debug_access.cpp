/*
 * Drives the home screen's debug icon with synthetic mouse and key events and checks that the
 * settings PIN stands before the data viewer and the debug screen, and that an ended session
 * closes what it opened. Each test builds its own DebugHome, which registers services, pairs the
 * terminal, shows the home screen and replaces StaffGuard's clock, so idle time passes by adding
 * to a variable. Most tests then tap the icon, type the PIN and wait for a route name. QTRY_
 * macros cover what settles through the event loop; plain checks cover what must hold as soon as a
 * call returns.
 */
#include "../service/service_dialogs_env.h"

#include "app/libs/ornelo_core/services/service_ornelo_debug.h"
#include "app/services/service_images.h"
#include "support/app/app_paths.h"
#include "support/fixtures.h"
#include "support/libs/figma/tools_figma.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_flushbar.h"
#include "views/debug/debug_access.h"
#include "views/debug/debug_overlay.h"
#include "views/debug/screen_debug_data.h"
#include "views/debug/screen_debug_open.h"
#include "views/debug/screen_logs.h"
#include "views/debug/widget_debug_data.h"
#include "views/home/screen_home.h"
#include "views/home/widget_idle.h"
#include "views/service/dialog_settings_pin.h"
#include "views/service/staff_guard.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace ServiceDialogsTest;

namespace {

// The home screen of a paired display whose terminal set the PIN "4821",
// with the debug icon switched on as start-up does.
struct DebugHome {
    StaffWindow w;
    // A plain pointer for the tests to reach the screen; this struct never deletes it.
    ScreenHome *home = nullptr;
    // The time StaffGuard sees. It stands still until a test adds to it, so a slow run cannot make
    // a session expire by itself.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();

    // Order matters here: the factories are registered before the first di call that asks for
    // their services, and the PIN and the pairing are in place before ScreenHome is built, so the
    // screen starts out on a paired display.
    DebugHome()
    {
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ServiceImages>([] { return std::make_shared<ServiceImages>(); });
        locator.registerLazySingleton<ServiceOrneloDebug>([] { return std::make_shared<ServiceOrneloDebug>(); });
        locator.registerLazySingleton<ToolsFigma>([] { return std::make_shared<ToolsFigma>(); });
        di<ServiceDisplayScale>().init(QSizeF(1280, 800), 1.0);
        di<ServiceOrneloDebug>().setDebugEnabled();
        di<ServiceOrneloDebug>().isDebugLocked = false;
        // The lambda keeps this and reads now at each call, so a change to now counts at once. The
        // object must therefore stay where it was built for as long as the clock is installed.
        StaffGuard::instance().setClock([this] { return now; });
        w.useSettingsPin(u"4821"_s);
        w.pair();
        home = new ScreenHome;
        // Switched off before setHome, so the setting is in place by the time the screen can be
        // shown.
        home->setCheckConfigOnShow(false);
        w.window.root.setHome(home);
    }
    // StaffGuard is a singleton and outlives this object. Left installed, the clock would read now
    // through a dangling pointer in the next test.
    ~DebugHome() { StaffGuard::instance().setClock({}); }

    // The icon of the screen in view: the order's or the idle pictures'.
    DebugOverlay *icon() const
    {
        // The order and the idle pictures each have an overlay under home, so the one in use is
        // told by visibility, which also requires every ancestor to be shown. The result is null
        // when none is in view, for instance after a drag has hidden it, so wait for a non-null
        // icon before using it.
        for (DebugOverlay *overlay : home->findChildren<DebugOverlay *>())
            if (overlay->isVisible())
                return overlay;
        return nullptr;
    }
    // The icon sits at the bottom right of the laid-out screen, on top.
    void waitPlaced()
    {
        // QRect::bottomRight lies one pixel inside the edge, which is why 1 is added on both
        // sides. For a home of 1280 by 800 the right side is (1279, 799) + (1, 1) = (1280, 800),
        // and the icon matches when its own bottom right pixel is at 1279 - kMargin, 799 -
        // kMargin.
        QTRY_COMPARE(icon()->geometry().bottomRight() + QPoint(DebugOverlay::kMargin + 1, DebugOverlay::kMargin + 1),
                     home->rect().bottomRight() + QPoint(1, 1));
        // A closing dialog fades out over it first.
        QTRY_COMPARE(w.window.root.childAt(icon()->mapTo(&w.window.root, icon()->rect().center())), icon());
    }
    void tapIcon()
    {
        // A press sent too early would land where the icon stood before layout, or on the dialog
        // still covering it.
        waitPlaced();
        w.window.tapOn(icon());
    }
    // Holds the button down until a route appears instead of sleeping for a fixed time, so the
    // test does not depend on how long a press must last.
    void longPressIcon()
    {
        waitPlaced();
        // The events go to the native window, so Qt itself picks the widget under the point, as
        // with a real press. That needs the point in the coordinates of the root widget.
        QWindow *window = w.window.root.windowHandle();
        const QPoint at = icon()->mapTo(&w.window.root, icon()->rect().center());
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        // Two names are accepted because the press leads to the PIN dialog while no session is
        // open, and straight to the debug screen while one is.
        QTRY_VERIFY(w.topRoute() == u"settings_pin"_s || w.topRoute() == u"ScreenDebug"_s);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    }
    // Searches the whole stack, not just the top, so a debug screen left underneath a dialog is
    // found too. The PIN dialog itself does not count as a debug route.
    bool anyDebugRoute()
    {
        for (const QString &name : w.routeNames())
            if (DebugAccess::isDebugRoute(name))
                return true;
        return false;
    }
    // Returns right after the tap on the button without waiting for the outcome. The caller waits
    // for it: a new route after the right PIN, an error text after a wrong one.
    void typePin(const QString &pin)
    {
        QTRY_COMPARE(w.topRoute(), u"settings_pin"_s);
        DialogSettingsPin *dialog = w.top<DialogSettingsPin>();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->input(), pin);
        w.window.tapOn(dialog->button());
    }
};

// What staff have open when their session ends.
enum class StaffOpen { dataViewer, logs, logsSaving, debugScreen, debugLogsSaving };

// A file dialog is a window of its own, so the top-level widgets are enough. Visibility is checked
// because a closed dialog can live on until its deletion is processed.
QFileDialog *visibleFileDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Stricter than visibleFileDialog: it also counts hidden and embedded dialogs, so it turns false
// only once every QFileDialog object has been deleted.
bool anyFileDialog()
{
    for (QWidget *widget : QApplication::allWidgets())
        if (qobject_cast<QFileDialog *>(widget))
            return true;
    return false;
}

// Reads the toasts by accessible name, which is why the tests that expect a certain toast are
// skipped where Qt keeps no such names.
QStringList notifications()
{
    QStringList out;
    for (QWidget *n : di<ToolsFlushbar>().notifications())
        out << accessibleNameOf(n);
    return out;
}

// Gives null both for an empty stack and for another screen on top, so it can be polled with
// QTRY_VERIFY until the logs arrive.
ScreenLogs *topLogs(StaffWindow &w)
{
    const ToolsNavigatorRoute *route = w.navigator().top();
    return route ? qobject_cast<ScreenLogs *>(route->content()) : nullptr;
}

} // namespace

// Lets a StaffOpen travel in a QVariant, which addColumn and QFETCH rely on. The macro has to
// stand at global scope, outside the unnamed namespace, and before the first use of the type as a
// column.
Q_DECLARE_METATYPE(StaffOpen)

class TestDebugAccess final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The guest in front of the display cannot open its data or the debug
    // screen: the icon asks for the settings PIN first.
    void iconAsksForThePinFirst_data()
    {
        QTest::addColumn<bool>("longPress");
        QTest::addColumn<QString>("opens");
        QTest::newRow("tap: data viewer") << false << u"ScreenDebugData"_s;
        QTest::newRow("long press: debug screen") << true << u"ScreenDebug"_s;
    }
    void iconAsksForThePinFirst()
    {
        QFETCH(bool, longPress);
        QFETCH(QString, opens);
        DebugHome env;
        QTRY_VERIFY(env.icon() && env.icon()->isVisible());

        // Dismissed or wrong: nothing opens.
        longPress ? env.longPressIcon() : env.tapIcon();
        QTRY_COMPARE(env.w.topRoute(), u"settings_pin"_s);
        // Checked while the dialog is up: the debug screen must not already be waiting beneath it.
        QVERIFY(!env.anyDebugRoute());
        env.typePin(u"1111"_s);
        // A wrong PIN leaves the dialog on top with an error text, so the top route can still be
        // read as the PIN dialog here.
        QTRY_VERIFY(!env.w.top<DialogSettingsPin>()->errorText().isEmpty());
        QVERIFY(!env.anyDebugRoute());
        env.w.navigator().pop();
        // The home screen is not counted as a route, so depth 0 means that nothing lies over it.
        QTRY_COMPARE(env.w.navigator().depth(), 0);
        QVERIFY(!env.anyDebugRoute());

        // The right PIN opens it.
        longPress ? env.longPressIcon() : env.tapIcon();
        env.typePin(u"4821"_s);
        // Compares the whole stack, not only its top: the PIN dialog must be gone and the opened
        // screen must be the only route left.
        QTRY_COMPARE(env.w.routeNames(), QStringList{opens});
        QVERIFY(DebugAccess::instance().isSessionOpen());
    }

    // The session lasts while staff touch the display; five minutes without
    // a touch end it, close what it opened, and the next press asks again.
    void sessionEndsAfterFiveIdleMinutes()
    {
        DebugHome env;
        QTRY_VERIFY(env.icon() && env.icon()->isVisible());
        env.tapIcon();
        env.typePin(u"4821"_s);
        QTRY_COMPARE(env.w.topRoute(), u"ScreenDebugData"_s);
        auto *viewer = qobject_cast<ScreenDebugData *>(env.w.navigator().top()->content());
        QVERIFY(viewer);

        // A touch four minutes in keeps it open for another five.
        env.now += std::chrono::minutes(4);
        env.w.window.tapOn(viewer->searchField());
        // Eight minutes have now passed since the PIN but only four since the tap on the search
        // field. Were the session counted from its opening, it would end at the check below.
        env.now += std::chrono::minutes(4);
        // Called by hand so that the check happens at a known reading of the clock.
        DebugAccess::instance().checkIdle();
        QVERIFY(DebugAccess::instance().isSessionOpen());
        QCOMPARE(env.w.topRoute(), u"ScreenDebugData"_s);

        // Still open: a press goes straight through.
        env.w.navigator().pop();
        QTRY_COMPARE(env.w.navigator().depth(), 0);
        env.tapIcon();
        QTRY_COMPARE(env.w.topRoute(), u"ScreenDebugData"_s);

        // The clock has not moved since the last tap, so that tap now lies exactly kSessionIdle
        // back. Reaching the limit must be enough; it need not be exceeded.
        env.now += DebugAccess::kSessionIdle;
        DebugAccess::instance().checkIdle();
        // The session is over as soon as checkIdle returns, while its routes may take some turns
        // of the event loop to go, hence the waiting check after this one.
        QVERIFY(!DebugAccess::instance().isSessionOpen());
        QTRY_VERIFY(!env.anyDebugRoute());
        env.tapIcon();
        QTRY_COMPARE(env.w.topRoute(), u"settings_pin"_s);
        QVERIFY(!env.anyDebugRoute());
    }

    // However the session ends, what it opened closes, the screens' own
    // dialogs before the screens, and the display goes on: no screen is
    // deleted under a dialog still running on it.
    void sessionEndClosesItsDialogs_data()
    {
        QTest::addColumn<StaffOpen>("open");
        QTest::addColumn<bool>("newOrder"); // else five idle minutes
        const QList<std::pair<const char *, StaffOpen>> opens{
            {"data viewer", StaffOpen::dataViewer},
            {"logs screen", StaffOpen::logs},
            {"logs screen's save dialog", StaffOpen::logsSaving},
            {"debug screen", StaffOpen::debugScreen},
            {"save dialog of the logs opened from the debug screen", StaffOpen::debugLogsSaving}};
        // Crosses the five openings with the two ways to end a session, ten rows in all, named
        // like "logs screen, idle" and "logs screen, new order".
        for (const auto &[name, open] : opens) {
            QTest::addRow("%s, idle", name) << open << false;
            QTest::addRow("%s, new order", name) << open << true;
        }
    }
    void sessionEndClosesItsDialogs()
    {
        QFETCH(StaffOpen, open);
        QFETCH(bool, newOrder);
        DebugHome env;
        QTRY_VERIFY(env.icon() && env.icon()->isVisible());
        AppContext order =
            AppContext::fromJson(QJsonDocument::fromJson(readFixture(u"context/order_30.json"_s)).object());
        // Set before the session opens, so that the later context with another id is a change of
        // order and nothing disturbs the session until then.
        di<ServiceAppContext>().setContext(order);
        env.tapIcon();
        env.typePin(u"4821"_s);
        QTRY_COMPARE(env.w.topRoute(), u"ScreenDebugData"_s);

        // The tap and the PIN are only the way to get a session, and they bring up the viewer. For
        // the other cases it is popped again; the session stays open, so the direct calls below
        // need no second PIN.
        if (open != StaffOpen::dataViewer) {
            env.w.navigator().pop();
            QTRY_COMPARE(env.w.navigator().depth(), 0);
        }
        if (open == StaffOpen::logs || open == StaffOpen::logsSaving)
            ScreenDebugOpen::openLogs();
        if (open == StaffOpen::debugScreen || open == StaffOpen::debugLogsSaving) {
            ScreenDebugOpen::openDebugScreen();
            QTRY_COMPARE(env.w.topRoute(), u"ScreenDebug"_s);
        }
        // The deepest stack of the test: the debug screen, the logs screen opened by its button,
        // and then the save dialog on top of that.
        if (open == StaffOpen::debugLogsSaving) {
            QPushButton *logs = env.w.navigator().top()->content()->findChild<QPushButton *>(u"ScreenDebug_logs"_s);
            QVERIFY(logs);
            logs->click();
        }
        const bool saving = open == StaffOpen::logsSaving || open == StaffOpen::debugLogsSaving;
        if (open == StaffOpen::logs || saving)
            QTRY_COMPARE(env.w.topRoute(), u"ScreenLogs"_s);
        if (saving) {
            auto *save = topLogs(env.w)->findChild<QPushButton *>(u"ScreenLogs_save"_s);
            QVERIFY(save);
            // Queued: a save dialog that runs a loop of its own returns only
            // once it is closed.
            QTimer::singleShot(0, save, &QPushButton::click);
        }

        // Ended from the event loop, wherever it runs once the dialog is up.
        bool ended = false;
        bool dialogOutlived = false;
        // Turns null when the screen is deleted. It is taken before the event loop can run the
        // queued click, so the top route is still the screen that the save dialog will belong to.
        QPointer<QWidget> screen = env.w.navigator().top()->content();
        QTimer poll;
        poll.setInterval(10);
        int ticksAfterEnd = 0;
        // Works in phases, one step per tick: wait for the save dialog if there is to be one, end
        // the session once, then watch until no file dialog is visible and stop. A timer also
        // fires inside a dialog's own event loop, where the code after poll.start() could not go
        // on.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!ended) {
                if (saving && !visibleFileDialog())
                    return;
                if (newOrder) {
                    AppContext next = order;
                    // The rest of the context is the same; a different id alone makes it another
                    // order.
                    next.order->id = order.order->id + u"-next"_s;
                    di<ServiceAppContext>().setContext(next);
                } else {
                    // A full idle limit is added in one step, and checkIdle then notices it at
                    // once.
                    env.now += DebugAccess::kSessionIdle;
                    DebugAccess::instance().checkIdle();
                }
                ended = true;
                // Recorded straight after the ending call, so a dialog that closes only on a later
                // turn of the loop counts as having outlived the session. The result is asserted
                // outside, since QVERIFY in this lambda would leave just the lambda.
                dialogOutlived = visibleFileDialog() != nullptr;
                return;
            }
            // A dialog the end left open is closed here only once its screen
            // is gone (or, not to hang, after a while): with a dialog that
            // runs a loop of its own, that is where it would fall over.
            QFileDialog *left = visibleFileDialog();
            // The count grows only while both the dialog and its screen are still there. At 10 ms
            // a tick, 300 ticks are about three seconds, less than the five that QTRY_VERIFY waits
            // by default, so the poll can finish before that check gives up.
            if (left && (!screen || ++ticksAfterEnd > 300))
                left->reject();
            // On the tick that rejects a dialog, left is still set, so the timer stops on a later
            // tick that has found no visible dialog.
            if (!left)
                poll.stop();
        });
        poll.start();
        QTRY_VERIFY(ended);
        QTRY_VERIFY(!poll.isActive());
        QVERIFY(!DebugAccess::instance().isSessionOpen());
        QVERIFY(!dialogOutlived);
        QTRY_VERIFY(!env.anyDebugRoute());
        // Not only out of sight but deleted, so no dialog object is left pointing at a screen that
        // has gone.
        QTRY_VERIFY(!anyFileDialog());
        // A dialog closed by the end of the session counts as cancelled: no file is reported as
        // saved.
        QVERIFY(!notifications().contains(u"Saved"_s));

        // The next press asks for the PIN again.
        env.tapIcon();
        QTRY_COMPARE(env.w.topRoute(), u"settings_pin"_s);
    }

    // "Save all" writes every entry, not only the shown ones, to the file
    // chosen in the save dialog; a cancelled dialog writes nothing.
    void logsSaveAll_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("a file chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void logsSaveAll()
    {
        if (!QT_CONFIG(accessibility))
            QSKIP("reads what the screen says through accessible names, which a Qt without accessibility (the Windows "
                  "build's) does not keep");
        QFETCH(bool, chosen);
        DebugHome env;
        env.tapIcon();
        env.typePin(u"4821"_s);
        QTRY_COMPARE(env.w.topRoute(), u"ScreenDebugData"_s);
        env.w.navigator().pop();
        QTRY_COMPARE(env.w.navigator().depth(), 0);
        ScreenDebugOpen::openLogs();
        QTRY_VERIFY(topLogs(env.w));
        ScreenLogs *logs = topLogs(env.w);
        // A precondition of the test: some entries must be hidden from the list, or a file holding
        // only the shown ones would pass the comparison below as well.
        QTRY_VERIFY(logs->allItems().size() > logs->displayedItems().size());

        env.w.window.tapOn(logs->findChild<QPushButton *>(u"ScreenLogs_save"_s));
        QTRY_VERIFY(logs->saveDialog() && logs->saveDialog()->isVisible());
        QFileDialog *dialog = logs->saveDialog();
        // Before anything is chosen, selectedFiles holds the proposed name, such as logs-123.txt
        // at the end of a path. value(0) gives an empty string for an empty list, so that case
        // fails the match instead of reading out of range.
        QVERIFY(dialog->selectedFiles().value(0).contains(QRegularExpression(u"logs-\\d+\\.txt$"_s)));
        // Deletes itself with its contents when the test returns, so the saved file does not stay
        // behind.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"saved.txt"_s);
        if (chosen) {
            // As staff type it into the dialog's name field.
            auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
            QVERIFY(name);
            name->setText(path);
            // Makes sure that the dialog took the typed text as this absolute path before it is
            // accepted.
            QCOMPARE(dialog->selectedFiles(), QStringList{path});
            // QFileDialog::accept is protected, so the slot is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        // The screen lets go of its dialog whether it was accepted or rejected, so this wait
        // serves both rows.
        QTRY_VERIFY(!logs->saveDialog());
        if (!chosen) {
            QVERIFY(!QFile::exists(path));
            return;
        }
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Opened without the Text flag, so line ends are compared exactly as they were written.
        QCOMPARE(QString::fromUtf8(saved.readAll()), logs->allText());
        QTRY_VERIFY(notifications().contains(u"Saved"_s));
    }

    // The viewer's search over a payload too big to draw whole: typing
    // rebuilds the tree once, when it pauses; only what matches is built;
    // clearing the search gives the tree back as it opened, and the export
    // keeps every value.
    void dataViewerSearch()
    {
        if (!QT_CONFIG(accessibility))
            QSKIP("reads what the screen says through accessible names, which a Qt without accessibility (the Windows "
                  "build's) does not keep");
        DebugHome env;
        QJsonObject rows;
        // QJsonObject sorts its keys as text, and padding to four digits makes that order the
        // numeric one: 7 gives "position_0007" with the value "dish 7", ahead of "position_0010".
        for (int i = 0; i < 1000; ++i)
            rows.insert(u"position_%1"_s.arg(i, 4, 10, QLatin1Char('0')), u"dish %1"_s.arg(i));
        const QJsonObject order{
            {u"items"_s, QJsonArray{QJsonObject{{u"name"_s, u"Борщ"_s}}, QJsonObject{{u"name"_s, u"Чай"_s}}}}};
        DebugPayload payload(u"ScreenHomeState"_s);
        payload.put(u"terminalId"_s, QJsonValue(u"5d0c1f2e"_s));
        payload.put(u"order"_s, order);
        payload.put(u"rows"_s, rows);
        // Built directly on a made-up payload, outside the navigator, so no PIN or session is
        // involved here.
        ScreenDebugData screen(payload);
        screen.resize(1280, 800);
        screen.show();
        WidgetDebugData *tree = screen.data();
        // Looked up afresh at each call because a rebuild replaces the body widget; a pointer kept
        // from before would dangle.
        const auto body = [tree] {
            return tree->findChild<QWidget *>(u"WidgetDebugData_body"_s, Qt::FindDirectChildrenOnly);
        };
        const auto headers = [&body] {
            QStringList names;
            for (const QLabel *l : body()->findChildren<QLabel *>(u"WidgetDebugData_header"_s))
                names << accessibleNameOf(l);
            return names;
        };
        // The labels hold rich text, so each is turned into plain text before it is compared with
        // "name: value".
        const auto values = [&body] {
            QStringList texts;
            for (const QLabel *l : body()->findChildren<QLabel *>(u"WidgetDebugData_value"_s))
                texts << QTextDocumentFragment::fromHtml(l->text()).toPlainText();
            return texts;
        };
        // The sections stand in the order of the put calls above, not sorted by name.
        QCOMPARE(headers(), (QStringList{u"terminalId"_s, u"order"_s, u"rows"_s}));
        // The thousand rows alone exceed the limit, so building stops at exactly kMaxRows, the
        // tree reports that it is cut, and a label stands for the rest.
        QCOMPARE(tree->builtRows(), WidgetDebugData::kMaxRows);
        QVERIFY(tree->isCut());
        QVERIFY(body()->findChild<QLabel *>(u"WidgetDebugData_more"_s));

        // Typed quickly: nothing is rebuilt until the typing pauses.
        QPointer<QWidget> opened = body();
        // Typed in capitals on purpose: the search is kept in lower case and matches regardless of
        // case.
        QTest::keyClicks(screen.searchField(), u"DISH 99"_s);
        // No event loop has run a pause yet, so the first body is still alive and the search text
        // still empty. Afterwards the pointer turning null proves that the tree was really
        // rebuilt.
        QVERIFY(opened);
        QCOMPARE(tree->search(), QString());
        QTRY_COMPARE(tree->search(), u"dish 99"_s);
        QTRY_VERIFY(!opened);
        QCOMPARE(headers(), QStringList{u"rows"_s});
        // The text matches anywhere in a value, so "dish 99" finds 99 and 990 to 999, eleven rows,
        // but not 199, whose value reads "dish 199". Eleven rows fit under the limit, so the tree
        // is no longer cut.
        QStringList expected{u"position_0099: dish 99"_s};
        for (int i = 990; i < 1000; ++i)
            expected << u"position_%1: dish %2"_s.arg(i, 4, 10, QLatin1Char('0')).arg(i);
        QCOMPARE(values(), expected);
        QVERIFY(!tree->isCut());

        // Inside an unfolded list only the children that hold the text.
        screen.searchField()->setText(u"чай"_s);
        QTRY_COMPARE(tree->search(), u"чай"_s);
        // Nodes are addressed by their path, and list entries are numbered from 1. The second dish
        // holds the searched word, so items_2 is built and items_1 is not.
        tree->toggle(u"order/items"_s);
        QVERIFY(body()->findChild<QPushButton *>(u"WidgetDebugData_list_order/items/items_2"_s));
        QVERIFY(!body()->findChild<QPushButton *>(u"WidgetDebugData_list_order/items/items_1"_s));
        QCOMPARE(headers(), QStringList{u"order"_s});

        screen.searchField()->clear();
        QTRY_COMPARE(tree->search(), QString());
        QCOMPARE(headers(), (QStringList{u"terminalId"_s, u"order"_s, u"rows"_s}));
        // The first dish, left out by the search, is back under its list.
        QVERIFY(body()->findChild<QPushButton *>(u"WidgetDebugData_list_order/items/items_1"_s));
        QVERIFY(values().contains(u"position_0000: dish 0"_s));
        QVERIFY(tree->isCut());
        // The export reads the payload and not the widgets, so the last of the thousand rows is in
        // it even while the tree is cut.
        QVERIFY(tree->payload().toFilteredText({}).contains(u"position_0999: dish 999"_s));
    }

    // Another order on the guest screen means another guest.
    void sessionEndsWithANewOrder()
    {
        DebugHome env;
        QTRY_VERIFY(env.icon() && env.icon()->isVisible());
        AppContext first =
            AppContext::fromJson(QJsonDocument::fromJson(readFixture(u"context/order_30.json"_s)).object());
        di<ServiceAppContext>().setContext(first);
        env.tapIcon();
        env.typePin(u"4821"_s);
        QTRY_COMPARE(env.w.topRoute(), u"ScreenDebugData"_s);
        // The same order changing keeps it.
        di<ServiceAppContext>().setContext(first);
        // The session compares orders, not calls: setting a context with the same order id again
        // must not end it.
        QVERIFY(DebugAccess::instance().isSessionOpen());
        AppContext next = first;
        next.order->id = first.order->id + u"-next"_s;
        di<ServiceAppContext>().setContext(next);
        // Checked without waiting, so the session has to end within setContext itself; only the
        // closing of the routes may come later.
        QVERIFY(!DebugAccess::instance().isSessionOpen());
        QTRY_VERIFY(!env.anyDebugRoute());
    }

    // What the viewer shows of the home screen carries no credential and
    // only the last four digits of a phone number.
    void homePayloadHidesSecrets()
    {
        DebugHome env;
        env.tapIcon();
        env.typePin(u"4821"_s);
        QTRY_COMPARE(env.w.topRoute(), u"ScreenDebugData"_s);
        auto *viewer = qobject_cast<ScreenDebugData *>(env.w.navigator().top()->content());
        QCOMPARE(viewer->data()->payload().title(), u"ScreenHomeState"_s);
        // An empty filter leaves nothing out, so the checks below cover the whole export.
        const QString text = viewer->data()->payload().toFilteredText({});
        QVERIFY(text.contains(u"terminalId: "_s + di<ServiceTerminals>().getTerminalId()));
        // The key stays readable and only its value is masked. The next check makes sure that the
        // PIN does not turn up under another key either.
        QVERIFY(text.contains(u"settings_pin: ***"_s));
        QVERIFY(!text.contains(u"4821"_s));
    }

    // The context reads in the order its records are documented in, in the
    // viewer and in its export, not in Qt's sorted order.
    void homePayloadKeepsContextKeyOrder_data()
    {
        // path names the nodes to go down through from the context, and keys lists the children
        // expected there. An array entry takes the array's name and a number from 1, so the
        // product row goes order, orderItems, orderItems_1, primary and expects name, quantity,
        // price, modifiers.
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QStringList>("keys");

        const QString item = u"orderItems"_s;
        QTest::newRow("context") << QStringList() << QStringList{u"terminalId"_s,
                                                                 u"greetingText"_s,
                                                                 u"greetingLogoImage"_s,
                                                                 u"greetingPromoImages"_s,
                                                                 u"currentIikoScreen"_s,
                                                                 u"orderOpened"_s,
                                                                 u"order"_s};
        QTest::newRow("order") << QStringList{u"order"_s}
                               << QStringList{u"orderItems"_s,     u"id"_s,    u"number"_s, u"loyalty"_s, u"client"_s,
                                              u"discountAmount"_s, u"status"_s};
        QTest::newRow("order item") << QStringList{u"order"_s, item, item + u"_15"_s}
                                    << QStringList{u"itemType"_s, u"primary"_s, u"secondary"_s, u"modifiers"_s};
        QTest::newRow("product") << QStringList{u"order"_s, item, item + u"_1"_s, u"primary"_s}
                                 << QStringList{u"name"_s, u"quantity"_s, u"price"_s, u"modifiers"_s};
        QTest::newRow("modifier") << QStringList{u"order"_s,   item,           item + u"_1"_s,
                                                 u"primary"_s, u"modifiers"_s, u"modifiers_1"_s}
                                  << QStringList{u"name"_s, u"quantity"_s, u"price"_s};
        QTest::newRow("client") << QStringList{u"order"_s, u"client"_s}
                                << QStringList{u"name"_s, u"surname"_s, u"phoneNumber"_s, u"cardNumber"_s,
                                               u"imageUrl"_s};
        QTest::newRow("loyalty") << QStringList{u"order"_s, u"loyalty"_s}
                                 << QStringList{u"recommendations"_s,       u"promotions"_s,
                                                u"anonymousGreetingText"_s, u"anonymousLoyaltyText"_s,
                                                u"anonymousQrData"_s,       u"clientGreetingMessage"_s,
                                                u"clientPointsTotal"_s,     u"clientPointsAvailable"_s,
                                                u"orderPointsSpent"_s,      u"orderPointsEarned"_s,
                                                u"promotionsApplied"_s,     u"bonusEarnEnabled"_s,
                                                u"loyaltyEnabled"_s};
        QTest::newRow("recommendation") << QStringList{u"order"_s, u"loyalty"_s, u"recommendations"_s,
                                                       u"recommendations_1"_s}
                                        << QStringList{u"name"_s,  u"tags"_s,   u"imageUrl"_s,
                                                       u"price"_s, u"weight"_s, u"weightType"_s};
        QTest::newRow("promotion") << QStringList{u"order"_s, u"loyalty"_s, u"promotions"_s, u"promotions_1"_s}
                                   << QStringList{u"name"_s, u"tags"_s, u"imageUrl"_s};
    }
    void homePayloadKeepsContextKeyOrder()
    {
        QFETCH(QStringList, path);
        QFETCH(QStringList, keys);
        DebugHome env;
        di<ServiceAppContext>().setContext(
            AppContext::fromJson(QJsonDocument::fromJson(readFixture(u"context/order_30.json"_s)).object()));
        // Taken straight from the function, with no icon, PIN or viewer between. The local also
        // keeps the items alive for the iterator found next.
        const DebugPayload payload = ScreenDebugOpen::homePayload();
        const auto context = std::find_if(payload.getItems().begin(), payload.getItems().end(),
                                          [](const DebugItem &i) { return i.name == u"context"_s; });
        QVERIFY(context != payload.getItems().end());
        QList<std::shared_ptr<DebugValue>> values = context->values;
        // Each step finds the child of that name and replaces values with its children. A missing
        // name, or a plain value that has no children, fails the test and prints the step. An
        // empty path leaves the context's own keys to be compared.
        for (const QString &step : std::as_const(path)) {
            const auto next = std::find_if(values.begin(), values.end(),
                                           [&](const std::shared_ptr<DebugValue> &v) { return v->name == step; });
            QVERIFY2(next != values.end(), qPrintable(step));
            const auto list = std::dynamic_pointer_cast<DebugValueList>(*next);
            QVERIFY2(list, qPrintable(step));
            values = list->children;
        }
        QStringList names;
        for (const auto &value : std::as_const(values))
            names << value->name;
        // Compares the lists as wholes, so a missing or an extra key fails just as a wrong order
        // does.
        QCOMPARE(names, keys);
    }

    // A desktop has no share sheet: the toast says what went to the
    // clipboard, in words that agree with it.
    void sharingSaysWhatWasCopied()
    {
        if (!QT_CONFIG(accessibility))
            QSKIP("reads what the screen says through accessible names, which a Qt without accessibility (the Windows "
                  "build's) does not keep");
        DebugHome env;
        const auto toasts = [] {
            QStringList out;
            for (QWidget *n : di<ToolsFlushbar>().notifications())
                out << accessibleNameOf(n);
            return out;
        };
        // The ending shared by both toasts. The verb before it differs, since one record is
        // singular and the data is plural in Russian.
        const QString why = u" в буфер обмена: на этом устройстве нет меню «Поделиться»"_s;
        const QString request =
            u"2026-03-02 14:05:08.512345 [I] Request <= [GET https://pos.example.test/a] code[200] headers[{}] data[{}]"_s;
        ScreenLogs logs({u"Request"_s}, {request}, {});
        QVERIFY(!logs.displayedItems().isEmpty());
        // The index counts the displayed entries, not all of them, and 0 is the one compared with
        // the clipboard below.
        logs.onShareItemTap(0);
        QTRY_COMPARE(toasts(), QStringList{u"Запись скопирована"_s + why});
        // The clipboard gets the entry's raw text, not the text as laid out on the screen.
        QCOMPARE(QGuiApplication::clipboard()->text(), logs.displayedItems().at(0)->rawText);

        env.tapIcon();
        env.typePin(u"4821"_s);
        QTRY_COMPARE(env.w.topRoute(), u"ScreenDebugData"_s);
        auto *viewer = qobject_cast<ScreenDebugData *>(env.w.navigator().top()->content());
        viewer->onShareTap();
        // The toast shows the path with the platform's own separators, so the expected one is
        // converted too.
        const QString path = QDir::toNativeSeparators(AppPaths::documentsDir() + u"/debug.txt"_s);
        // Uses contains because the first toast may still be up.
        QTRY_VERIFY(toasts().contains(u"Данные сохранены в файл "_s + path + u" и скопированы"_s + why));
    }

    // The idle pictures have their own icon, and their data is empty: no
    // order, no terminal, nothing of the home screen's.
    void idlePicturesOpenAnEmptyPayload()
    {
        DebugHome env;
        AppContext idle;
        // Promo images and no order are what bring the home screen to its idle layout.
        idle.greetingPromoImages = {u"https://cdn.example.test/idle.png"_s};
        di<ServiceAppContext>().setContext(idle);
        QTRY_COMPARE(env.home->currentLayout(), ScreenHome::Layout::idle);
        QTRY_VERIFY(env.icon());
        QVERIFY(env.home->idle()->isAncestorOf(env.icon()));
        env.tapIcon();
        env.typePin(u"4821"_s);
        QTRY_COMPARE(env.w.topRoute(), u"ScreenDebugData"_s);
        auto *viewer = qobject_cast<ScreenDebugData *>(env.w.navigator().top()->content());
        QCOMPARE(viewer->data()->payload().title(), u"_WidgetIdleState"_s);
        // Compared with the export of a payload that has this title and nothing put into it, so
        // any entry that slipped in would show.
        QCOMPARE(viewer->data()->payload().toFilteredText({}), DebugPayload(u"_WidgetIdleState"_s).toFilteredText({}));
    }

    // A press that moves before it is released hides the icon and must not count as a tap as well,
    // so no PIN dialog may open: the depth stays 0.
    void dragHidesTheIcon()
    {
        DebugHome env;
        QTRY_VERIFY(env.icon() && env.icon()->isVisible());
        env.waitPlaced();
        QWindow *window = env.w.window.root.windowHandle();
        // Kept in a variable because env.icon() finds only visible overlays and would no longer
        // return this one after the drag.
        DebugOverlay *icon = env.icon();
        const QPoint at = icon->mapTo(&env.w.window.root, icon->rect().center());
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseMove(window, at - QPoint(40, 40));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at - QPoint(40, 40));
        QVERIFY(icon->isIconHidden());
        QVERIFY(!icon->isVisible());
        QCOMPARE(env.w.navigator().depth(), 0);
    }

    // The background is the icon's colour at alpha 31 of 255, about 12 percent: black for basic,
    // white for classic and modern.
    void iconColoursFollowThePreset_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QColor>("icon");
        QTest::addColumn<QColor>("background");
        QTest::newRow("basic") << u"basic"_s << QColor(Qt::black) << QColor(0, 0, 0, 31);
        QTest::newRow("classic") << u"classic"_s << QColor(Qt::white) << QColor(255, 255, 255, 31);
        QTest::newRow("modern") << u"modern"_s << QColor(Qt::white) << QColor(255, 255, 255, 31);
    }
    void iconColoursFollowThePreset()
    {
        QFETCH(QString, preset);
        QFETCH(QColor, icon);
        QFETCH(QColor, background);
        DebugHome env;
        // The preset changes after the icon exists. The colours are asked for right afterwards, so
        // they have to follow the current preset without a restart.
        di<ServiceOrneloDesign>().setDesignConfigType(preset);
        QCOMPARE(DebugOverlay::iconColor(), icon);
        QCOMPARE(DebugOverlay::backgroundColor(), background);
    }
};

// Supplies main with a QApplication and runs each private slot, feeding it the rows of its _data
// partner if it has one. The moc file is included after it because the Q_OBJECT class is declared
// in a .cpp.
QTEST_MAIN(TestDebugAccess)
#include "test_debug_access.moc"
