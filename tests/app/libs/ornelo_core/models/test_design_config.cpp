/*
 * Checks how DesignConfig turns JSON into typed fields and back, and how it treats input that does
 * not fit. Values meet one of three fates: a few keys drop what they cannot read, most tested keys
 * fail the whole record with a key path, and unknown keys disappear without an error. Keys with no
 * typed field are still checked, kept and written back. Text styles are tested directly through
 * TextStyleConverter, and the last tests cover the questions asked of a parsed record and the
 * copying of it. Full input comes from the fixture shared with the build configuration, smaller
 * cases from inline text.
 */
#include "app/libs/ornelo_core/models/design_config.h"
#include "app/models/json_parse_error.h"
#include "support/fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Stops the run on a bad literal, so that a JSON typo cannot pass for a parser result. The unnamed
// namespace keeps this helper local to its test program.
QJsonObject parseObject(const QString &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad test JSON: %s", qPrintable(json));
    return doc.object();
}

// Takes the design part out of the full build configuration. A missing level yields an empty
// object rather than an error, and the check against knownKeys() in the first test is what exposes
// that.
QJsonObject fullDesign()
{
    const QJsonObject full = QJsonDocument::fromJson(readFixture(u"build_config/full.json"_s)).object();
    return full.value(u"general_config"_s).toObject().value(u"config"_s).toObject();
}

} // namespace

// Each test parses its own input, so the slots can run singly or in any order. Slots ending in
// _data provide the rows for the slot of the same name.
class TestDesignConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyKeyIsWrittenBackUnchanged();
    void emptyAndUnknownKeys();
    void colorTheme_data();
    void colorTheme();
    void numberKeys_data();
    void numberKeys();
    void colours_data();
    void colours();
    void textStyleObject();
    void textStyleFamilyFromFilePath_data();
    void textStyleFamilyFromFilePath();
    void textStyleWithoutSizeHasNoLetterSpacing();
    void malformedValueFailsWholeRecord_data();
    void malformedValueFailsWholeRecord();
    void presetObjectsKeepOnlyTheirKeys();
    void isDefaultUpperCase_data();
    void isDefaultUpperCase();
    void presetAndImageShape_data();
    void presetAndImageShape();
    void copyWithReplacesOnlyPresets();
};

void TestDesignConfig::everyKeyIsWrittenBackUnchanged()
{
    const QJsonObject input = fullDesign();
    // The fixture must hold every key, or this test proves less than it says.
    for (const QString &key : DesignConfig::knownKeys())
        QVERIFY2(input.contains(key), qPrintable(u"fixture lacks "_s + key));

    const DesignConfig first = DesignConfig::fromJson(input);
    // This holds only because the fixture uses the written form: colours with eight lower-case hex
    // digits and numbers as JSON numbers. A value such as "#D1B155" would come back as "#ffd1b155"
    // and break the comparison.
    QCOMPARE(first.toJson(), input);
    const DesignConfig second = DesignConfig::fromJson(first.toJson());
    QCOMPARE(second.toJson(), input);
    QVERIFY(first == second);

    // The keys this program uses land in their typed fields.
    QCOMPARE(first.preset, u"classic"_s);
    QCOMPARE(first.colorTheme, ColorTheme::dark);
    QCOMPARE(first.buttonBorderRadius, 12.5);
    QCOMPARE(first.roundedCard, 24.0);
    // The value is laid out as alpha, red, green, blue, so 0x80 at the front is about half opacity
    // and the colour itself is d1b155.
    QCOMPARE(first.buttonSecondaryTextColor->rgba(), 0x80d1b155u);
    QCOMPARE(first.colorStyles->general->rgba(), 0xffc9a45cu);
    QCOMPARE(first.fontStyles->title->fontFamily, u"Helsa Display"_s);
    QVERIFY(first.designConfigBasic->contains(u"languages"_s));
    // The maps object has no typed field here and is reached through carriedValue(), which returns
    // the stored JSON for such a key.
    QCOMPARE(first.carriedValue(u"maps"_s).toObject().value(u"map_service"_s).toString(), u"yandex"_s);
}

void TestDesignConfig::emptyAndUnknownKeys()
{
    QCOMPARE(DesignConfig::fromJson(QJsonObject()).toJson(), QJsonObject());
    QCOMPARE(DesignConfig().toJson(), QJsonObject());

    // Unknown keys are dropped whatever their value is, a number or an object. Adding a key to the
    // JSON therefore has no effect until the record knows it.
    const DesignConfig c = DesignConfig::fromJson(parseObject(u"{\"preset\":\"modern\",\"no_such_key\":1,\"x\":{}}"_s));
    QCOMPARE(c.toJson(), parseObject(u"{\"preset\":\"modern\"}"_s));

    // null counts as absent
    QCOMPARE(DesignConfig::fromJson(parseObject(u"{\"preset\":null,\"caps\":null,\"maps\":null}"_s)).toJson(),
             QJsonObject());
}

