// What keeps the staff dialogs from the guest: they close by themselves
// when nobody touches the display, the status dialog and its confirmation
// give way to the payment prompt, and wrong PINs in a row lock PIN entry for
// longer and longer. Time runs on a clock of the test's own.

#include "service_dialogs_env.h"

#include "support/utils/utils_async.h"
#include "views/service/dialog_connect.h"
#include "views/service/dialog_settings_pin.h"
#include "views/service/dialog_status.h"
#include "views/service/staff_guard.h"
#include "views/widgets/widget_digit_keypad.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Qt registers a touch device for the life of the process and never frees
// it: make one, once, as Qt's own tests do.
QPointingDevice *touchScreen()
{
    static QPointingDevice *const device = QTest::createTouchDevice();
    return device;
}
} // namespace
using namespace ServiceDialogsTest;
using namespace std::chrono_literals;

namespace {

// Time stands still here until a test adds to `now`. The installed lambda holds a pointer to this
// object, so a later `now += 59s` is what the guard reads at its next question, with no second
// install(). The object must therefore stay in place for as long as the guard may ask the time.
struct ManualClock {
    StaffGuard::TimePoint now = StaffGuard::TimePoint(24h);
    void install()
    {
        StaffGuard::instance().setClock([this] { return now; });
    }
};

// The situations a row can start from. The three connect values differ only in the argument of
// DialogConnect::show() and in whether a pairing exists before it.
enum class Staff { pin, status, connectByStaff, connectPaired, connectFirstPairing, disconnectConfirm };

// Null when nothing is open or when the top route's content is not a WidgetGeneralDialog, so
// callers check it before use.
WidgetGeneralDialog *topPage(StaffWindow &w)
{
    ToolsNavigatorRoute *route = w.navigator().top();
    return route ? qobject_cast<WidgetGeneralDialog *>(route->content()) : nullptr;
}

// Opens the dialog and hands back its route.
ToolsNavigatorRoute *openStaff(StaffWindow &w, Staff which)
{
    switch (which) {
    case Staff::pin:
        return DialogSettingsPin::open();
    case Staff::status:
        w.pair();
        DialogStatus::show();
        break;
    case Staff::connectByStaff:
        DialogConnect::show(true);
        break;
    case Staff::connectPaired:
        // The pairing was kept, the connection failed: the dialog stays.
        w.pair();
        DialogConnect::show(false);
        break;
    case Staff::connectFirstPairing:
        DialogConnect::show(false);
        break;
    case Staff::disconnectConfirm:
        w.pair();
        DialogStatus::show();
        // Each step needs the one before it on screen: the button is looked up in the top dialog,
        // so the status must be there before the tap and the confirmation before its route is
        // taken. A step that never arrives gives null, which callers catch with QVERIFY(opened).
        if (!QTest::qWaitFor([&w] { return w.topRoute() == u"status"_s; }))
            return nullptr;
        w.window.tapOn(alertButton(topAlert(w), true));
        if (!QTest::qWaitFor([&w] { return w.topRoute() == u"alert"_s; }))
            return nullptr;
        break;
    }
    // Whatever is on top by now; for disconnectConfirm that is the confirmation and not the status
    // opened before it.
    return w.navigator().top();
}

// Reports through pointers, so the caller's two flags must outlive the coroutine. If show()
// throws, `done` is still set but `accepted` keeps the value the caller gave it.
QCoro::Task<void> awaitPin(bool *accepted, bool *done)
{
    try {
        *accepted = co_await DialogSettingsPin::show();
    } catch (...) {
    }
    *done = true;
}

} // namespace

// Lets the enum travel through QVariant, which the addColumn<Staff>() and QFETCH(Staff, ...) below
// depend on.
Q_DECLARE_METATYPE(Staff)

class TestStaffGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void leftAloneCloses_data();
    void leftAloneCloses();
    void anyInputRestartsTheWait_data();
    void anyInputRestartsTheWait();
    void closesOnItsOwnTimer();
    void paymentClosesTheStatus_data();
    void paymentClosesTheStatus();
    void locksDoubleUpToFifteenMinutes();
    void wrongPinsLockTheDialog();
};

