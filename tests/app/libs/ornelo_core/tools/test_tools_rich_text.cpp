/*
 * Checks how a promotion name with typed markup turns into coloured runs, how those runs turn into
 * spans with styles and offsets, and where the spans land in a laid-out text; dish names are
 * checked apart, for the blanks inside a price. Table rows feed Promotion::getNameTextItems, its
 * items go to ToolsRichText::buildSpans, and the spans go on to joinedText, formatRanges and
 * rangeBoxes. Tests that compare preset colours build a DesignEnv first, which fills the
 * process-wide ServiceLocator; cleanup() empties it again, so no row sees the preset of the row
 * before. The order of kTextItemColors matters as well as its content, since it decides which of
 * two nested tags wins.
 */
#include "app/libs/ornelo_core/models/build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/libs/ornelo_core/tools/tools_rich_text.h"
#include "app/models/app_context.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/tools/tools_event_bus.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The design of the shipped build configuration, in one preset and theme.
struct DesignEnv {
    // As a member it is built before the constructor body runs, and it goes away with the
    // DesignEnv at the end of the test function, which is before cleanup() resets the locator.
    TestEnv env;

    // Must stay alive as a local for the whole test. The factories are registered before the first
    // di<>() call below, and the preset and theme are set last, on top of the loaded build
    // configuration.
    explicit DesignEnv(const QString &preset, ColorTheme theme = ColorTheme::light)
    {
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
        locator.registerLazySingleton<ServiceOrneloBaseUrl>([] { return std::make_shared<ServiceOrneloBaseUrl>(); });
        locator.registerLazySingleton<ServiceOrneloBuildConfig>(
            [] { return std::make_shared<ServiceOrneloBuildConfig>(); });
        locator.registerLazySingleton<ServiceOrneloDesign>([] { return std::make_shared<ServiceOrneloDesign>(); });
        // Read from the Qt resources compiled into the test, so the colours checked are those of
        // the real configuration and not of a fixture.
        QFile shipped(u":/assets/build_config.json"_s);
        if (!shipped.open(QIODevice::ReadOnly))
            qFatal("the shipped build configuration is missing");
        di<ServiceOrneloBuildConfig>().setBuildConfig(
            BuildConfig::fromJson(QJsonDocument::fromJson(shipped.readAll()).object()));
        di<ServiceOrneloDesign>().setDesignConfigType(preset);
        di<ServiceOrneloDesign>().setDesignConfigColor(theme);
    }
};

// Runs as "type|text", short to write in a table.
QStringList runs(const QList<TextItem> &items)
{
    // The fixed prefix "TextItemType." is cut from the type name, so a promo code run SALE10 reads
    // "promocode|SALE10". Only type and text are kept: a difference in args does not show up in
    // tests that compare through here.
    QStringList out;
    for (const TextItem &item : items)
        out << textItemTypeName(item.type).mid(QStringLiteral("TextItemType.").size()) + u'|' + item.text;
    return out;
}

// Gives an empty string for a type without a row in the table, such as text or promocode.
QString tagOf(TextItemType type)
{
    for (const TextItemColorTag &color : kTextItemColors)
        if (color.type == type)
            return color.tag;
    return {};
}

// The row number is the precedence of a tag: the lower one is matched first when two tags are
// nested. A type without a row gives -1, which would compare as the strongest, so pass only types
// taken from the table.
int tableIndex(TextItemType type)
{
    for (std::size_t i = 0; i < kTextItemColors.size(); ++i)
        if (kTextItemColors[i].type == type)
            return static_cast<int>(i);
    return -1;
}

// Counts UTF-16 units, the same unit as QString::size(), so the sum can be compared with the
// length of the name.
qsizetype totalLength(const QList<TextItem> &items)
{
    qsizetype n = 0;
    for (const TextItem &item : items)
        n += item.text.size();
    return n;
}

} // namespace

Q_DECLARE_METATYPE(TextItemType)

