// The settings PIN as staff type it in the window, and where the settings
// icon leads: the PIN, then pairing or the pairing's status.

#include "service_dialogs_env.h"

#include "support/utils/utils_async.h"
#include "views/service/dialog_connect.h"
#include "views/service/dialog_settings_pin.h"
#include "views/service/dialog_status.h"
#include "views/service/staff_settings.h"
#include "views/widgets/widget_digit_keypad.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ServiceDialogsTest;

namespace {

// Keeps what the dialog completed with, whatever happens.
struct Outcome {
    // Tells a dialog still open from one that ended in refusal, as `accepted` is false in both
    // cases.
    bool done = false;
    bool accepted = false;
};

// An exception counts as a refusal and does not escape into the detached task. `done` is set last,
// so once a test sees it, `accepted` is final. Both are written through the pointer after a
// suspension, so the target must still exist then.
QCoro::Task<void> awaitPin(Outcome *outcome)
{
    try {
        outcome->accepted = co_await DialogSettingsPin::show();
    } catch (...) {
        outcome->accepted = false;
    }
    outcome->done = true;
}

// Reports that the flow has ended, whether normally or by an exception. What it led to is read
// from the routes.
QCoro::Task<void> openSettings(bool *done)
{
    try {
        co_await StaffSettings::open();
    } catch (...) {
    }
    *done = true;
}

} // namespace

class TestDialogSettingsPin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void entry_data();
    void entry();
    void typing_data();
    void typing();
    void tapOutsideOpensNothing();
    void pinNeverShownLoggedOrKept();
    void resumingRefocusesTheField();
    void wrongPinKeepsTyping_data();
    void wrongPinKeepsTyping();
    void settingsIconLeadsOn_data();
    void settingsIconLeadsOn();

private:
    DialogSettingsPin *open(StaffWindow &w, Outcome *outcome);
};

// Starts the dialog as a detached task and expects its route at once, before the event loop runs.
// Focus arrives later, so it is waited for; keys sent to the window earlier could miss the field.
// Returns null if either fails.
DialogSettingsPin *TestDialogSettingsPin::open(StaffWindow &w, Outcome *outcome)
{
    runDetached(awaitPin(outcome));
    if (w.topRoute() != u"settings_pin"_s)
        return nullptr;
    DialogSettingsPin *dialog = w.top<DialogSettingsPin>();
    if (dialog && !QTest::qWaitFor([dialog] { return dialog->input()->hasFocus(); }))
        return nullptr;
    return dialog;
}

void TestDialogSettingsPin::entry_data()
{
    QTest::addColumn<std::optional<QString>>("settingsPin");
    // The number of cells the dialog should show: the length of the configured PIN, or four when
    // the default applies.
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");

    // The row data must have exactly the column's type. A bare `std::nullopt` has a type of its
    // own and would not match.
    const std::optional<QString> none;
    QTest::newRow("no PIN configured, the default") << none << 4 << u"6152"_s << true;
    QTest::newRow("no PIN configured, another entry") << none << 4 << u"1234"_s << false;
    QTest::newRow("four digits") << std::optional(u"4417"_s) << 4 << u"4417"_s << true;
    QTest::newRow("four digits, the default is not it") << std::optional(u"4417"_s) << 4 << u"6152"_s << false;
    QTest::newRow("too short an entry") << std::optional(u"4417"_s) << 4 << u"441"_s << false;
    QTest::newRow("six digits") << std::optional(u"739164"_s) << 6 << u"739164"_s << true;
    QTest::newRow("six digits, four typed") << std::optional(u"739164"_s) << 6 << u"7391"_s << false;
    QTest::newRow("eight digits") << std::optional(u"20240917"_s) << 8 << u"20240917"_s << true;
    // Nine digits typed into eight cells leave the first eight, so the entry is still right and
    // eight dots are shown.
    QTest::newRow("eight digits, a ninth ignored") << std::optional(u"20240917"_s) << 8 << u"202409179"_s << true;
    // A configured value of three digits, of nine, or with letters in it is not used. The dialog
    // falls back to four cells and the default PIN, so a bad setting cannot lock staff out.
    QTest::newRow("three digits: the default applies") << std::optional(u"123"_s) << 4 << u"6152"_s << true;
    QTest::newRow("three digits cannot be entered") << std::optional(u"123"_s) << 4 << u"123"_s << false;
    QTest::newRow("nine digits: the default applies") << std::optional(u"123456789"_s) << 4 << u"6152"_s << true;
    QTest::newRow("letters: the default applies") << std::optional(u"12ab"_s) << 4 << u"6152"_s << true;
}

