// The input mask as staff meet it: typing, deleting, moving the caret and
// pasting, one edit at a time, the way the text field hands edits over.

#include "support/libs/mask_text_input_formatter.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Replays text-field edits against MaskTextInputFormatter and compares the text, caret and
// unmasked text that come out. An edit string is turned by edit() into the value a plain field
// would hold, run() passes that to formatEditUpdate together with the previous result, and the
// answer becomes the starting point of the next edit. The formatter remembers its text between
// calls, so each test builds its own and keeps its calls in order. With this filter a '#' in a
// mask takes one ASCII digit, and other mask characters are literals.
MaskTextInputFormatter::Filter digits()
{
    return {{u'#', QRegularExpression(u"^[0-9]$"_s)}};
}

// One edit of a text field, from `before`: the field's own result before the
// formatter sees it.
TextEditingValue edit(const TextEditingValue &before, const QString &op)
{
    // The values built here have a collapsed selection, so the extent alone is the caret and an
    // insertion never replaces selected text.
    const int caret = before.selectionExtent;
    if (op.startsWith(u"type:"_s) || op.startsWith(u"paste:"_s)) {
        // Cutting at the first colon serves both prefixes and keeps later colons in the inserted
        // text.
        const QString inserted = op.mid(op.indexOf(u':') + 1);
        return TextEditingValue::collapsed(before.text.left(caret) + inserted + before.text.mid(caret),
                                           caret + int(inserted.size()));
    }
    if (op == u"backspace"_s) {
        // At caret 0, left(-1) would return the whole string, so the text would come out doubled
        // with the caret at -1.
        if (caret == 0)
            return before;
        return TextEditingValue::collapsed(before.text.left(caret - 1) + before.text.mid(caret), caret - 1);
    }
    // At the end of the text mid() yields nothing, so the value comes out unchanged. The caret
    // stays put in either case.
    if (op == u"delete"_s)
        return TextEditingValue::collapsed(before.text.left(caret) + before.text.mid(caret + 1), caret);
    // Aborts the run, so a misspelled operation in a table row cannot pass as an edit that did
    // nothing.
    qFatal("unknown edit");
}

// Runs the edits; "type:" sends its characters one key at a time, "paste:"
// in one edit, "caret:N" moves the caret without an edit.
TextEditingValue run(MaskTextInputFormatter &formatter, const QStringList &ops)
{
    TextEditingValue value = TextEditingValue::collapsed(QString(), 0);
    for (const QString &op : ops) {
        if (op.startsWith(u"caret:"_s)) {
            // The formatter is not called here; it learns of the new caret only from the old value
            // handed over with the next edit.
            value = TextEditingValue::collapsed(value.text, op.mid(6).toInt());
            continue;
        }
        // "type:12a3" makes four formatter calls, and the '3' is applied to the result left after
        // the 'a' was refused.
        if (op.startsWith(u"type:"_s)) {
            for (QChar c : op.mid(5))
                value = formatter.formatEditUpdate(value, edit(value, u"type:"_s + c));
            continue;
        }
        value = formatter.formatEditUpdate(value, edit(value, op));
    }
    return value;
}

} // namespace

// Qt Test pairs edits() with edits_data() by name and runs it once for each row.
class TestMaskTextInputFormatter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void edits_data();
    void edits();
    void sameEditHandedBackIsKept();
    void newMaskReformatsWhatWasTyped();
    void clearForgetsTheText();
    void withoutMaskTextPassesUnchanged();
};

void TestMaskTextInputFormatter::edits_data()
{
    // Rows must stream their values in this column order and with these types, and QFETCH looks
    // the columns up by the same names.
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("unmasked");

    const QString pin4 = u"####"_s;
    QTest::newRow("two digits, a letter, a digit") << pin4 << QStringList{u"type:12a3"_s} << u"123"_s << 3 << u"123"_s;
    QTest::newRow("fifth digit ignored") << pin4 << QStringList{u"type:12345"_s} << u"1234"_s << 4 << u"1234"_s;
    QTest::newRow("paste with spaces and hyphen keeps first four")
        << pin4 << QStringList{u"paste:1 2-3 45"_s} << u"1234"_s << 4 << u"1234"_s;
    QTest::newRow("paste of letters only") << pin4 << QStringList{u"paste:abc"_s} << QString() << 0 << QString();
    QTest::newRow("backspace removes the last digit")
        << pin4 << QStringList{u"type:123"_s, u"backspace"_s} << u"12"_s << 2 << u"12"_s;
    QTest::newRow("backspace to empty") << pin4 << QStringList{u"type:1"_s, u"backspace"_s} << QString() << 0
                                        << QString();
    // "124" with the caret at 2 becomes "1234", and the caret must end at 3, after the new digit,
    // not at the end of the text.
    QTest::newRow("digit inserted in the middle")
        << pin4 << QStringList{u"type:124"_s, u"caret:2"_s, u"type:3"_s} << u"1234"_s << 3 << u"1234"_s;
    QTest::newRow("delete in the middle")
        << pin4 << QStringList{u"type:1234"_s, u"caret:1"_s, u"delete"_s} << u"134"_s << 1 << u"134"_s;
    // The field offers "1x2" with the caret at 2; dropping the letter has to pull the caret back
    // to 1 as well.
    QTest::newRow("letter in the middle dropped, caret stays")
        << pin4 << QStringList{u"type:12"_s, u"caret:1"_s, u"type:x"_s} << u"12"_s << 1 << u"12"_s;
    QTest::newRow("six-digit PIN") << u"######"_s << QStringList{u"type:1234567"_s} << u"123456"_s << 6
                                   << u"123456"_s;
    QTest::newRow("six-digit PIN, letters among digits")
        << u"######"_s << QStringList{u"type:9z8y7x6"_s} << u"9876"_s << 4 << u"9876"_s;
    QTest::newRow("eight-digit PIN pasted with separators")
        << u"########"_s << QStringList{u"paste:12 34-56 78 9"_s} << u"12345678"_s << 8 << u"12345678"_s;
    QTest::newRow("eight-digit PIN typed in full")
        << u"########"_s << QStringList{u"type:87654321"_s} << u"87654321"_s << 8 << u"87654321"_s;

    // The 7 in this mask is a literal, so it shows in the masked text but is missing from the
    // unmasked text in the rows below.
    const QString phone = u"+7 (###) ###-##-##"_s;
    // Four literal characters and the digit put the caret at 5.
    QTest::newRow("literals come in front of the first digit")
        << phone << QStringList{u"type:9"_s} << u"+7 (9"_s << 5 << u"9"_s;
    QTest::newRow("literals between groups as typing passes them")
        << phone << QStringList{u"type:9123"_s} << u"+7 (912) 3"_s << 10 << u"9123"_s;
    // The pasted 7 has to be matched with the mask's own 7; taken as a digit, it would fill the
    // first '#' and shift the number.
    QTest::newRow("masked text pasted whole")
        << phone << QStringList{u"paste:+7 (912) 345-67-89"_s} << u"+7 (912) 345-67-89"_s << 18
        << u"9123456789"_s;
    // Removing the 3 from "+7 (912) 3" leaves "+7 (912) "; the trailing ") " must go too, which
    // puts the caret at 7 instead of 9.
    QTest::newRow("backspace over a literal group end")
        << phone << QStringList{u"type:9123"_s, u"backspace"_s} << u"+7 (912"_s << 7 << u"912"_s;
}