class TestToolsRichText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    // QTest pairs a test with its table by name alone: the table function must be called exactly
    // like the test plus "_data". Each row then runs the test once, with cleanup() after it.
    void nameMarkup_data();
    void nameMarkup();
    void itemsPrintForLogs();
    void everyTagNestedInEveryOther_data();
    void everyTagNestedInEveryOther();
    void hostileTextStaysBounded_data();
    void hostileTextStaysBounded();
    void nameIsReadWholeAndCutWhereShown_data();
    void nameIsReadWholeAndCutWhereShown();
    void highlightCoversTheRunsOwnCharacters_data();
    void highlightCoversTheRunsOwnCharacters();
    void rangeBoxesFollowTheLines();
    void spansTakeThePresetColours_data();
    void spansTakeThePresetColours();
    void highlightTablePerPreset_data();
    void highlightTablePerPreset();
    void dishNameKeepsThePriceTogether_data();
    void dishNameKeepsThePriceTogether();
};

// QTest calls this after every test function and after every data row, also when a check failed.
// Without the reset the services of one DesignEnv would still be registered when the next one
// registers its own.
void TestToolsRichText::cleanup()
{
    ServiceLocator::instance().reset();
}

void TestToolsRichText::nameMarkup_data()
{
    // Column names and types must match the QFETCH lines of nameMarkup(), and every row must
    // stream its values in this order.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QStringList>("expected");

    // The blank after the code stays in front of the inserted break: " Get 10 %" becomes " \nGet
    // 10 %".
    QTest::newRow("promo code on a line of its own")
        << u"!code!SALE10!code! Get 10 %"_s << 0 << QStringList{u"promocode|SALE10"_s, u"text| \nGet 10 %"_s};
    // With two codes on the first line the break comes after the second one, so " and " stays
    // between them. The "/n" typed later gives its own break.
    QTest::newRow("the last code of the first line ends the code line")
        << u"!code!A!code! and !code!B!code! go/nnext"_s << 0
        << QStringList{u"promocode|A"_s, u"text| and "_s, u"promocode|B"_s, u"text| \ngo\nnext"_s};
    // Text before the code means the name does not start with one, so no break is inserted.
    QTest::newRow("a code later in the name stays inline")
        << u"Use !code!X1!code! today"_s << 0 << QStringList{u"text|Use "_s, u"promocode|X1"_s, u"text| today"_s};
    QTest::newRow("colour run in the middle") << u"Only @GENERAL@today@GENERAL@ -20 %"_s << 0
                                              << QStringList{u"text|Only "_s, u"general|today"_s, u"text| -20 %"_s};
    // A tag without a partner colours everything after it. The row "closing tag alone stays" is
    // the other side of this: with nothing after the tag there is nothing to colour, and it stays
    // as text.
    QTest::newRow("opening tag runs to the end") << u"@SUCCESS@all of it"_s << 0 << QStringList{u"success|all of it"_s};
    QTest::newRow("tags in any letter case") << u"@general@x@GENERAL@"_s << 0 << QStringList{u"general|x"_s};
    QTest::newRow("code tags in any letter case") << u"!CODE!x!Code!"_s << 0 << QStringList{u"promocode|x"_s};
    // U+017F folds to "s" in Unicode, but the tags are ASCII.
    QTest::newRow("only ASCII letters fold") << u"@\u017FUCCESS@x"_s << 0 << QStringList{u"text|@\u017FUCCESS@x"_s};
    QTest::newRow("a later tag inside an earlier run stays as typed")
        << u"@GENERAL@a @ERROR@b@ERROR@@GENERAL@"_s << 0 << QStringList{u"general|a @ERROR@b@ERROR@"_s};
    QTest::newRow("a colour tag inside a promo code stays as typed")
        << u"!code!@GENERAL@X@GENERAL@!code!"_s << 0 << QStringList{u"promocode|@GENERAL@X@GENERAL@"_s};
    QTest::newRow("closing tag alone stays") << u"abc@GENERAL@"_s << 0 << QStringList{u"text|abc@GENERAL@"_s};
    // The pair encloses nothing, so it makes no run; nor does its second tag open one for "abc".
    QTest::newRow("empty pair before text stays")
        << u"@GENERAL@@GENERAL@abc"_s << 0 << QStringList{u"text|@GENERAL@@GENERAL@abc"_s};
    // Each !hide! pairs with the nearest next one. Pairing the first with the last would swallow "
    // y " too. The blanks around both sections stay, hence the double ones.
    QTest::newRow("two hidden sections keep what is between them")
        << u"x !hide!one!hide! y !hide!two!hide! z"_s << 0 << QStringList{u"text|x  y  z"_s};
    QTest::newRow("a hidden section spans lines") << u"a!hide!b/nc!hide!d"_s << 0 << QStringList{u"text|ad"_s};
    // The first two tags pair up and take "b " with them; the third has no partner left and is
    // shown as typed.
    QTest::newRow("a third hide without partner stays")
        << u"a !hide!b !hide!c!hide! d"_s << 0 << QStringList{u"text|a c!hide! d"_s};
    QTest::newRow("hide is case-sensitive") << u"a !HIDE!b!HIDE!"_s << 0 << QStringList{u"text|a !HIDE!b!HIDE!"_s};
    // The C++ literal holds a backslash and the letter n, two characters, not a line break.
    QTest::newRow("backslash n breaks the line") << u"a\\nb"_s << 0 << QStringList{u"text|a\nb"_s};
    QTest::newRow("slash n breaks the line") << u"a/nb"_s << 0 << QStringList{u"text|a\nb"_s};
    QTest::newRow("line limit") << u"one/ntwo/nthree"_s << 2 << QStringList{u"text|one\ntwo"_s};
    QTest::newRow("limit of 0 is no limit") << u"one/ntwo/nthree"_s << 0 << QStringList{u"text|one\ntwo\nthree"_s};
    QTest::newRow("negative limit is no limit") << u"one/ntwo"_s << -3 << QStringList{u"text|one\ntwo"_s};
    // Lines are cut before hidden sections are taken out. The cut at two lines removes
    // "/nthree!hide!" and with it the closing tag, so the opening one finds no partner and
    // "!hide!x" is shown.
    QTest::newRow("limit cuts a hidden section in half")
        << u"one/ntwo !hide!x/nthree!hide!"_s << 2 << QStringList{u"text|one\ntwo !hide!x"_s};
    // An empty code leaves neither a promo code run nor the line break that a leading code
    // otherwise brings.
    QTest::newRow("empty promo code goes first") << u"!code!!code!Menu"_s << 0 << QStringList{u"text|Menu"_s};
    // Tabs and line breaks count as blanks at the start. The two blanks at the end are kept.
    QTest::newRow("leading blanks go, trailing stay") << u" \t\n hi  "_s << 0 << QStringList{u"text|hi  "_s};
    // An empty name is one empty run, as every name is at least one.
    QTest::newRow("empty name") << QString() << 3 << QStringList{u"text|"_s};
    QTest::newRow("only markup") << u"@HINT@@HINT@!hide!x!hide!"_s << 0 << QStringList{u"text|@HINT@@HINT@"_s};
    QTest::newRow("stray signs") << u"50% @ ! 1@2 !x!"_s << 0 << QStringList{u"text|50% @ ! 1@2 !x!"_s};
}