// An unusable theme is treated as absent and does not fail the record, even when it is a number.
// Names are case-sensitive, so "Dark" is not a theme. The column holds an int, with -1 for no
// value, because the enum is compared by number.
void TestDesignConfig::colorTheme_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("theme"); // -1 absent

    QTest::newRow("light") << u"{\"color_theme\":\"light\"}"_s << int(ColorTheme::light);
    QTest::newRow("dark") << u"{\"color_theme\":\"dark\"}"_s << int(ColorTheme::dark);
    QTest::newRow("other name") << u"{\"color_theme\":\"sepia\"}"_s << -1;
    QTest::newRow("capitalised") << u"{\"color_theme\":\"Dark\"}"_s << -1;
    QTest::newRow("number") << u"{\"color_theme\":1}"_s << -1;
}

void TestDesignConfig::colorTheme()
{
    QFETCH(QString, json);
    QFETCH(int, theme);
    const DesignConfig c = DesignConfig::fromJson(parseObject(json));
    QCOMPARE(c.colorTheme.has_value(), theme >= 0);
    if (theme >= 0) {
        QCOMPARE(int(*c.colorTheme), theme);
        QCOMPARE(c.toJson(), parseObject(json));
    } else {
        // A dropped theme must not reappear in the output, so a record read from "sepia" is
        // written without the key.
        QVERIFY(!c.toJson().contains(u"color_theme"_s));
    }
}

// This key is read leniently. Spaces inside a text number are removed, so "12 .5" becomes 12.5,
// and text, booleans or objects that give no number leave the field empty instead of failing.
void TestDesignConfig::numberKeys_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("present");
    QTest::addColumn<double>("radius");

    QTest::newRow("text with a space inside") << u"{\"button_border_radius\":\"12 .5\"}"_s << true << 12.5;
    QTest::newRow("text of letters") << u"{\"button_border_radius\":\"round\"}"_s << false << 0.0;
    QTest::newRow("integer") << u"{\"button_border_radius\":8}"_s << true << 8.0;
    QTest::newRow("boolean") << u"{\"button_border_radius\":true}"_s << false << 0.0;
    QTest::newRow("map") << u"{\"button_border_radius\":{}}"_s << false << 0.0;
}

void TestDesignConfig::numberKeys()
{
    QFETCH(QString, json);
    QFETCH(bool, present);
    QFETCH(double, radius);
    const DesignConfig c = DesignConfig::fromJson(parseObject(json));
    QCOMPARE(c.buttonBorderRadius.has_value(), present);
    // Looking up a missing key returns Undefined, which lets the same variable check both a
    // written number and a key that was left out.
    const QJsonValue written = c.toJson().value(u"button_border_radius"_s);
    if (present) {
        QCOMPARE(*c.buttonBorderRadius, radius);
        // The output is a JSON number even if the input was text, so "12 .5" is written as 12.5
        // without quotes.
        QVERIFY(written.isDouble());
        QCOMPARE(written.toDouble(), radius);
    } else {
        QVERIFY(written.isUndefined());
    }
}

// Six digits mean an opaque colour and get ff in front; eight digits already carry their alpha
// first. The leading # is optional on input, while the output always has it, with lower-case
// digits.
void TestDesignConfig::colours_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("argb");
    QTest::addColumn<QString>("written");

    QTest::newRow("#1E1E1E") << u"#1E1E1E"_s << 0xff1e1e1eu << u"#ff1e1e1e"_s;
    QTest::newRow("80FF0000") << u"80FF0000"_s << 0x80ff0000u << u"#80ff0000"_s;
    // Guards the padding: printing the number 1 without a fixed width of eight would give "#1",
    // which no longer states alpha and colour.
    QTest::newRow("leading zeros kept") << u"#00000001"_s << 0x00000001u << u"#00000001"_s;
}

void TestDesignConfig::colours()
{
    QFETCH(QString, text);
    QFETCH(quint32, argb);
    QFETCH(QString, written);
    const DesignConfig c = DesignConfig::fromJson(QJsonObject{{u"preloader_tone"_s, text}});
    QCOMPARE(c.preloaderTone->rgba(), argb);
    QCOMPARE(c.toJson().value(u"preloader_tone"_s).toString(), written);
}