void TestMaskTextInputFormatter::edits()
{
    QFETCH(QString, mask);
    QFETCH(QStringList, ops);
    QFETCH(QString, shown);
    QFETCH(int, caret);
    QFETCH(QString, unmasked);

    MaskTextInputFormatter formatter(mask, digits());
    const TextEditingValue value = run(formatter, ops);
    QCOMPARE(value.text, shown);
    // Checking both ends proves that the returned selection is collapsed, not only that its extent
    // is right.
    QCOMPARE(value.selectionBase, caret);
    QCOMPARE(value.selectionExtent, caret);
    QCOMPARE(formatter.getMaskedText(), shown);
    QCOMPARE(formatter.getUnmaskedText(), unmasked);
}

void TestMaskTextInputFormatter::sameEditHandedBackIsKept()
{
    MaskTextInputFormatter formatter(u"####"_s, digits());
    const TextEditingValue before = run(formatter, {u"type:12"_s});
    TextEditingValue typed = TextEditingValue::collapsed(u"12a"_s, 3);
    // A non-default affinity shows that the field's value carries through even when the formatter
    // changes the text.
    typed.affinity = TextEditingValue::Affinity::upstream;
    const TextEditingValue shaped = formatter.formatEditUpdate(before, typed);
    QCOMPARE(shaped.text, u"12"_s);
    QCOMPARE(shaped.affinity, TextEditingValue::Affinity::upstream);
    // The field hands the same edit back: nothing is inserted twice.
    QCOMPARE(formatter.formatEditUpdate(shaped, typed), shaped);
    QCOMPARE(formatter.getUnmaskedText(), u"12"_s);
}

void TestMaskTextInputFormatter::newMaskReformatsWhatWasTyped()
{
    MaskTextInputFormatter formatter(u"######"_s, digits());
    run(formatter, {u"type:123456"_s});
    // Formatting starts again from the stored digits: of 123456 the first four fit, and 5 and 6
    // are lost for later masks too.
    formatter.updateMask(u"####"_s, digits());
    QCOMPARE(formatter.maskLength(), 4);
    QCOMPARE(formatter.getMaskedText(), u"1234"_s);
    QCOMPARE(formatter.getUnmaskedText(), u"1234"_s);
    formatter.updateMask(u"## ##"_s, digits());
    // The length counts '#' places only, so "## ##" gives 4 although it has five characters.
    QCOMPARE(formatter.maskLength(), 4);
    QCOMPARE(formatter.getMaskedText(), u"12 34"_s);
    QVERIFY(formatter.isFill());
}

void TestMaskTextInputFormatter::clearForgetsTheText()
{
    MaskTextInputFormatter formatter(u"####"_s, digits());
    const TextEditingValue typed = run(formatter, {u"type:1234"_s});
    formatter.clear();
    QCOMPARE(formatter.getUnmaskedText(), QString());
    QCOMPARE(formatter.getMaskedText(), QString());
    // The next digit starts a new entry even when the field still showed the
    // old one.
    const TextEditingValue next =
        formatter.formatEditUpdate(TextEditingValue::collapsed(QString(), 0), TextEditingValue::collapsed(u"5"_s, 1));
    QCOMPARE(next.text, u"5"_s);
    QVERIFY(typed.text != next.text);
}

void TestMaskTextInputFormatter::withoutMaskTextPassesUnchanged()
{
    MaskTextInputFormatter formatter;
    QCOMPARE(formatter.maskLength(), 0);
    // The caret sits inside the text, so a formatter that moved it to the end would fail the
    // comparison.
    const TextEditingValue typed = TextEditingValue::collapsed(u"ЖК-4815 x"_s, 4);
    QCOMPARE(formatter.formatEditUpdate(TextEditingValue::collapsed(QString(), 0), typed), typed);
    QCOMPARE(formatter.getUnmaskedText(), u"ЖК-4815 x"_s);
}

QTEST_GUILESS_MAIN(TestMaskTextInputFormatter)
#include "test_mask_text_input_formatter.moc"