void TestDialogSettingsPin::entry()
{
    QFETCH(std::optional<QString>, settingsPin);
    QFETCH(int, digits);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);

    StaffWindow w;
    w.useSettingsPin(settingsPin);
    Outcome outcome;
    DialogSettingsPin *dialog = open(w, &outcome);
    QVERIFY(dialog);
    QCOMPARE(dialog->formatter().maskLength(), digits);

    QTest::keyClicks(dialog->input(), typed);
    // The dots follow what was kept, not what was typed: three digits in four cells give min(4, 3)
    // = 3, and nine in eight give min(8, 9) = 8.
    QCOMPARE(dialog->shownDots(), std::min<int>(digits, int(typed.size())));
    w.window.tapOn(dialog->button());
    if (accepted) {
        // The accepted case ends here, since the dialog closes on success and the checks below
        // need it open.
        QTRY_VERIFY(outcome.done);
        QVERIFY(outcome.accepted);
        return;
    }
    QTRY_COMPARE(dialog->errorText(), AppTranslatesText::toString(AppTranslates::settingsPinErrorCode));
    // A wrong entry leaves the awaiting task suspended: the dialog shows the error and waits for
    // another try.
    QVERIFY(!outcome.done);
    QCOMPARE(w.topRoute(), u"settings_pin"_s);
    // Any edit clears the error.
    dialog->input()->setFocus();
    QTest::keyClick(dialog->input(), Qt::Key_Backspace);
    QVERIFY(dialog->errorText().isEmpty());
}

void TestDialogSettingsPin::typing_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("paste");
    QTest::addColumn<QString>("entered");

    QTest::newRow("two digits, a letter, a digit")
        << QStringList{u"1"_s, u"2"_s, u"a"_s, u"3"_s} << QString() << u"123"_s;
    QTest::newRow("a fifth digit") << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s} << QString() << u"1234"_s;
    // The pasted text holds the digits 12345 once the spaces and the hyphen are dropped, and the
    // first four fill the cells.
    QTest::newRow("five digits pasted among spaces and a hyphen") << QStringList{} << u"1 2-3 45"_s << u"1234"_s;
    // Home puts the caret at 0 and Right moves it to 1, so Delete takes the 2 out of "1234".
    QTest::newRow("Delete removes the digit after the caret")
        << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"Home"_s, u"Right"_s, u"Delete"_s} << QString() << u"134"_s;
    // Left moves the caret from 3 to 2, so Backspace takes the 2 out of "123".
    QTest::newRow("Backspace removes the digit before the caret")
        << QStringList{u"1"_s, u"2"_s, u"3"_s, u"Left"_s, u"Backspace"_s} << QString() << u"13"_s;
}

void TestDialogSettingsPin::typing()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, paste);
    QFETCH(QString, entered);

    StaffWindow w;
    Outcome outcome;
    DialogSettingsPin *dialog = open(w, &outcome);
    QVERIFY(dialog);
    QLineEdit *input = dialog->input();
    // Entries found here are pressed as single keys. Anything else, such as "a", is typed as text.
    const QHash<QString, Qt::Key> named{{u"Home"_s, Qt::Key_Home},
                                        {u"Left"_s, Qt::Key_Left},
                                        {u"Right"_s, Qt::Key_Right},
                                        {u"Delete"_s, Qt::Key_Delete},
                                        {u"Backspace"_s, Qt::Key_Backspace}};
    for (const QString &key : keys) {
        if (named.contains(key))
            QTest::keyClick(input, named.value(key));
        else
            QTest::keyClicks(input, key);
    }
    if (!paste.isEmpty()) {
        // The text goes through the clipboard and the paste shortcut, so it meets the same
        // filtering as a paste by hand. Setting it on the input directly could bypass that.
        QGuiApplication::clipboard()->setText(paste);
        QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    }
    // The input, the formatter and the dots each reflect the entry, and all three must agree after
    // an edit in the middle.
    QCOMPARE(input->text(), entered);
    QCOMPARE(dialog->formatter().getUnmaskedText(), entered);
    QCOMPARE(dialog->shownDots(), int(entered.size()));
}