void TestToolsRichText::nameMarkup()
{
    QFETCH(QString, name);
    QFETCH(int, maxLines);
    QFETCH(QStringList, expected);
    const Promotion promotion{name, {}, {}};
    QCOMPARE(runs(promotion.getNameTextItems(maxLines)), expected);
}

void TestToolsRichText::itemsPrintForLogs()
{
    // The three initializers are text, type and args; empty args still print their brackets.
    QCOMPARE((TextItem{u"a"_s, TextItemType::generalV2, {}}).toString(),
             u"TextItem(text[a] type[TextItemType.generalV2] args[])"_s);
    QCOMPARE((TextItem{u"b"_s, TextItemType::email, u"x@y"_s}).toString(),
             u"TextItem(text[b] type[TextItemType.email] args[x@y])"_s);
}

void TestToolsRichText::everyTagNestedInEveryOther_data()
{
    QTest::addColumn<TextItemType>("outer");
    QTest::addColumn<TextItemType>("inner");
    // Every ordered pair of different tags gets a row, so each two tags are tried both ways round.
    // Rows added to kTextItemColors are covered without a change here.
    for (const TextItemColorTag &outer : kTextItemColors)
        for (const TextItemColorTag &inner : kTextItemColors)
            if (outer.type != inner.type)
                QTest::addRow("%s in %s", inner.tag.data(), outer.tag.data()) << outer.type << inner.type;
}