void TestStaffGuard::leftAloneCloses_data()
{
    QTest::addColumn<Staff>("which");
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("closes");
    QTest::newRow("settings PIN") << Staff::pin << u"settings_pin"_s << true;
    QTest::newRow("status") << Staff::status << u"status"_s << true;
    QTest::newRow("disconnect confirmation") << Staff::disconnectConfirm << u"alert"_s << true;
    QTest::newRow("connect opened by staff") << Staff::connectByStaff << u"connect"_s << true;
    QTest::newRow("connect with a pairing kept") << Staff::connectPaired << u"connect"_s << true;
    // The same show(false) as the row above, but with no pairing made first; that alone turns the
    // expected result around.
    QTest::newRow("first pairing stays") << Staff::connectFirstPairing << u"connect"_s << false;
}

void TestStaffGuard::leftAloneCloses()
{
    QFETCH(Staff, which);
    QFETCH(QString, route);
    QFETCH(bool, closes);
    StaffWindow w;
    ManualClock clock;
    clock.install();
    // A closed route may be deleted while the test still holds it; QPointer then turns null, and
    // the wait below accepts that as closed.
    QPointer<ToolsNavigatorRoute> opened = openStaff(w, which);
    QVERIFY(opened);
    QCOMPARE(opened->name(), route);
    WidgetGeneralDialog *page = topPage(w);
    // Holds for the first pairing row too, so that dialog stays open even though its idle closing
    // is switched on.
    QVERIFY(page && page->isClosingWhenIdle());
    const int depth = w.navigator().depth();

    // One second short of the 60 s limit. checkIdle() is called directly, so the result depends on
    // the manual clock and not on when a real timer fires.
    clock.now += 59s;
    page->checkIdle();
    QVERIFY(!opened->isFinished());
    // Staff touch it just in time: another full minute from here.
    QTest::keyClick(w.window.root.windowHandle(), Qt::Key_Shift);
    // Now 118 s since opening but 59 s since the key press: the dialog survives only if the key
    // restarted the wait.
    clock.now += 59s;
    page->checkIdle();
    QVERIFY(!opened->isFinished());

    // 61 s since the key press, past the limit.
    clock.now += 2s;
    page->checkIdle();
    if (!closes) {
        QVERIFY(!opened->isFinished());
        QCOMPARE(w.navigator().depth(), depth);
        return;
    }
    QTRY_VERIFY(!opened || opened->isFinished());
    QTRY_COMPARE(w.navigator().depth(), depth - 1);
    QVERIFY(w.env.logText().contains(u"Closing the dialog [%1]: nobody touched the display for 60 s"_s.arg(route)));
    // Closing is no consent: the pairing is still there.
    if (which == Staff::disconnectConfirm)
        QVERIFY(di<ServicePayloads>().getData());
}

void TestStaffGuard::anyInputRestartsTheWait_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("key") << u"key"_s;
    QTest::newRow("mouse move") << u"move"_s;
    QTest::newRow("tap on the dialog") << u"tap"_s;
    QTest::newRow("touch") << u"touch"_s;
}

void TestStaffGuard::anyInputRestartsTheWait()
{
    QFETCH(QString, input);
    StaffWindow w;
    ManualClock clock;
    clock.install();
    QPointer<ToolsNavigatorRoute> opened = openStaff(w, Staff::pin);
    WidgetGeneralDialog *page = topPage(w);
    QVERIFY(page);
    clock.now += 50s;
    // Mapped to root coordinates because the mouse and touch events below are sent to the root's
    // window, not to the frame.
    const QPoint onFrame = page->frame()->mapTo(&w.window.root, QPoint(page->frame()->width() / 2, 8));
    if (input == u"key"_s) {
        QTest::keyClick(w.window.root.windowHandle(), Qt::Key_5);
    } else if (input == u"move"_s) {
        QTest::mouseMove(w.window.root.windowHandle(), onFrame);
    } else if (input == u"tap"_s) {
        w.window.tapAt(onFrame);
    } else {
        QPointingDevice *screen = touchScreen();
        // Each touchEvent() sequence is sent when its temporary is destroyed at the end of the
        // statement, so press and release need a statement each to arrive as two events.
        QTest::touchEvent(w.window.root.windowHandle(), screen).press(0, onFrame);
        QTest::touchEvent(w.window.root.windowHandle(), screen).release(0, onFrame);
    }
    // 100 s since opening, 50 s since the input: without a restart the dialog would close here.
    clock.now += 50s;
    page->checkIdle();
    QVERIFY(!opened->isFinished());
    // Exactly 60 s since the input, so the limit itself already closes.
    clock.now += 10s;
    page->checkIdle();
    QTRY_VERIFY(!opened || opened->isFinished());
}