void TestDialogSettingsPin::tapOutsideOpensNothing()
{
    StaffWindow w;
    Outcome outcome;
    DialogSettingsPin *dialog = open(w, &outcome);
    QVERIFY(dialog);
    QTest::keyClicks(dialog->input(), u"61"_s);
    // The dismissal closes with true, which must not pass for the PIN.
    w.tapOutside();
    QTRY_VERIFY(outcome.done);
    QVERIFY(!outcome.accepted);
}

void TestDialogSettingsPin::pinNeverShownLoggedOrKept()
{
    StaffWindow w;
    w.useSettingsPin(u"739164"_s);
    // Cleared after the PIN has been configured, so the log holds what was written from the
    // dialog's opening on.
    w.env.clearLog();
    Outcome outcome;
    DialogSettingsPin *dialog = open(w, &outcome);
    QVERIFY(dialog);
    // Becomes null if the input is destroyed once the PIN is accepted, which the later checks test
    // before touching it.
    QPointer<QLineEdit> input = dialog->input();
    QCOMPARE(input->echoMode(), QLineEdit::Password);
    QVERIFY(!input->inputMethodQuery(Qt::ImSurroundingText).toString().contains(u"5"_s));

    // A wrong entry of the right length. It begins with a 5, the digit looked for in the text
    // offered to input methods, and the check before typing shows that no 5 was there already.
    QTest::keyClicks(input, u"582046"_s);
    QVERIFY(!input->inputMethodQuery(Qt::ImSurroundingText).toString().contains(u"5"_s));
    w.window.tapOn(dialog->button());
    QTRY_VERIFY(!dialog->errorText().isEmpty());
    input->setFocus();
    // Six presses remove the six wrong digits, so the right PIN starts from an empty field.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(input, Qt::Key_Backspace);
    QTest::keyClicks(input, u"739164"_s);
    w.window.tapOn(dialog->button());
    QTRY_VERIFY(outcome.done);
    QVERIFY(outcome.accepted);
    // Gone from the input at once, before the page itself goes.
    if (input)
        QCOMPARE(input->text(), QString());
    if (dialog && input)
        QCOMPARE(dialog->formatter().getUnmaskedText(), QString());

    // The wrong entry is looked for as well as the right one, since a mistyped PIN can give away
    // most of the real one.
    const QString log = w.env.logText();
    QVERIFY(!log.contains(u"739164"_s));
    QVERIFY(!log.contains(u"582046"_s));
}

void TestDialogSettingsPin::resumingRefocusesTheField()
{
    StaffWindow w;
    Outcome outcome;
    DialogSettingsPin *dialog = open(w, &outcome);
    QVERIFY(dialog);
    dialog->onApplicationStateChanged(Qt::ApplicationHidden);
    // Imitates focus being lost while the application was hidden.
    dialog->input()->clearFocus();
    dialog->onApplicationStateChanged(Qt::ApplicationActive);
    // Focus does not come back within the state change itself but later from the event loop, which
    // is why the next check waits.
    QVERIFY(!dialog->input()->hasFocus());
    QTRY_VERIFY(dialog->input()->hasFocus());
}

void TestDialogSettingsPin::wrongPinKeepsTyping_data()
{
    QTest::addColumn<bool>("onKeypad");
    QTest::newRow("typed on the keyboard") << false;
    QTest::newRow("tapped on the keypad") << true;
}