void TestToolsRichText::everyTagNestedInEveryOther()
{
    QFETCH(TextItemType, outer);
    QFETCH(TextItemType, inner);
    const QString o = tagOf(outer);
    const QString i = tagOf(inner);
    // 13 is the length of "TextItemType.", the prefix that runs() cuts off as well.
    const QString typeOuter = textItemTypeName(outer).mid(13);
    const QString typeInner = textItemTypeName(inner).mid(13);
    // The name reads outer, a, inner, b, inner, c, outer. With ERROR outside and GENERAL inside,
    // GENERAL is matched first and splits the name into "@ERROR@a", the run "b" and "c@ERROR@".
    // The left part is an opening tag that runs to its end, the right part a closing tag alone, so
    // the result is error|a, general|b and text|c@ERROR@.
    const QList<TextItem> items = Promotion{o + u"a"_s + i + u"b"_s + i + u"c"_s + o, {}, {}}.getNameTextItems(3);
    // The tag that comes first in the table wins; the other stays in its run,
    // or, split around it, opens a run before it and stays typed after it.
    if (tableIndex(outer) < tableIndex(inner))
        QCOMPARE(runs(items), (QStringList{typeOuter + u"|a"_s + i + u"b"_s + i + u"c"_s}));
    else
        QCOMPARE(runs(items), (QStringList{typeOuter + u"|a"_s, typeInner + u"|b"_s, u"text|c"_s + o}));
}

void TestToolsRichText::hostileTextStaysBounded_data()
{
    QTest::addColumn<QString>("name");

    // The fixed seed makes the same names on every run, so a failure can be repeated. The rows
    // share one generator: a draw added or removed above changes the mixed text further down.
    QRandomGenerator random(11);
    const QStringList markers{u"@GENERAL@"_s, u"!code!"_s,    u"!hide!"_s, u"/n"_s, u"\\n"_s, u"@"_s,
                              u"!"_s,         u"1 200 ₽"_s, u"ß"_s,      u" "_s,  u"\n"_s};
    QString tenThousandTags;
    // bounded(18) gives 0 to 17, so the table needs at least 18 rows; operator[] does not check
    // the index. The number after each tag gives the run some text of its own.
    for (int n = 0; n < 10000; ++n)
        tenThousandTags += kTextItemColors[random.bounded(18)].tag + QString::number(n);
    QTest::newRow("10,000 tags of every colour") << tenThousandTags;

    QString unpaired;
    // Each tag appears once, with an "x" before it, so none can find a closing partner.
    for (const TextItemColorTag &color : kTextItemColors)
        unpaired += u"x"_s + color.tag;
    QTest::newRow("every tag unpaired") << unpaired + u"!code!y!hide!z"_s;

    QString mixed;
    // About one draw in three adds a marker, the others a letter from a to z. The last marker may
    // carry the text a few characters past 1,048,576.
    while (mixed.size() < 1024 * 1024)
        mixed += random.bounded(3) == 0 ? markers[random.bounded(int(markers.size()))]
                                        : QString(QChar(char16_t(u'a' + random.bounded(26))));
    QTest::newRow("1 MB of mixed markup") << mixed;
    // "@GENERAL@" has 9 characters, so 116,508 copies make 1,048,572. Tags that touch enclose
    // nothing, which gives long chains of empty pairs.
    QTest::newRow("1 MB of one tag") << QString(u"@GENERAL@"_s).repeated(1024 * 1024 / 9);
    // 1,048,576 / 6 is 174,762, and the added one makes the count odd: one !hide! is left without
    // a partner after all the others have paired.
    QTest::newRow("1 MB of hide") << QString(u"!hide!"_s).repeated(1024 * 1024 / 6 + 1);
    QTest::newRow("1 MB of code starts") << u"!code!"_s + QString(u"!code! "_s).repeated(1024 * 1024 / 7);
    // Meant for prepareDishName below: one digit group of 1,048,576 characters directly before a
    // price sign.
    QTest::newRow("1 MB of digits") << QString(1024 * 1024, QChar(u'7')) + u" ₽"_s;
    QTest::newRow("1 MB of line breaks") << QString(u"/n"_s).repeated(512 * 1024);
}