void TestStaffGuard::closesOnItsOwnTimer()
{
    StaffWindow w;
    // Short enough to wait for in real time. No checkIdle() call follows, so the dialog has to
    // notice the timeout by itself.
    StaffGuard::instance().setIdleTimeout(50ms);
    // Starts as true so that only a real negative answer passes: had show() thrown, the flag would
    // still be true and the check below would fail.
    bool accepted = true;
    bool done = false;
    runDetached(awaitPin(&accepted, &done));
    // Checked without waiting, so the dialog must be open before the coroutine first suspends.
    QCOMPARE(w.topRoute(), u"settings_pin"_s);
    // Nobody there: it goes by itself, with nothing accepted.
    QTRY_VERIFY(done);
    QVERIFY(!accepted);
    QCOMPARE(w.navigator().depth(), 0);
}

void TestStaffGuard::paymentClosesTheStatus_data()
{
    QTest::addColumn<Staff>("which");
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<bool>("closes");
    QTest::newRow("status, payment prompt")
        << Staff::status << QByteArray(R"({"orderOpened":true,"currentIikoScreen":"OrderPayScreen"})") << true;
    QTest::newRow("status, order paid") << Staff::status
                                        << QByteArray(R"({"orderOpened":true,"order":{"status":"Closed"}})") << true;
    QTest::newRow("status, order edited")
        << Staff::status << QByteArray(R"({"orderOpened":true,"currentIikoScreen":"OrderEditScreen"})") << false;
    QTest::newRow("disconnect confirmation, payment prompt")
        << Staff::disconnectConfirm << QByteArray(R"({"orderOpened":true,"currentIikoScreen":"OrderPayScreen"})")
        << true;
}

void TestStaffGuard::paymentClosesTheStatus()
{
    QFETCH(Staff, which);
    QFETCH(QByteArray, context);
    QFETCH(bool, closes);
    StaffWindow w;
    QPointer<ToolsNavigatorRoute> opened = openStaff(w, which);
    QVERIFY(opened);
    di<ServiceAppContext>().setContext(AppContext::fromJson(QJsonDocument::fromJson(context).object()));
    if (!closes) {
        QCOMPARE(w.navigator().depth(), 1);
        QVERIFY(!opened->isFinished());
        return;
    }
    // Zero, not one less: in the confirmation row nothing may remain open underneath either.
    QTRY_COMPARE(w.navigator().depth(), 0);
    QVERIFY(w.env.logText().contains(u"the terminal shows the payment prompt"_s));
    // The guest's tap that follows cannot reach an unpairing any more.
    QVERIFY(di<ServicePayloads>().getData());
}

void TestStaffGuard::locksDoubleUpToFifteenMinutes()
{
    TestEnv env;
    ManualClock clock;
    clock.install();
    StaffGuard &guard = StaffGuard::instance();
    // Stops one try short of the limit, so the first pass of the loop below makes the try that
    // locks.
    for (int i = 1; i < StaffGuard::kWrongTriesBeforeLock; ++i) {
        guard.onWrongPin();
        QVERIFY(!guard.isLocked());
    }
    // Doubles from 30 s; after 480 s the next would be 960 s, which is cut to 900 s and stays
    // there.
    const QList<std::chrono::milliseconds> locks{30s, 60s, 120s, 240s, 480s, 900s, 900s};
    for (const std::chrono::milliseconds lock : locks) {
        // Once the first lock has run out, a single further wrong PIN locks again; the count of
        // free tries does not start over.
        guard.onWrongPin();
        QCOMPARE(guard.lockRemaining(), lock);
        // Checks both sides of the edge: still locked 1 ms before the end, open at exactly the
        // full length.
        clock.now += lock - 1ms;
        QVERIFY(guard.isLocked());
        clock.now += 1ms;
        QVERIFY(!guard.isLocked());
    }
    // The right PIN ends the series: five wrong ones again before a lock,
    // and that lock is the first length again.
    guard.onRightPin();
    for (int i = 1; i < StaffGuard::kWrongTriesBeforeLock; ++i)
        guard.onWrongPin();
    QVERIFY(!guard.isLocked());
    guard.onWrongPin();
    QCOMPARE(guard.lockRemaining(), 30s);
}