// Letter spacing arrives as a percentage of the font size and is stored as an absolute value: 4
// percent of 12 is 0.48. Weight and width become variation axes, wght and wdth.
void TestDesignConfig::textStyleObject()
{
    const QJsonObject json = parseObject(
        uR"({"size":12,"letter_spacing":4,"weight":450,"width":90,"height":1.25,"font_family":"Pragmatica"})"_s);
    const TextStyle style = TextStyleConverter::fromJson(json);
    QCOMPARE(style.fontSize, 12.0);
    QCOMPARE(style.letterSpacing, 0.48);
    QCOMPARE(style.height, 1.25);
    QCOMPARE(style.fontFamily, u"Pragmatica"_s);
    // The family is also listed as its own fallback, so changes to how the family is derived
    // affect both fields.
    QCOMPARE(style.fontFamilyFallback, QStringList{u"Pragmatica"_s});
    // List comparison depends on order, so the weight axis has to come before the width axis.
    const QList<FontVariation> variations{{u"wght"_s, 450}, {u"wdth"_s, 90}};
    QCOMPARE(style.fontVariations, variations);
    QVERIFY(!style.color);

    // Written back exactly, letter spacing as a percentage again.
    QCOMPARE(TextStyleConverter::toJson(style), json);

    // A repeated axis: the last value is the one written.
    TextStyle repeated = style;
    // The list now holds wght twice, first 450 and then 700. Writing must let the later entry win,
    // which gives a weight of 700.
    repeated.fontVariations.append({u"wght"_s, 700});
    QCOMPARE(TextStyleConverter::toJson(repeated).value(u"weight"_s).toDouble(), 700.0);
}

// A family given as a file path is reduced to the bare name: everything up to the last slash goes,
// then everything from the first dot that remains. "a.b/c/Name.v2.otf" becomes "Name.v2.otf" and
// then "Name". The order matters, since cutting at the first dot of the full path would leave only
// "a".
void TestDesignConfig::textStyleFamilyFromFilePath_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("expected");
    QTest::newRow("font file path") << u"fonts/Brand-Bold.ttf"_s << u"Brand-Bold"_s;
    QTest::newRow("plain name") << u"Helsa Display"_s << u"Helsa Display"_s;
    QTest::newRow("dots before the last slash") << u"a.b/c/Name.v2.otf"_s << u"Name"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestDesignConfig::textStyleFamilyFromFilePath()
{
    QFETCH(QString, family);
    QFETCH(QString, expected);
    QCOMPARE(TextStyleConverter::fromJson(QJsonObject{{u"font_family"_s, family}}).fontFamily, expected);
}

// A percentage has no meaning without a font size, so the spacing is left empty rather than
// computed from an assumed size. The given 4 is lost: writing the style back gives null.
void TestDesignConfig::textStyleWithoutSizeHasNoLetterSpacing()
{
    const TextStyle style =
        TextStyleConverter::fromJson(parseObject(u"{\"letter_spacing\":4,\"font_family\":\"A\"}"_s));
    QVERIFY(!style.letterSpacing);
    QVERIFY(style.fontVariations.isEmpty());
    // Size, height and letter spacing are written as null when they are empty, but weight and
    // width are left out because there are no variation axes.
    QCOMPARE(TextStyleConverter::toJson(style),
             parseObject(u"{\"size\":null,\"height\":null,\"font_family\":\"A\",\"letter_spacing\":null}"_s));
}