void TestToolsRichText::hostileTextStaysBounded()
{
    QFETCH(QString, name);
    const Promotion promotion{name, {}, {}};
    // 0 reads the whole name without a line limit, 3 takes the path that cuts lines.
    for (int maxLines : {0, 3}) {
        const QList<TextItem> items = promotion.getNameTextItems(maxLines);
        // Markup only ever takes characters away; the one inserted line break
        // after a leading promo code is the only addition.
        QVERIFY(totalLength(items) <= name.size() + 1);
        // Holds only for names that are not empty, since an empty name still gives one run. Keep
        // empty names out of this table.
        QVERIFY(items.size() <= name.size());
        // An empty run is allowed only as the sole one, as for a name of nothing but line breaks,
        // whose leading blanks are all dropped.
        for (const TextItem &item : items)
            QVERIFY(!item.text.isEmpty() || items.size() == 1);
        // Upper-casing can lengthen the text, as "ß" becomes "SS", so the length limit above is
        // checked on the items, while the offsets here are compared with the joined spans. No
        // DesignEnv exists in this test, so buildSpans has to manage without its services.
        const QList<TextSpan> spans = ToolsRichText::buildSpans(items, TextStyle{}, true);
        QCOMPARE(spans.size(), items.size());
        if (!spans.isEmpty())
            QCOMPARE(spans.last().end(), ToolsRichText::joinedText(spans).size());
    }
    // Blanks are swapped for no-break blanks one for one, so the length must not change.
    QCOMPARE(ToolsRichText::prepareDishName(name).size(), name.size());
}

// A name comes from the terminal's message: its markup is read on all of it,
// and only what it shows is cut to kMaxShownTextLength, the last character an
// "…". A long hidden staff note keeps its closing tag and stays hidden.
void TestToolsRichText::nameIsReadWholeAndCutWhereShown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");
    // 60 characters repeated 8 times make 480, longer than the 400 of the visible text used below.
    // Cutting the name before reading its markup would lose the closing !hide! and show the note.
    const QString note = u" Только для персонала: не суммируется со скидкой сотрудника."_s.repeated(8);
    QTest::newRow("long hidden note") << u"Скидка 20 %!hide!"_s + note + u"!hide!"_s
                                      << QStringList{u"text|Скидка 20 %"_s};
    QTest::newRow("hidden note, then a colour run")
        << u"Два по цене одного!hide!"_s + note + u"!hide! @GENERAL@сегодня@GENERAL@"_s
        << QStringList{u"text|Два по цене одного "_s, u"general|сегодня"_s};
    // Must be longer than kMaxShownTextLength, or the rows that expect an "…" would have nothing
    // to cut.
    const QString visible(400, u'а');
    QTest::newRow("long visible text") << visible
                                       << QStringList{u"text|"_s + visible.left(kMaxShownTextLength - 1) + u'…'};
    QTest::newRow("cut inside a colour run, the rest dropped")
        << u"@GENERAL@"_s + visible + u"@GENERAL@ хвост"_s
        << QStringList{u"general|"_s + visible.left(kMaxShownTextLength - 1) + u'…'};
    // A text of exactly the limit is shown whole; the "…" appears only when something is dropped.
    QTest::newRow("exactly the limit") << visible.left(kMaxShownTextLength)
                                       << QStringList{u"text|"_s + visible.left(kMaxShownTextLength)};
    // The limit counts all runs together. The coloured run fills it exactly, but the "!" after it
    // makes one character too many, so the run gives up its last character for the "…" and the "!"
    // gets no run.
    QTest::newRow("limit reached at a run's end")
        << u"@GENERAL@"_s + visible.left(kMaxShownTextLength) + u"@GENERAL@!"_s
        << QStringList{u"general|"_s + visible.left(kMaxShownTextLength - 1) + u'…'};
}

void TestToolsRichText::nameIsReadWholeAndCutWhereShown()
{
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    // The name goes in through the JSON of a whole context, order, loyalty, promotions, so a cut
    // made while reading the message would be noticed too.
    const QJsonObject promotion{{u"name"_s, name}, {u"tags"_s, QJsonArray()}, {u"imageUrl"_s, QString()}};
    const QJsonObject context{
        {u"order"_s, QJsonObject{{u"loyalty"_s, QJsonObject{{u"promotions"_s, QJsonArray{promotion}}}}}}};
    const AppContext read = AppContext::fromJson(context);
    // This check and the size check below return from the test when they fail, which keeps the
    // dereference and first() from running on nothing.
    QVERIFY(read.order);
    QCOMPARE(read.order->loyalty.promotions.size(), 1);
    const Promotion &got = read.order->loyalty.promotions.first();
    // The stored name is still complete; shortening happens only in getNameTextItems.
    QCOMPARE(got.name, name);
    QCOMPARE(runs(got.getNameTextItems(3)), expected);
}