void TestStaffGuard::wrongPinsLockTheDialog()
{
    StaffWindow w;
    w.useSettingsPin(u"7391"_s);
    ManualClock clock;
    clock.install();
    // The log is counted at the end, so it must hold only what this test causes.
    w.env.clearLog();
    QVERIFY(DialogSettingsPin::open());
    DialogSettingsPin *dialog = w.top<DialogSettingsPin>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->input()->hasFocus());
    const auto tryPin = [&](const QString &pin) {
        // A rejected PIN stays in the field, and typing without clearing would append to it.
        dialog->input()->clear();
        QTest::keyClicks(dialog->input(), pin);
        w.window.tapOn(dialog->button());
    };
    for (int i = 1; i <= StaffGuard::kWrongTriesBeforeLock; ++i) {
        QVERIFY(!dialog->isLocked());
        tryPin(u"5820"_s);
        // Waits for this try to be counted before the next one starts; otherwise the next clear()
        // could overtake the check.
        QTRY_COMPARE(StaffGuard::instance().wrongInARow(), i);
    }
    QVERIFY(dialog->isLocked());
    QCOMPARE(dialog->button()->text(), u"0:30"_s);
    QVERIFY(!dialog->button()->isEnabled());
    QVERIFY(!dialog->keypad()->isEnabled());

    // Nothing gets in: not the keyboard, not the keypad, not Return.
    dialog->input()->setFocus();
    // The field still holds the last wrong PIN, 5820. A Backspace that got through would leave
    // 582, and digits that got through would be appended, so the unchanged text below rules out
    // both.
    QTest::keyClick(dialog->input(), Qt::Key_Backspace);
    QTest::keyClicks(dialog->input(), u"7391"_s);
    w.window.tapOn(dialog->keypad()->key(Qt::Key_7));
    QTest::keyClick(dialog->input(), Qt::Key_Return);
    QCOMPARE(dialog->input()->text(), u"5820"_s);
    QCOMPARE(w.topRoute(), u"settings_pin"_s);

    // Closed and opened again, it is still locked.
    w.navigator().clearBackStack();
    QTRY_COMPARE(w.navigator().depth(), 0);
    QVERIFY(DialogSettingsPin::open());
    // The old pointer belongs to the closed dialog. The new one has seen no wrong PIN itself, so
    // its lock can only come from state kept outside the dialog.
    dialog = w.top<DialogSettingsPin>();
    QVERIFY(dialog->isLocked());

    clock.now += 29s;
    // Makes the dialog read the moved clock at once: 30 s less 29 s leaves 0:01 on the button.
    dialog->rebuild();
    QVERIFY(dialog->isLocked());
    QCOMPARE(dialog->button()->text(), u"0:01"_s);
    clock.now += 1s;
    dialog->rebuild();
    QVERIFY(!dialog->isLocked());
    QVERIFY(dialog->keypad()->isEnabled());
    QTRY_VERIFY(dialog->input()->hasFocus());
    tryPin(u"7391"_s);
    QTRY_COMPARE(w.navigator().depth(), 0);
    QCOMPARE(StaffGuard::instance().wrongInARow(), 0);

    // Each wrong PIN is in the log, its digits never.
    const QString log = w.env.logText();
    // Exactly one entry per counted try: the input during the lock and the right PIN at the end
    // must add none.
    QCOMPARE(log.count(u"Wrong settings PIN entered"_s), StaffGuard::kWrongTriesBeforeLock);
    QVERIFY(log.contains(u"PIN entry locked for 30 s"_s));
    // The lookarounds skip a match that touches another digit or a letter a to f, so a longer
    // hexadecimal string such as a58201 does not fail the test, while the PIN standing alone does.
    QVERIFY(!log.contains(QRegularExpression(u"(?<![0-9a-f])5820(?![0-9a-f])"_s)));
    QVERIFY(!log.contains(QRegularExpression(u"(?<![0-9a-f])7391(?![0-9a-f])"_s)));
}

QTEST_MAIN(TestStaffGuard)
#include "test_staff_guard.moc"