// Each row holds one bad value, and the path must lead to exactly that place. Unlike the theme and
// the button radius, these keys fail the whole record, so no partly filled configuration is
// returned.
void TestDesignConfig::malformedValueFailsWholeRecord_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("path");

    QTest::newRow("colour not hex") << u"{\"banner_label_text_color\":\"#GG0000\"}"_s
                                    << u"banner_label_text_color"_s;
    QTest::newRow("colour given as number") << u"{\"preloader_tone\":16777215}"_s << u"preloader_tone"_s;
    // Carried keys are checked by kind as well: this one must be a hex colour, even though the
    // program keeps it only to write it back.
    QTest::newRow("carried colour not hex") << u"{\"level_2\":\"silver\"}"_s << u"level_2"_s;
    QTest::newRow("number where text is expected") << u"{\"preset\":5}"_s << u"preset"_s;
    // The digits in this row are the ones the test searches for in the error message, so the two
    // must stay the same for that check to mean anything.
    QTest::newRow("carried text given as number") << u"{\"click_house_password\":12345678}"_s
                                                  << u"click_house_password"_s;
    // The font family is the one part of a style that must be present. Size alone is not enough,
    // and the error names the missing key.
    QTest::newRow("style without font_family") << u"{\"font_styles\":{\"title\":{\"size\":70}}}"_s
                                               << u"font_styles.title.font_family"_s;
    QTest::newRow("style not an object") << u"{\"font_styles\":{\"small\":12}}"_s << u"font_styles.small"_s;
    QTest::newRow("colour styles as list") << u"{\"color_styles\":[]}"_s << u"color_styles"_s;
    QTest::newRow("colour role not hex") << u"{\"color_styles\":{\"general\":\"gold\"}}"_s
                                         << u"color_styles.general"_s;
    QTest::newRow("tab bar element not an object") << u"{\"tapbar_settings\":[5]}"_s << u"tapbar_settings[0]"_s;
    // The empty first element is valid, which puts the failure at index 1. Text is refused here
    // although the button radius accepts numbers given as text.
    QTest::newRow("tab bar order as text") << u"{\"tapbar_settings\":[{},{\"order\":\"2\"}]}"_s
                                           << u"tapbar_settings[1].order"_s;
    QTest::newRow("button bar link as number") << u"{\"button_bar_settings\":[{\"link\":1}]}"_s
                                               << u"button_bar_settings[0].link"_s;
    QTest::newRow("schedule value not an object") << u"{\"category_schedule\":{\"lunch\":\"12-16\"}}"_s
                                                  << u"category_schedule.lunch"_s;
    QTest::newRow("onboarding entry not text") << u"{\"onboarding\":{\"ru\":[\"a\",1]}}"_s
                                               << u"onboarding.ru[1]"_s;
    QTest::newRow("service products not a list") << u"{\"service_products\":\"delivery\"}"_s
                                                 << u"service_products"_s;
    QTest::newRow("maps key as number") << u"{\"maps\":{\"api_key\":42}}"_s << u"maps.api_key"_s;
    QTest::newRow("questionnaire as list") << u"{\"questionnaire\":[]}"_s << u"questionnaire"_s;
    QTest::newRow("preset colour not hex") << u"{\"design_config_basic\":{\"general\":\"red\"}}"_s
                                           << u"design_config_basic.general"_s;
    // Checking reaches through the preset, its languages and each language's styles, and the path
    // keeps every level.
    QTest::newRow("preset language style without family")
        << u"{\"design_config_classic\":{\"languages\":{\"ru\":{\"title\":{\"size\":70}}}}}"_s
        << u"design_config_classic.languages.ru.title.font_family"_s;
    QTest::newRow("preset as text") << u"{\"design_config_modern\":\"modern\"}"_s << u"design_config_modern"_s;
}

void TestDesignConfig::malformedValueFailsWholeRecord()
{
    QFETCH(QString, json);
    QFETCH(QString, path);
    try {
        DesignConfig::fromJson(parseObject(json));
        // Reached only when the bad input was accepted. An exception of another type is not caught
        // below and fails the test too.
        QFAIL("parsed a malformed design configuration");
    } catch (const JsonParseError &e) {
        QCOMPARE(e.path(), path);
        // The message names the place, never the value (it may be a secret).
        QVERIFY(!e.message().contains(u"12345678"_s));
    }
}

// The same object is given to all three presets, so any difference in the results comes from the
// set of keys each preset knows. The unknown "foo" is dropped from all of them, and the colour is
// normalised from "#D1B155" to "#ffd1b155".
void TestDesignConfig::presetObjectsKeepOnlyTheirKeys()
{
    const QJsonObject title = parseObject(
        u"{\"size\":70,\"height\":1,\"font_family\":\"Helsa Display\",\"letter_spacing\":-2}"_s);
    const QJsonObject preset{{u"title"_s, title}, {u"general"_s, u"#D1B155"_s}, {u"foo"_s, 1}};
    const DesignConfig c = DesignConfig::fromJson(QJsonObject{
        {u"design_config_basic"_s, preset}, {u"design_config_classic"_s, preset}, {u"design_config_modern"_s, preset}});

    // Only classic has a title style.
    QCOMPARE(*c.designConfigBasic, (QJsonObject{{u"general"_s, u"#ffd1b155"_s}}));
    // The title comes back with its original numbers, including the spacing of -2, so the stored
    // preset keeps spacing as a percentage.
    QCOMPARE(*c.designConfigClassic, (QJsonObject{{u"title"_s, title}, {u"general"_s, u"#ffd1b155"_s}}));
    QCOMPARE(*c.designConfigModern, (QJsonObject{{u"general"_s, u"#ffd1b155"_s}}));
}