void TestToolsRichText::highlightCoversTheRunsOwnCharacters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("upperCase");
    QTest::addColumn<QString>("joined");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("length");

    // A search for "sale" in the joined text would find 0; the coloured run starts at 5.
    QTest::newRow("same letters earlier in the name")
        << u"sale @GENERAL@sale@GENERAL@"_s << false << u"sale sale"_s << qsizetype(5) << qsizetype(4);
    QTest::newRow("same letters in another case")
        << u"SALE @GENERAL@sale@GENERAL@"_s << false << u"SALE sale"_s << qsizetype(5) << qsizetype(4);
    // "ß" grows to "SS" when upper-cased: offsets follow the drawn text.
    QTest::newRow("upper-casing changes lengths")
        << u"straße @ERROR@ß@ERROR@"_s << true << u"STRASSE SS"_s << qsizetype(8) << qsizetype(2);
    // The promo code, a blank, the inserted break, "X" and another blank take positions 0 to 7, so
    // the highlighted SALE starts at 8, while the same word of the promo code is at 0.
    QTest::newRow("after a promo code line")
        << u"!code!SALE!code! x @HINT@SALE@HINT@"_s << true << u"SALE \nX SALE"_s << qsizetype(8) << qsizetype(4);
}

void TestToolsRichText::highlightCoversTheRunsOwnCharacters()
{
    QFETCH(QString, name);
    QFETCH(bool, upperCase);
    QFETCH(QString, joined);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, length);
    DesignEnv design(u"basic"_s);
    const QList<TextSpan> spans =
        ToolsRichText::buildSpans(Promotion{name, {}, {}}.getNameTextItems(3), TextStyle{}, upperCase);
    QCOMPARE(ToolsRichText::joinedText(spans), joined);
    // Finds the first run made by a colour tag; plain text and promo codes are passed over, which
    // the row with a promo code in front relies on.
    const auto colourRun =
        std::find_if(spans.begin(), spans.end(), [](const TextSpan &s) { return isColorType(s.type); });
    QVERIFY(colourRun != spans.end());
    QCOMPARE(colourRun->start, start);
    QCOMPARE(colourRun->text.size(), length);
    QCOMPARE(joined.mid(start, length), colourRun->text);
    const QList<QTextLayout::FormatRange> ranges = ToolsRichText::formatRanges(spans);
    // One range per span in the same order, so the index of a span is also the index of its range.
    QCOMPARE(ranges.size(), spans.size());
    QCOMPARE(ranges.at(colourRun - spans.begin()).start, int(start));

    // Laid out on one line, the run's box starts where its own characters
    // do, not where the same letters first appear.
    QTextLayout layout(joined, QFont());
    // Set before the lines are made, as formats can change the width of characters.
    layout.setFormats(ranges);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Wide enough that no row wraps. The lines are not given positions, as only left and right
        // edges are compared.
        line.setLineWidth(100000);
    }
    layout.endLayout();
    const QList<QRectF> boxes = ToolsRichText::rangeBoxes(layout, colourRun->start, colourRun->end());
    QVERIFY(!boxes.isEmpty());
    const QTextLine own = layout.lineForTextPosition(int(start));
    // cursorToX is relative to the layout, which stands at 0 here, so it can be compared with the
    // box directly.
    QCOMPARE(boxes.first().left(), own.cursorToX(int(start)));
    QCOMPARE(boxes.last().right(), layout.lineForTextPosition(int(start + length)).cursorToX(int(start + length)));
}