void TestDialogSettingsPin::wrongPinKeepsTyping()
{
    QFETCH(bool, onKeypad);
    StaffWindow w;
    Outcome outcome;
    DialogSettingsPin *dialog = open(w, &outcome);
    QVERIFY(dialog);
    QVERIFY(dialog->keypad()->isVisible());
    // Keys go to the native window and reach whichever widget has focus, so the keyboard row shows
    // that the PIN field has kept it.
    QWindow *window = w.window.root.windowHandle();
    const auto enter = [&](const QString &digits) {
        // The digit keys have consecutive values, so '6' gives `Key_0 + 6`, which is `Key_6`.
        for (QChar digit : digits) {
            if (onKeypad)
                w.window.tapOn(dialog->keypad()->key(Qt::Key(Qt::Key_0 + digit.digitValue())));
            else
                QTest::keyClick(window, Qt::Key(Qt::Key_0 + digit.digitValue()));
        }
    };
    // Differs from the default PIN in the last digit alone, so one Backspace and one digit are
    // enough to correct it.
    enter(u"6153"_s);
    QCOMPARE(dialog->shownDots(), 4);
    w.window.tapOn(dialog->button());
    QTRY_VERIFY(!dialog->errorText().isEmpty());

    // No tap on the cells: the keys go on reaching the PIN at once.
    QTest::keyClick(window, Qt::Key_Backspace);
    QCOMPARE(dialog->shownDots(), 3);
    QVERIFY(dialog->errorText().isEmpty());
    enter(u"2"_s);
    QCOMPARE(dialog->input()->text(), u"6152"_s);
    // Return submits the PIN just as the button does.
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(outcome.done);
    QVERIFY(outcome.accepted);
}

void TestDialogSettingsPin::settingsIconLeadsOn_data()
{
    QTest::addColumn<QString>("settingsPin");
    QTest::addColumn<bool>("paired");
    // The route expected at the end. It depends on the pairing alone; a PIN adds a step before it
    // and does not change where it leads.
    QTest::addColumn<QString>("opens");
    QTest::addColumn<bool>("cancelable");

    QTest::newRow("no PIN, unpaired") << QString() << false << u"connect"_s << true;
    QTest::newRow("no PIN, paired") << QString() << true << u"status"_s << true;
    QTest::newRow("PIN, unpaired") << u"4417"_s << false << u"connect"_s << true;
    QTest::newRow("PIN, paired") << u"4417"_s << true << u"status"_s << true;
}

void TestDialogSettingsPin::settingsIconLeadsOn()
{
    QFETCH(QString, settingsPin);
    QFETCH(bool, paired);
    QFETCH(QString, opens);
    QFETCH(bool, cancelable);

    StaffWindow w;
    w.useSettingsPin(settingsPin);
    if (paired)
        w.pair();
    bool done = false;
    runDetached(openSettings(&done));
    // With an empty PIN no PIN dialog is expected, and the flow goes straight to its destination.
    if (!settingsPin.isEmpty()) {
        QTRY_COMPARE(w.topRoute(), u"settings_pin"_s);
        DialogSettingsPin *dialog = w.top<DialogSettingsPin>();
        QTRY_VERIFY(dialog->input()->hasFocus());
        // A second tap on the icon meanwhile opens nothing more.
        bool again = false;
        runDetached(openSettings(&again));
        // Not waited for: while the PIN dialog is open a second call must return at once, leaving
        // one route on the stack.
        QVERIFY(again);
        QCOMPARE(w.navigator().depth(), 1);
        QTest::keyClicks(dialog->input(), settingsPin);
        w.window.tapOn(dialog->button());
    }
    QTRY_VERIFY(done);
    QTRY_COMPARE(w.routeNames(), QStringList{opens});
    auto *page = qobject_cast<WidgetGeneralDialog *>(w.navigator().top()->content());
    // Opened from the settings icon, the dialog can be dismissed even on an unpaired display.
    QCOMPARE(page->isCancelable(), cancelable);
    // Another tap while it is open does not stack a second one on it.
    bool again = false;
    runDetached(openSettings(&again));
    // Here the second call may take a few turns of the event loop to end. The route list must
    // still hold the one dialog afterwards.
    QTRY_VERIFY(again);
    QCOMPARE(w.routeNames(), QStringList{opens});
}

QTEST_MAIN(TestDialogSettingsPin)
#include "test_dialog_settings_pin.moc"