// Upper case is the default, and only a recognised "off" value turns it down: false, 0, or a text
// such as "OFF", "No" or "0". Anything else, such as "maybe", 2 or a list, counts as on and raises
// no error.
void TestDesignConfig::isDefaultUpperCase_data()
{
    QTest::addColumn<QJsonValue>("caps");
    QTest::addColumn<bool>("upper");

    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << true;
    QTest::newRow("text OFF") << QJsonValue(u"OFF"_s) << false;
    QTest::newRow("text No") << QJsonValue(u"No"_s) << false;
    QTest::newRow("text maybe") << QJsonValue(u"maybe"_s) << true;
    QTest::newRow("false") << QJsonValue(false) << false;
    QTest::newRow("true") << QJsonValue(true) << true;
    QTest::newRow("0") << QJsonValue(0) << false;
    QTest::newRow("1") << QJsonValue(1) << true;
    QTest::newRow("2") << QJsonValue(2) << true;
    QTest::newRow("text 0") << QJsonValue(u"0"_s) << false;
    QTest::newRow("list") << QJsonValue(QJsonArray{false}) << true;
}

void TestDesignConfig::isDefaultUpperCase()
{
    QFETCH(QJsonValue, caps);
    QFETCH(bool, upper);
    QJsonObject json;
    // The Undefined row leaves the key out of the record, which is the case where the default
    // applies.
    if (!caps.isUndefined())
        json.insert(u"caps"_s, caps);
    QCOMPARE(DesignConfig::fromJson(json).isDefaultUpperCase(), upper);
}

// An unknown or absent preset is not an error; it simply matches none of the three. The shape
// falls back to square unless the text is exactly "rectangle", so "Rectangle" with a capital gives
// square.
void TestDesignConfig::presetAndImageShape_data()
{
    QTest::addColumn<QJsonValue>("preset");
    QTest::addColumn<QString>("which"); // basic / classic / modern / none
    QTest::addColumn<QJsonValue>("shape");
    QTest::addColumn<int>("expectedShape");

    const QJsonValue absent(QJsonValue::Undefined);
    QTest::newRow("basic, rectangle") << QJsonValue(u"basic"_s) << u"basic"_s << QJsonValue(u"rectangle"_s)
                                      << int(ProductImageShape::rectangle);
    QTest::newRow("classic, Rectangle") << QJsonValue(u"classic"_s) << u"classic"_s << QJsonValue(u"Rectangle"_s)
                                        << int(ProductImageShape::square);
    QTest::newRow("modern, absent shape") << QJsonValue(u"modern"_s) << u"modern"_s << absent
                                          << int(ProductImageShape::square);
    QTest::newRow("unknown preset") << QJsonValue(u"fancy"_s) << u"none"_s << QJsonValue(u"square"_s)
                                    << int(ProductImageShape::square);
    QTest::newRow("absent preset") << absent << u"none"_s << absent << int(ProductImageShape::square);
}

void TestDesignConfig::presetAndImageShape()
{
    QFETCH(QJsonValue, preset);
    QFETCH(QString, which);
    QFETCH(QJsonValue, shape);
    QFETCH(int, expectedShape);
    QJsonObject json;
    if (!preset.isUndefined())
        json.insert(u"preset"_s, preset);
    if (!shape.isUndefined())
        json.insert(u"product_image_shape"_s, shape);
    const DesignConfig c = DesignConfig::fromJson(json);
    // All three questions are asked for every row, so a preset that answered yes to two of them
    // would be caught. For "none" all three must be false.
    QCOMPARE(c.isBasic(), which == u"basic"_s);
    QCOMPARE(c.isClassic(), which == u"classic"_s);
    QCOMPARE(c.isModern(), which == u"modern"_s);
    QCOMPARE(int(c.getProductImageShape()), expectedShape);
}

// Each argument replaces its preset outright. An empty optional clears the preset and does not
// mean "keep the old one", while an empty object is a value in its own right and is written as {}.
void TestDesignConfig::copyWithReplacesOnlyPresets()
{
    const DesignConfig full = DesignConfig::fromJson(fullDesign());
    const QJsonObject basic{{u"general"_s, u"#ff010203"_s}};
    const DesignConfig copy = full.copyWith(basic, std::nullopt, QJsonObject());

    // The expectation starts from the full input and changes only the three preset keys, so any
    // other field lost or altered by the copy makes the comparison fail.
    QJsonObject expected = fullDesign();
    expected.insert(u"design_config_basic"_s, basic);
    expected.remove(u"design_config_classic"_s);
    expected.insert(u"design_config_modern"_s, QJsonObject());
    QCOMPARE(copy.toJson(), expected);
}

// Builds a main() with a QCoreApplication and no GUI, so these tests need no display. The
// generated moc file is included after it because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestDesignConfig)
#include "test_design_config.moc"