void TestToolsRichText::rangeBoxesFollowTheLines()
{
    // "one two" broken after "one ": a range across the break gets a box on
    // each line, and the line break itself none.
    QTextLayout layout(u"aaaa bbbb\ncccc"_s, QFont());
    // An origin other than zero shows whether the boxes include the position of the layout: the
    // expected values below add 10 and 20.
    layout.setPosition(QPointF(10, 20));
    layout.beginLayout();
    QTextLine first = layout.createLine();
    // Five columns take "aaaa " at 0 to 4. The second line gets "bbbb" at 5 to 8 and the break at
    // 9, the third starts at 10.
    first.setNumColumns(5);
    QTextLine second = layout.createLine();
    second.setNumColumns(5);
    // QTextLayout does not stack lines by itself; without this the second box would have the same
    // top as the first.
    second.setPosition(QPointF(0, first.height()));
    QTextLine third = layout.createLine();
    third.setLineWidth(1000);
    third.setPosition(QPointF(0, 2 * first.height()));
    layout.endLayout();
    QCOMPARE(layout.lineCount(), 3);

    // From 2 up to but not including 12: the pieces are 2 to 5, 5 to 9 and 10 to 12, one on each
    // line.
    const QList<QRectF> boxes = ToolsRichText::rangeBoxes(layout, 2, 12);
    QCOMPARE(boxes.size(), 3);
    QCOMPARE(boxes.at(0).left(), 10 + first.cursorToX(2));
    QCOMPARE(boxes.at(0).top(), 20.0);
    QCOMPARE(boxes.at(1).top(), 20 + first.height());
    // The width ends at 9, in front of the line break, so the break adds nothing to the box.
    QCOMPARE(boxes.at(1).width(), second.cursorToX(9) - second.cursorToX(5));
    QCOMPARE(boxes.at(2).left(), 10 + third.cursorToX(10));
    QCOMPARE(boxes.at(2).right(), 10 + third.cursorToX(12));
    // Position 9 holds only the line break, and the range from 5 to 5 is empty; neither gets a
    // box.
    QVERIFY(ToolsRichText::rangeBoxes(layout, 9, 10).isEmpty());
    QVERIFY(ToolsRichText::rangeBoxes(layout, 5, 5).isEmpty());
}

void TestToolsRichText::spansTakeThePresetColours_data()
{
    QTest::addColumn<QString>("preset");
    QTest::newRow("basic") << u"basic"_s;
    QTest::newRow("classic") << u"classic"_s;
    QTest::newRow("modern") << u"modern"_s;
}

void TestToolsRichText::spansTakeThePresetColours()
{
    QFETCH(QString, preset);
    DesignEnv design(preset);
    // Picks the value of the active preset, so it has to come after the DesignEnv.
    const QColor general =
        configSwitch(&DesignConfigBasic::colorGeneralFF1E1E, &DesignConfigClassic::colorGeneralD1B155,
                     &DesignConfigModern::colorGeneralFF6060);
    const QList<TextItem> items{{u"a"_s, TextItemType::text, {}},    {u"b"_s, TextItemType::promocode, {}},
                                {u"c"_s, TextItemType::general, {}}, {u"d"_s, TextItemType::accent, {}},
                                {u"e"_s, TextItemType::url, u"u"_s}, {u"f"_s, TextItemType::email, u"m@x"_s}};
    TextStyle base;
    base.fontSize = 30;
    // The base style has no colour set, and plain text falls back to white. Promo codes and
    // accents take the general colour in either case.
    const QList<TextSpan> white = ToolsRichText::buildSpans(items, base, false);
    QCOMPARE(white.at(0).style.color, QColor(Qt::white));
    QCOMPARE(white.at(1).style.color, general);
    QCOMPARE(white.at(2).style.color, QColor(Qt::white)); // its box is painted, not its text
    QCOMPARE(white.at(3).style.color, general);
    QCOMPARE(white.at(4).link, u"u"_s);
    QVERIFY(white.at(4).isLink);
    // An address gets "mailto:" in front, while a url run passes its args on unchanged.
    QCOMPARE(white.at(5).link, u"mailto:m@x"_s);
    QVERIFY(!white.at(0).isLink && !white.at(1).isLink);
    QCOMPARE(white.at(5).style.fontSize, 30.0);

    // A colour set by the caller replaces the white fallback, but not the general colour of the
    // promo code.
    base.color = QColor(0x12, 0x34, 0x56);
    const QList<TextSpan> own = ToolsRichText::buildSpans(items, base, true);
    QCOMPARE(own.at(0).style.color, base.color);
    QCOMPARE(own.at(2).style.color, base.color);
    QCOMPARE(own.at(1).style.color, general);
    QCOMPARE(own.at(2).text, u"C"_s);
}

