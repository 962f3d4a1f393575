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
#include <QJsonArray>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ServiceDialogsTest;

namespace {

// Keeps what the dialog completed with, whatever happens.
struct Outcome {
    // Tells a refused PIN from one still awaited, since `accepted` is false in both cases.
    bool done = false;
    bool accepted = false;
};

// Turns the awaited dialog into two flags that a test can poll. An exception counts as not
// accepted, and `done` is set last on either path, so `accepted` is final once `done` is true.
QCoro::Task<void> awaitPin(Outcome *outcome)
{
    try {
        outcome->accepted = co_await DialogSettingsPin::show();
    } catch (...) {
        outcome->accepted = false;
    }
    outcome->done = true;
}

// Reports only that the call has ended. What it opened is read from the routes, and an exception
// still sets the flag, so a wait on it does not hang.
QCoro::Task<void> openSettings(bool *done)
{
    try {
        co_await StaffSettings::open();
    } catch (...) {
    }
    *done = true;
}

// The PIN as a word of its own, not the digits inside an id or a port.
bool logHasPin(const QString &log, const QString &pin)
{
    // The digits count only when no hex digit stands on either side: "pin 4417," is found,
    // "a4417f" is not. The PIN is escaped because some rows hold more than digits.
    return log.contains(QRegularExpression(u"(?<![0-9a-f])"_s + QRegularExpression::escape(pin) + u"(?![0-9a-f])"_s));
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

// runDetached() runs the coroutine up to its first wait, so the route must be on top when it
// returns. The focus comes later and is waited for, since keys sent to the window reach the PIN
// only through it. Null means that one of the two did not happen.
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

// The default PIN opens the settings only when the terminal sent none; a
// PIN it sent opens them only when typed exactly, and one that is not four
// digits can never be typed: the settings stay shut, the log says why
// without the PIN.
void TestDialogSettingsPin::entry_data()
{
    QTest::addColumn<QJsonValue>("settingsPin"); // undefined: the key is not sent
    QTest::addColumn<QString>("defaultPin");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("shut"); // no entry can open the settings

    // Undefined leaves the key out, while QJsonValue() is a JSON null. Both mean that the terminal
    // sent no PIN, so the default applies.
    const QJsonValue none(QJsonValue::Undefined);
    const QString builtIn = u"6152"_s;
    QTest::newRow("none sent, the default") << none << builtIn << u"6152"_s << true << false;
    QTest::newRow("none sent, another entry") << none << builtIn << u"1234"_s << false << false;
    QTest::newRow("null sent, the default") << QJsonValue() << builtIn << u"6152"_s << true << false;
    // The default is held to the same rule as a sent PIN: with five digits it can never be
    // matched, not even by its first four.
    QTest::newRow("none sent, a default of five digits") << none << u"61520"_s << u"6152"_s << false << true;
    QTest::newRow("1234") << QJsonValue(u"1234"_s) << builtIn << u"1234"_s << true << false;
    // The fifth digit never gets into the field, so "12345" is compared as "1234".
    QTest::newRow("1234, a fifth digit ignored") << QJsonValue(u"1234"_s) << builtIn << u"12345"_s << true << false;
    QTest::newRow("1234, the default is not it") << QJsonValue(u"1234"_s) << builtIn << u"6152"_s << false << false;
    QTest::newRow("1234, too short an entry") << QJsonValue(u"1234"_s) << builtIn << u"123"_s << false << false;
    // The field keeps "1234" of what is typed. Taking that for the longer PIN would open the
    // settings on a mere beginning of it.
    QTest::newRow("12345, its first four") << QJsonValue(u"12345"_s) << builtIn << u"12345"_s << false << true;
    QTest::newRow("12345, the default") << QJsonValue(u"12345"_s) << builtIn << u"6152"_s << false << true;
    QTest::newRow("eight digits") << QJsonValue(u"20240917"_s) << builtIn << u"2024"_s << false << true;
    QTest::newRow("12") << QJsonValue(u"12"_s) << builtIn << u"12"_s << false << true;
    QTest::newRow("12, the default") << QJsonValue(u"12"_s) << builtIn << u"6152"_s << false << true;
    // "124" is what would remain if the letter were dropped from the sent PIN, and it must not
    // match.
    QTest::newRow("12a4") << QJsonValue(u"12a4"_s) << builtIn << u"124"_s << false << true;
    QTest::newRow("12a4, the default") << QJsonValue(u"12a4"_s) << builtIn << u"6152"_s << false << true;
    QTest::newRow("empty, the default") << QJsonValue(u""_s) << builtIn << u"6152"_s << false << true;
    // The sent PIN is not trimmed into a valid one: with its leading space it has five characters.
    QTest::newRow("' 1234'") << QJsonValue(u" 1234"_s) << builtIn << u"1234"_s << false << true;
    // Only a JSON string can be a PIN. A number with the right digits is not converted, and it
    // does not bring the default back either.
    QTest::newRow("number 1234") << QJsonValue(1234) << builtIn << u"1234"_s << false << true;
    QTest::newRow("number 1234, the default") << QJsonValue(1234) << builtIn << u"6152"_s << false << true;
    QTest::newRow("true, the default") << QJsonValue(true) << builtIn << u"6152"_s << false << true;
    QTest::newRow("list") << QJsonValue(QJsonArray{u"1234"_s}) << builtIn << u"1234"_s << false << true;
    QTest::newRow("object, the default") << QJsonValue(QJsonObject{{u"pin"_s, u"1234"_s}}) << builtIn << u"6152"_s
                                         << false << true;
}

// Each row sets the default and the sent PIN before the dialog opens, types an entry and confirms
// it. A wrong entry and a PIN that cannot be matched look the same on screen; the log alone tells
// them apart.
void TestDialogSettingsPin::entry()
{
    QFETCH(QJsonValue, settingsPin);
    QFETCH(QString, defaultPin);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(bool, shut);

    StaffWindow w;
    AppSettings::instance().set(u"defaultSettingsPin"_s, defaultPin);
    w.useSettingsPinValue(settingsPin);
    // Cleared after the PIN is set, so the lines examined below come from the dialog and its
    // check.
    w.env.clearLog();
    Outcome outcome;
    DialogSettingsPin *dialog = open(w, &outcome);
    QVERIFY(dialog);
    // The mask stays at four whatever was sent, so the cells do not follow the length of a longer
    // or shorter PIN.
    QCOMPARE(dialog->formatter().maskLength(), 4);

    QTest::keyClicks(dialog->input(), typed);
    // One dot for each digit kept: three for "123", four for "12345".
    QCOMPARE(dialog->shownDots(), std::min<int>(4, int(typed.size())));
    w.window.tapOn(dialog->button());
    if (accepted) {
        QTRY_VERIFY(outcome.done);
        QVERIFY(outcome.accepted);
        return;
    }
    QTRY_COMPARE(dialog->errorText(), AppTranslatesText::toString(AppTranslates::settingsPinErrorCode));
    // A wrong entry does not complete the dialog; the caller goes on waiting and staff can try
    // again.
    QVERIFY(!outcome.done);
    QCOMPARE(w.topRoute(), u"settings_pin"_s);
    const QStringList why = w.env.logLines().filter(u"the settings stay shut"_s);
    if (shut) {
        QVERIFY2(!why.isEmpty(), qPrintable(w.env.logText()));
        QVERIFY2(why.first().contains(u"[E]"_s), qPrintable(why.first()));
        // Picks the PIN that could have leaked. A sent string is trimmed first, so " 1234" is
        // looked for as "1234"; for any other kind of value the default is looked for.
        const QString sent = settingsPin.isString() ? settingsPin.toString().trimmed() : defaultPin;
        // Something as short as "12" can turn up in a log by chance, in a time for instance, so it
        // proves nothing.
        if (sent.size() > 2)
            QVERIFY2(!logHasPin(w.env.logText(), sent), qPrintable(w.env.logText()));
    } else {
        // An ordinary wrong entry must not be logged as a PIN that cannot work.
        QVERIFY2(why.isEmpty(), qPrintable(why.join(u'\n')));
    }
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
    // Spaces and the hyphen are dropped before the length is cut: "1 2-3 45" becomes "12345" and
    // then "1234". Cutting first would leave "1 2-", just two digits.
    QTest::newRow("five digits pasted among spaces and a hyphen") << QStringList{} << u"1 2-3 45"_s << u"1234"_s;
    // Home and Right put the caret after the 1, so Delete takes the 2 and leaves "134".
    QTest::newRow("Delete removes the digit after the caret")
        << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"Home"_s, u"Right"_s, u"Delete"_s} << QString() << u"134"_s;
    // Left puts the caret between the 2 and the 3, so Backspace takes the 2 and leaves "13".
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
    const QHash<QString, Qt::Key> named{{u"Home"_s, Qt::Key_Home},
                                        {u"Left"_s, Qt::Key_Left},
                                        {u"Right"_s, Qt::Key_Right},
                                        {u"Delete"_s, Qt::Key_Delete},
                                        {u"Backspace"_s, Qt::Key_Backspace}};
    for (const QString &key : keys) {
        // The names in the table are pressed as keys; anything else in a row is typed as text, the
        // letter included.
        if (named.contains(key))
            QTest::keyClick(input, named.value(key));
        else
            QTest::keyClicks(input, key);
    }
    // Pasted with the keyboard shortcut, so the text takes the input's own way in and meets the
    // same filter as typed digits.
    if (!paste.isEmpty()) {
        QGuiApplication::clipboard()->setText(paste);
        QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    }
    // The input, the formatter and the dots must agree after each kind of edit, or staff would see
    // a different number of digits from the one that is checked.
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
    // Left incomplete and not confirmed, so the dismissal alone ends the dialog.
    QTest::keyClicks(dialog->input(), u"61"_s);
    // The dismissal closes with true, which must not pass for the PIN.
    w.tapOutside();
    QTRY_VERIFY(outcome.done);
    QVERIFY(!outcome.accepted);
}

// A wrong PIN is tried first and then the right one, so both are looked for in the log. While they
// are typed, the input must not give the digits away to an input method.
void TestDialogSettingsPin::pinNeverShownLoggedOrKept()
{
    StaffWindow w;
    w.useSettingsPin(u"7391"_s);
    w.env.clearLog();
    Outcome outcome;
    DialogSettingsPin *dialog = open(w, &outcome);
    QVERIFY(dialog);
    // A guarded pointer, because accepting the PIN may destroy the input before the checks below
    // reach it.
    QPointer<QLineEdit> input = dialog->input();
    QCOMPARE(input->echoMode(), QLineEdit::Password);
    QVERIFY(!input->inputMethodQuery(Qt::ImSurroundingText).toString().contains(u"5"_s));

    QTest::keyClicks(input, u"5820"_s);
    // The surrounding text is what an input method is told about the field. The 5 is the first
    // digit just typed, so finding it here would mean the PIN is handed out in clear.
    QVERIFY(!input->inputMethodQuery(Qt::ImSurroundingText).toString().contains(u"5"_s));
    w.window.tapOn(dialog->button());
    QTRY_VERIFY(!dialog->errorText().isEmpty());
    input->setFocus();
    // Four steps empty the field; with digits left in it, the mask would ignore the new ones.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(input, Qt::Key_Backspace);
    QTest::keyClicks(input, u"7391"_s);
    w.window.tapOn(dialog->button());
    QTRY_VERIFY(outcome.done);
    QVERIFY(outcome.accepted);
    // Gone from the input at once, before the page itself goes.
    if (input)
        QCOMPARE(input->text(), QString());
    if (dialog && input)
        QCOMPARE(dialog->formatter().getUnmaskedText(), QString());

    const QString log = w.env.logText();
    QVERIFY(!logHasPin(log, u"7391"_s));
    // A wrong entry is kept out of the log too, since it is often close to the right one.
    QVERIFY(!logHasPin(log, u"5820"_s));
}

void TestDialogSettingsPin::resumingRefocusesTheField()
{
    StaffWindow w;
    Outcome outcome;
    DialogSettingsPin *dialog = open(w, &outcome);
    QVERIFY(dialog);
    dialog->onApplicationStateChanged(Qt::ApplicationHidden);
    // Stands for the focus being lost while the application was hidden.
    dialog->input()->clearFocus();
    dialog->onApplicationStateChanged(Qt::ApplicationActive);
    // The focus is given back from the event loop and not inside the call, so it is still missing
    // here and arrives during the wait below.
    QVERIFY(!dialog->input()->hasFocus());
    QTRY_VERIFY(dialog->input()->hasFocus());
}

void TestDialogSettingsPin::wrongPinKeepsTyping_data()
{
    QTest::addColumn<bool>("onKeypad");
    QTest::newRow("typed on the keyboard") << false;
    QTest::newRow("tapped on the keypad") << true;
}

// Nothing sets a PIN here, so the default applies. The entry is wrong in its last digit only: 6153
// loses the 3 and gains a 2, which makes 6152.
void TestDialogSettingsPin::wrongPinKeepsTyping()
{
    QFETCH(bool, onKeypad);
    StaffWindow w;
    Outcome outcome;
    DialogSettingsPin *dialog = open(w, &outcome);
    QVERIFY(dialog);
    QVERIFY(dialog->keypad()->isVisible());
    // Keys go to the window and not to the input, so they arrive only if the dialog has kept the
    // focus where it belongs.
    QWindow *window = w.window.root.windowHandle();
    // Qt's digit keys follow one another from Key_0, so adding a digit's value gives its key: 6
    // becomes Key_6.
    const auto enter = [&](const QString &digits) {
        for (QChar digit : digits) {
            if (onKeypad)
                w.window.tapOn(dialog->keypad()->key(Qt::Key(Qt::Key_0 + digit.digitValue())));
            else
                QTest::keyClick(window, Qt::Key(Qt::Key_0 + digit.digitValue()));
        }
    };
    enter(u"6153"_s);
    QCOMPARE(dialog->shownDots(), 4);
    w.window.tapOn(dialog->button());
    QTRY_VERIFY(!dialog->errorText().isEmpty());

    // No tap on the cells: the keys go on reaching the PIN at once.
    QTest::keyClick(window, Qt::Key_Backspace);
    // One digit is gone from the four, so the failed check did not clear the entry.
    QCOMPARE(dialog->shownDots(), 3);
    QVERIFY(dialog->errorText().isEmpty());
    enter(u"2"_s);
    QCOMPARE(dialog->input()->text(), u"6152"_s);
    // The Return key confirms in the same way as the button.
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(outcome.done);
    QVERIFY(outcome.accepted);
}

void TestDialogSettingsPin::settingsIconLeadsOn_data()
{
    QTest::addColumn<std::optional<QString>>("settingsPin");
    QTest::addColumn<bool>("paired");
    QTest::addColumn<QString>("opens");

    const std::optional<QString> none;
    // The PIN decides whether anything opens, and the pairing decides what: the connect dialog
    // without one, the status with one.
    QTest::newRow("no PIN, unpaired") << none << false << u"connect"_s;
    QTest::newRow("no PIN, paired") << none << true << u"status"_s;
    QTest::newRow("PIN, unpaired") << std::optional(u"4417"_s) << false << u"connect"_s;
    QTest::newRow("PIN, paired") << std::optional(u"4417"_s) << true << u"status"_s;
    // An empty PIN is not an open door: nothing gets past the PIN dialog.
    QTest::newRow("empty PIN, paired") << std::optional(QString()) << true << u"settings_pin"_s;
}

// Follows the settings icon from the PIN to the page behind it, with further taps while each of
// the two is open.
void TestDialogSettingsPin::settingsIconLeadsOn()
{
    QFETCH(std::optional<QString>, settingsPin);
    QFETCH(bool, paired);
    QFETCH(QString, opens);

    StaffWindow w;
    w.useSettingsPin(settingsPin);
    if (paired)
        w.pair();
    bool done = false;
    runDetached(openSettings(&done));
    QTRY_COMPARE(w.topRoute(), u"settings_pin"_s);
    DialogSettingsPin *dialog = w.top<DialogSettingsPin>();
    QTRY_VERIFY(dialog->input()->hasFocus());
    // A second tap on the icon meanwhile opens nothing more.
    bool again = false;
    runDetached(openSettings(&again));
    // Checked without a wait: the second call must end at once and not queue up behind the PIN
    // that is still open.
    QVERIFY(again);
    QCOMPARE(w.navigator().depth(), 1);
    // Types the PIN the row sent, or the default when it sent none.
    QTest::keyClicks(dialog->input(), settingsPin.value_or(AppSettings::instance().defaultSettingsPin()));
    w.window.tapOn(dialog->button());
    if (opens == u"settings_pin"_s) {
        QTRY_VERIFY(!dialog->errorText().isEmpty());
        QVERIFY(!done);
        QCOMPARE(w.routeNames(), QStringList{opens});
        // Closed by hand, the wait for the PIN ends with the settings shut.
        w.navigator().clearBackStack();
        // Removing the route must wake the waiting call. Otherwise it would stay suspended, and
        // later taps on the icon could find it still open.
        QTRY_VERIFY(done);
        QCOMPARE(w.navigator().depth(), 0);
        return;
    }
    // The call ends once the page has been opened; it does not wait for staff to close it.
    QTRY_VERIFY(done);
    QTRY_COMPARE(w.routeNames(), QStringList{opens});
    auto *page = qobject_cast<WidgetGeneralDialog *>(w.navigator().top()->content());
    // Reached through the icon, the page can be closed again, unlike the connect dialog that
    // follows unpairing.
    QVERIFY(page->isCancelable());
    // Another tap while it is open does not stack a second one on it.
    again = false;
    runDetached(openSettings(&again));
    QTRY_VERIFY(again);
    QCOMPARE(w.routeNames(), QStringList{opens});
}

QTEST_MAIN(TestDialogSettingsPin)
#include "test_dialog_settings_pin.moc"