void TestToolsRichText::highlightTablePerPreset_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<ColorTheme>("theme");
    // Lists the tags whose highlight is fully transparent in that preset; the light and dark rows
    // of a preset share one list.
    QTest::addColumn<QList<TextItemType>>("transparent");
    using T = TextItemType;
    const QList<T> basic{T::dark_2, T::tertiary, T::hint};
    const QList<T> classic{T::plain_2, T::light, T::generalV2, T::secondaryV2, T::green};
    const QList<T> modern{T::plain_2, T::dark_2, T::superdark, T::light, T::generalV2, T::secondaryV2, T::hint};
    QTest::newRow("basic light") << u"basic"_s << ColorTheme::light << basic;
    QTest::newRow("basic dark") << u"basic"_s << ColorTheme::dark << basic;
    QTest::newRow("classic light") << u"classic"_s << ColorTheme::light << classic;
    QTest::newRow("classic dark") << u"classic"_s << ColorTheme::dark << classic;
    QTest::newRow("modern light") << u"modern"_s << ColorTheme::light << modern;
    QTest::newRow("modern dark") << u"modern"_s << ColorTheme::dark << modern;
}

void TestToolsRichText::highlightTablePerPreset()
{
    QFETCH(QString, preset);
    QFETCH(ColorTheme, theme);
    QFETCH(QList<TextItemType>, transparent);
    DesignEnv design(preset, theme);
    // Comparing the two conditions checks both directions: a listed tag must have alpha 0 and an
    // unlisted one must not. A new row in kTextItemColors therefore needs a decision for each
    // preset. The tag is printed on failure to show which row it was.
    for (const TextItemColorTag &color : kTextItemColors) {
        const QColor c = ToolsRichText::getColor(color.type);
        QVERIFY2(c.isValid(), color.tag.data());
        QVERIFY2((c.alpha() == 0) == transparent.contains(color.type), color.tag.data());
    }
    // Types without a row in the table answer with a transparent colour too, so no box shows
    // behind them.
    for (TextItemType other :
         {TextItemType::text, TextItemType::promocode, TextItemType::accent, TextItemType::url, TextItemType::email})
        QCOMPARE(ToolsRichText::getColor(other).alpha(), 0);
    // The rows of the table that name a colour of the active preset record.
    const DesignActive &active = di<ServiceOrneloDesign>().active();
    QCOMPARE(ToolsRichText::getColor(TextItemType::general), ToolsRichText::generalColor());
    // The expected colours come from the active record, not from constants, so they follow both
    // the preset and the theme of the row.
    QCOMPARE(ToolsRichText::getColor(TextItemType::basic_3),
             configSwitch(active.basic.color101010, active.classic.colorBasic080808, active.modern.colorBasic202020));
    QCOMPARE(
        ToolsRichText::getColor(TextItemType::plain_1),
        configSwitch(active.basic.colorPlainFFFFFF, active.classic.colorPlain000000, active.modern.colorPlain000000));
    QCOMPARE(
        ToolsRichText::getColor(TextItemType::error),
        configSwitch(active.basic.colorErrorFF1E1E, active.classic.colorErrorD15555, active.modern.colorError7F0000));
}

void TestToolsRichText::dishNameKeepsThePriceTogether_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // The blanks inside the number and before the sign become no-break ones; the one after "Set"
    // stays a place where the line may wrap.
    QTest::newRow("thousands gap") << u"Set 1 200 ₽"_s << u"Set 1\u00a0200\u00a0₽"_s;
    QTest::newRow("plain price") << u"Soup 350 ₽"_s << u"Soup 350\u00a0₽"_s;
    QTest::newRow("no price") << u"Soup of the day"_s << u"Soup of the day"_s;
    // At most two digit groups are joined: 34 and 56 hold together, while 12 may be left on the
    // line before.
    QTest::newRow("three groups join the last two") << u"No 12 34 56 ₽"_s << u"No 12 34\u00a056\u00a0₽"_s;
    QTest::newRow("two prices") << u"1 200 ₽ or 5 ₽"_s << u"1\u00a0200\u00a0₽ or 5\u00a0₽"_s;
    // The blank before the sign is what marks a price. Without it the gap inside "1 200" stays an
    // ordinary blank as well.
    QTest::newRow("no space before the sign") << u"Tea 1 200₽"_s << u"Tea 1 200₽"_s;
    // These are Arabic-Indic digits, which a digit test based on Unicode would accept.
    QTest::newRow("only ASCII digits") << u"Tea \u0661\u0662 ₽"_s << u"Tea \u0661\u0662 ₽"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("sign alone") << u" ₽"_s << u" ₽"_s;
}

void TestToolsRichText::dishNameKeepsThePriceTogether()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(ToolsRichText::prepareDishName(name), expected);
}

// Supplies main() with the application object that fonts and QTextLayout need. The moc output is
// included after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestToolsRichText)
#include "test_tools_rich_text.moc"
