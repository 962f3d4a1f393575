/*
 * Checks three design presets (basic, classic, modern) in their built-in, light and dark forms,
 * mostly by comparing the JSON they write. Table-driven tests pin colours and text styles, then
 * prove that each JSON key feeds the field meant for it. The remaining tests follow the path a
 * preset takes: an optional form is read from JSON or changed by a copyWith call, fromOptional
 * fills its gaps from a default object, and toJson writes the result. Tests share no mutable
 * state, so they can run in any order.
 */
#include "app/libs/ornelo_core/models/design_config_basic.h"
#include "app/libs/ornelo_core/models/design_config_classic.h"
#include "app/libs/ornelo_core/models/design_config_modern.h"
#include "app/models/json_parse_error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Stops the whole run on bad input, because a typo in a test's own JSON is a mistake in the test
// and must not pass for a preset failure. Text that parses but holds an array at the top is
// refused too.
QJsonObject parseObject(const QString &json)
{
    // fromJson reports a syntax error through this object. The isObject() check is still needed,
    // since valid JSON may be an array.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad test JSON: %s", qPrintable(json));
    return doc.object();
}

// The JSON of each preset in one of its forms, picked by name in the tables.
QJsonObject presetJson(const QString &preset, const QString &form)
{
    // Rows are presets and columns are forms, in the same order as the two name lists below. The
    // cells are functions, so a call builds just the one preset it asks for.
    const std::function<QJsonObject()> pick[3][3] = {
        {[] { return DesignConfigBasic().toJson(); }, [] { return DesignConfigBasicOptional::light().toJson(); },
         [] { return DesignConfigBasicOptional::dark().toJson(); }},
        {[] { return DesignConfigClassic().toJson(); }, [] { return DesignConfigClassicOptional::light().toJson(); },
         [] { return DesignConfigClassicOptional::dark().toJson(); }},
        {[] { return DesignConfigModern().toJson(); }, [] { return DesignConfigModernOptional::light().toJson(); },
         [] { return DesignConfigModernOptional::dark().toJson(); }},
    };
    // indexOf gives -1 for a name not in the list. The check after these two lines has to come
    // before the array access, or a misspelt name in a table would read outside pick.
    const int p = QStringList{u"basic"_s, u"classic"_s, u"modern"_s}.indexOf(preset);
    const int f = QStringList{u"built-in"_s, u"light"_s, u"dark"_s}.indexOf(form);
    if (p < 0 || f < 0)
        qFatal("unknown preset or form");
    return pick[p][f]();
}

// Builds the text toJson is expected to write for an opaque colour: "#", alpha "ff", then six
// lower-case digits. The argument must carry no alpha bits, because padding never shortens a
// longer number.
QString colourText(QRgb rgb)
{
    // number() drops leading zeros, so 0x027F00 gives "27f00". Padding makes it "027f00" and the
    // result "#ff027f00".
    return u"#ff"_s + QString::number(rgb, 16).rightJustified(6, u'0');
}

// Stands for "not set" in the double columns of the styles table. NaN is unequal even to itself,
// so it has to be detected with isnan, as orNone does, and not compared directly.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Turns a table cell into the optional a TextStyle holds: kNone becomes nullopt, while a real 0
// would stay a value.
std::optional<double> orNone(double v)
{
    return std::isnan(v) ? std::nullopt : std::optional<double>(v);
}

// A colour no table holds, to see where a value lands.
const QColor kMarker = QColor::fromRgba(0x80123456);

} // namespace

// Qt Test runs the private slots as tests. A slot with a _data partner runs once per row of that
// partner's table, and the others run once. A _data slot must keep the exact name of its test plus
// the suffix, or the rows are not found.
class TestDesignPresets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void colours_data();
    void colours();
    void styles_data();
    void styles();
    void basicFieldsFollowTheirKeys_data();
    void basicFieldsFollowTheirKeys();
    void classicFieldsFollowTheirKeys_data();
    void classicFieldsFollowTheirKeys();
    void modernFieldsFollowTheirKeys_data();
    void modernFieldsFollowTheirKeys();

    void emptyOptionalResolvesToBuiltIns();
    void languagesPerPreset();
    void fromOptionalFillsOnlyAbsentValues();
    void resolvedObjectRoundTripsThroughJson();
    void copyWithColorStyle();
    void copyWithFontStyleTitleReachesClassicOnly();
    void optionalFormReadsOnlyItsKeys();
    void malformedValueNamesItsKey_data();
    void malformedValueNamesItsKey();
    void textStyleFont();
};

// ---------------------------------------------------------------- the tables

void TestDesignPresets::colours_data()
{
    // Column names and types must match the QFETCH calls in colours(). QRgb is an unsigned int, so
    // the lambda's values fit the uint columns.
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("key");
    QTest::addColumn<uint>("builtIn");
    QTest::addColumn<uint>("light");
    QTest::addColumn<uint>("dark");

    // Names each row after its preset and key, such as "modern error", so a failure shows at once
    // which entry is wrong.
    const auto row = [](const char *preset, const char *key, QRgb builtIn, QRgb light, QRgb dark) {
        QTest::addRow("%s %s", preset, key) << QString::fromLatin1(preset) << QString::fromLatin1(key) << builtIn
                                            << light << dark;
    };
    // Built-in and light are separate sources even where they look alike: here plain_1 is FFFFFF
    // in one and FEFEFE in the other.
    row("basic", "plain_1", 0xFFFFFF, 0xFEFEFE, 0x000000);
    row("basic", "plain_2", 0x000000, 0x000000, 0xFFFFFF);
    row("basic", "basic_2", 0xD8D8D8, 0xD8D8D8, 0x646464);
    row("basic", "light", 0x202020, 0x202020, 0xD8D8D8);
    row("basic", "general", 0xFF1E1E, 0xFF1E1E, 0xFF4040);
    row("basic", "secondary", 0xFEC001, 0xFEC001, 0xD4A000);
    row("basic", "success", 0x42AF00, 0x42AF00, 0x43AF00);
    row("basic", "hint", 0xFFF1DC, 0xFFF1DC, 0x505050);
    row("basic", "process", 0xFEC001, 0xFEC001, 0xFEC001);

    // In the classic rows the built-in colours equal the dark palette, while in most basic and
    // modern rows they equal the light one.
    row("classic", "basic_1", 0xF8F8F8, 0x080808, 0xF8F8F8);
    row("classic", "basic_2", 0xD8D8D8, 0x303030, 0xD8D8D8);
    row("classic", "superdark", 0x303030, 0xD8D8D8, 0x303030);
    row("classic", "plain_1", 0x000000, 0xFFFFFF, 0x000000);
    row("classic", "general", 0xD1B155, 0x977C2C, 0xD1B155);
    row("classic", "hint", 0xFFF1DC, 0xFCFCFC, 0xFFF1DC);
    row("classic", "process", 0xFFDC60, 0xCD9800, 0xFFDC60);

    row("modern", "basic_1", 0xF0F0F0, 0xF0F0F0, 0x202020);
    row("modern", "plain_1", 0x000000, 0x000000, 0xFFFFFF);
    row("modern", "general", 0xFF6060, 0xFF6060, 0x490606);
    row("modern", "secondary", 0xFFDC60, 0xFFDC60, 0xCB552A);
    row("modern", "dark_1", 0x583030, 0x583030, 0xA34522);
    row("modern", "error", 0x7F0000, 0x7F0000, 0xFF4343);
    row("modern", "success", 0x027F00, 0x027F00, 0x037F00);
    // The one modern row here whose built-in colour differs from both palettes.
    row("modern", "process", 0x5F4E11, 0xD8B845, 0xAB900A);
    row("modern", "hint", 0xFFF1DC, 0xFFF1DC, 0x981F1F);
}

void TestDesignPresets::colours()
{
    QFETCH(QString, preset);
    QFETCH(QString, key);
    QFETCH(uint, builtIn);
    QFETCH(uint, light);
    QFETCH(uint, dark);
    // A missing key would give an empty string from toString(), which matches no expected text, so
    // absence fails as well as a wrong colour.
    QCOMPARE(presetJson(preset, u"built-in"_s).value(key).toString(), colourText(builtIn));
    QCOMPARE(presetJson(preset, u"light"_s).value(key).toString(), colourText(light));
    QCOMPARE(presetJson(preset, u"dark"_s).value(key).toString(), colourText(dark));
}

void TestDesignPresets::styles_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("letterSpacing");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("wght");
    QTest::addColumn<double>("wdth");

    // Sizes and letter spacings are in pixels, and height is a multiple of the size. kNone in the
    // last two columns means the style must have no such font variation.
    const auto row = [](const char *preset, const char *key, const char *family, double size, double letter,
                        double height, double wght, double wdth) {
        QTest::addRow("%s %s", preset, key) << QString::fromLatin1(preset) << QString::fromLatin1(key)
                                            << QString::fromLatin1(family) << size << letter << height << wght
                                            << wdth;
    };
    row("basic", "small", "Pragmatica", 12, 0.48, 1.25, 450, 90);
    // Heights written as fractions are line height over size, here 17 px on 14 px text, which
    // avoids a rounded decimal in the table.
    row("basic", "small_2", "Pragmatica", 14, 0.24, 17.0 / 14, 600, 80);
    row("basic", "g_small_2", "Pragmatica", 16, 0.32, 1.125, 600, 80);
    row("basic", "basic", "Pragmatica", 60, -0.6, 50.0 / 60, 700, 50);
    row("basic", "big", "Pragmatica", 100, -2.0, 0.8, 700, 50);
    row("classic", "small", "Pragmatica", 12, 0.48, 1.25, 550, 90);
    // With both variations unset, this row checks that the style leaves the axes out instead of
    // giving them a default.
    row("classic", "name", "Helsa Display", 50, -1.0, 1.0, kNone, kNone);
    row("classic", "basic", "Pragmatica", 50, -0.5, 1.0, 378, 65);
    row("classic", "big", "Helsa Display", 110, -2.2, 90.0 / 110, kNone, kNone);
    row("classic", "title", "Helsa Display", 70, -1.4, 60.0 / 70, 400, 60);
    row("modern", "small_2", "Pragmatica", 14, 0.56, 15.0 / 14, 650, 80);
    row("modern", "medium", "Pragmatica", 20, 0.8, 1.0, 650, 80);
    row("modern", "name", "Pragmatica", 42, kNone, 40.0 / 42, 800, 60);
    row("modern", "basic", "Pragmatica", 60, kNone, 50.0 / 60, 800, 60);
    row("modern", "big", "Pragmatica", 100, -1.0, 0.8, 760, 55);
}

void TestDesignPresets::styles()
{
    QFETCH(QString, preset);
    QFETCH(QString, key);
    QFETCH(QString, family);
    QFETCH(double, size);
    QFETCH(double, letterSpacing);
    QFETCH(double, height);
    QFETCH(double, wght);
    QFETCH(double, wdth);

    // Keeps the raw JSON value, since the end of the test compares the palettes with it. The
    // isObject() check matters because toObject() on anything else gives an empty object, and the
    // failure would then be reported far from its cause.
    const QJsonValue json = presetJson(preset, u"built-in"_s).value(key);
    QVERIFY(json.isObject());
    const TextStyle style = TextStyleConverter::fromJson(json.toObject());
    QCOMPARE(style.fontFamily, family);
    QCOMPARE(style.fontFamilyFallback, QStringList{u"Pragmatica"_s});
    QCOMPARE(style.fontSize, size);
    QCOMPARE(style.letterSpacing, orNone(letterSpacing));
    QCOMPARE(style.height, height);
    QCOMPARE(style.variation(u"wght"), orNone(wght));
    QCOMPARE(style.variation(u"wdth"), orNone(wdth));
    // Colours have keys of their own in a preset, so a style must not bring one along.
    QVERIFY(!style.color);
    // wght is applied before wdth.
    if (orNone(wght) && orNone(wdth))
        QCOMPARE(style.fontVariations.first().axis, u"wght"_s);

    // Both palettes carry the built-in styles.
    QCOMPARE(presetJson(preset, u"light"_s).value(key), json);
    QCOMPARE(presetJson(preset, u"dark"_s).value(key), json);
}

// A value put under a key must come out of the resolved field of that name.
// (Two keys with the same built-in colour, as basic "general" and "error",
// would hide a crossed wire from a test of values alone.)
template <class Optional, class Resolved>
static void checkFieldFollowsKey(const QString &key, QColor Resolved::*colour, TextStyle Resolved::*style)
{
    // Exactly one of the two member pointers is set, and it decides whether the key gets a colour
    // or a style. The JSON holds this single key, so everything else in the resolved object has to
    // come from the defaults.
    QJsonObject json;
    TextStyle marked;
    if (colour) {
        json.insert(key, ColorConverterNullable::toText(kMarker));
    } else {
        // These values are chosen to match no built-in style. The marker is written to JSON and
        // read back before the comparison, so the style converter must also keep it unchanged.
        marked = PresetStyleSpec{"Marker"_L1, 33, 1.1, 0.5, 123, 77}.toTextStyle();
        json.insert(key, TextStyleConverter::toJson(marked));
    }
    // Takes the full path from JSON to optional form to resolved object, so a wrong field name in
    // either step puts the marker in the wrong place.
    const Resolved resolved = Resolved::fromOptional(Optional::fromJson(json), Resolved());
    if (colour) {
        QCOMPARE(resolved.*colour, kMarker);
    } else {
        QCOMPARE(resolved.*style, marked);
    }
    // Nothing else moved.
    QJsonObject rest = resolved.toJson();
    // The key under test is removed from both sides, and what is left must equal the built-ins.
    // This catches a value that lands in its own field and in a second one as well.
    QJsonObject builtIn = Resolved().toJson();
    rest.remove(key);
    builtIn.remove(key);
    QCOMPARE(rest, builtIn);
}

void TestDesignPresets::basicFieldsFollowTheirKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("index");
    // Position links a key to its field: entry i here must belong to entry i of fields in the test
    // below. For example "general_v2" is index 9, and fields[9] is colorGeneral008D42. Add or move
    // entries in both lists together.
    const char *keys[] = {"plain_1",    "plain_2",      "basic_1", "basic_2", "basic_3", "dark_1", "superdark",
                          "light",      "general",      "general_v2", "secondary", "secondary_v2", "green",
                          "error",      "success",      "hint",    "process", "small",   "small_2", "g_small_2",
                          "medium",     "name",         "basic",   "big"};
    int i = 0;
    for (const char *key : keys) {
        QTest::newRow(key) << QString::fromLatin1(key) << i;
        ++i;
    }
}

void TestDesignPresets::basicFieldsFollowTheirKeys()
{
    using R = DesignConfigBasic;
    // Each pair sets one side and leaves the other null, which is how checkFieldFollowsKey tells
    // colours from styles. The 17 colours come first, then the 7 styles, 24 in all like the keys.
    const std::pair<QColor R::*, TextStyle R::*> fields[] = {
        {&R::colorPlainFFFFFF, nullptr},     {&R::colorPlain000000, nullptr},     {&R::colorBasicF8F8F8, nullptr},
        {&R::colorBasicD8D8D8, nullptr},     {&R::color101010, nullptr},          {&R::colorDark606060, nullptr},
        {&R::colorSuperDark383838, nullptr}, {&R::colorLight202020, nullptr},     {&R::colorGeneralFF1E1E, nullptr},
        {&R::colorGeneral008D42, nullptr},   {&R::colorSecondaryFEC001, nullptr}, {&R::colorSecondaryFE9901, nullptr},
        {&R::colorGreen43AF00, nullptr},     {&R::colorErrorFF1E1E, nullptr},     {&R::colorSuccess42AF00, nullptr},
        {&R::colorHint, nullptr},            {&R::colorProcess, nullptr},         {nullptr, &R::styleSmall12},
        {nullptr, &R::styleSmall14},         {nullptr, &R::styleGSmall2},         {nullptr, &R::styleMedium20},
        {nullptr, &R::styleName40},          {nullptr, &R::styleBasic60},         {nullptr, &R::styleBig100},
    };
    QFETCH(QString, key);
    QFETCH(int, index);
    checkFieldFollowsKey<DesignConfigBasicOptional, R>(key, fields[index].first, fields[index].second);
}

void TestDesignPresets::classicFieldsFollowTheirKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("index");
    // The order must match fields in the classic test: 14 colours, then 7 styles. "small" at index
    // 14 is the first style.
    const char *keys[] = {"basic_1", "basic_2", "basic_3", "dark_1", "dark_2", "superdark", "plain_1",
                          "general", "secondary", "tertiary", "hint", "error", "success", "process",
                          "small", "small_2", "medium", "name", "basic", "big", "title"};
    int i = 0;
    for (const char *key : keys) {
        QTest::newRow(key) << QString::fromLatin1(key) << i;
        ++i;
    }
}

void TestDesignPresets::classicFieldsFollowTheirKeys()
{
    using R = DesignConfigClassic;
    // The numbers in field names don't bind the values: styleBasic60 belongs to "basic", whose
    // classic size in the styles table is 50.
    const std::pair<QColor R::*, TextStyle R::*> fields[] = {
        {&R::colorBasicF8F8F8, nullptr},     {&R::colorBasicD8D8D8, nullptr},   {&R::colorBasic080808, nullptr},
        {&R::colorDark808080, nullptr},      {&R::colorDark686868, nullptr},    {&R::colorSuperDark303030, nullptr},
        {&R::colorPlain000000, nullptr},     {&R::colorGeneralD1B155, nullptr}, {&R::colorSecondary625225, nullptr},
        {&R::colorTertiaryF4B500, nullptr},  {&R::colorHintFFF1DC, nullptr},    {&R::colorErrorD15555, nullptr},
        {&R::colorSuccess51CF5E, nullptr},   {&R::colorProcess, nullptr},       {nullptr, &R::styleSmall12},
        {nullptr, &R::styleSmall14},         {nullptr, &R::styleMedium20},      {nullptr, &R::styleName50},
        {nullptr, &R::styleBasic60},         {nullptr, &R::styleBig110},        {nullptr, &R::styleTitle70},
    };
    QFETCH(QString, key);
    QFETCH(int, index);
    checkFieldFollowsKey<DesignConfigClassicOptional, R>(key, fields[index].first, fields[index].second);
}

void TestDesignPresets::modernFieldsFollowTheirKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("index");
    // Again paired by position with the fields below, 13 colours and then 6 styles. The order
    // differs from the other presets, with "dark_1" at index 7 after "tertiary", so lists can't be
    // copied between them.
    const char *keys[] = {"basic_1", "basic_2", "basic_3", "plain_1", "general", "secondary", "tertiary",
                          "dark_1",  "green",   "error",   "success", "process", "hint",      "small",
                          "small_2", "medium",  "name",    "basic",   "big"};
    int i = 0;
    for (const char *key : keys) {
        QTest::newRow(key) << QString::fromLatin1(key) << i;
        ++i;
    }
}

void TestDesignPresets::modernFieldsFollowTheirKeys()
{
    using R = DesignConfigModern;
    const std::pair<QColor R::*, TextStyle R::*> fields[] = {
        {&R::colorBasicF0F0F0, nullptr},   {&R::colorBasicD0D0D0, nullptr},     {&R::colorBasic202020, nullptr},
        {&R::colorPlain000000, nullptr},   {&R::colorGeneralFF6060, nullptr},   {&R::colorSecondaryFFDC60, nullptr},
        {&R::colorTertiaryFFEEB1, nullptr}, {&R::colorDark583030, nullptr},     {&R::colorGreen00740C, nullptr},
        {&R::colorError7F0000, nullptr},   {&R::colorSuccess027F00, nullptr},   {&R::colorProcess, nullptr},
        {&R::colorHint, nullptr},          {nullptr, &R::styleSmall12},         {nullptr, &R::styleSmall14},
        {nullptr, &R::styleMedium20},      {nullptr, &R::styleName42},          {nullptr, &R::styleBasic60},
        {nullptr, &R::styleBig100},
    };
    QFETCH(QString, key);
    QFETCH(int, index);
    checkFieldFollowsKey<DesignConfigModernOptional, R>(key, fields[index].first, fields[index].second);
}

// ------------------------------------------------------------- the behaviour

void TestDesignPresets::emptyOptionalResolvesToBuiltIns()
{
    // An optional form with nothing set must take every value from the second argument.
    const DesignConfigBasic basic = DesignConfigBasic::fromOptional(DesignConfigBasicOptional(), DesignConfigBasic());
    const QJsonObject json = basic.toJson();
    QCOMPARE(json.size(), 25); // 24 style and colour keys and "languages"
    // The empty map is still written, as {}, which is why it counts as the 25th key.
    QCOMPARE(json.value(u"languages"_s), QJsonValue(QJsonObject()));
    QCOMPARE(json, DesignConfigBasic().toJson());
    QCOMPARE(basic.colorGeneralFF1E1E, QColor(0xFF, 0x1E, 0x1E));
    QCOMPARE(basic.colorPlainFFFFFF.alpha(), 255);

    QCOMPARE(DesignConfigClassic::fromOptional(DesignConfigClassicOptional(), DesignConfigClassic()).toJson(),
             DesignConfigClassic().toJson());
    QCOMPARE(DesignConfigModern::fromOptional(DesignConfigModernOptional(), DesignConfigModern()).toJson(),
             DesignConfigModern().toJson());

    // The palettes leave the languages out; the empty optional form writes nothing.
    QVERIFY(!DesignConfigBasicOptional::light().toJson().contains(u"languages"_s));
    QCOMPARE(DesignConfigClassicOptional().toJson(), QJsonObject());
}

void TestDesignPresets::languagesPerPreset()
{
    // Without languages in the optional form: basic and classic resolve to an
    // empty map, modern to none.
    QVERIFY(DesignConfigClassic::fromOptional(DesignConfigClassicOptional(), DesignConfigClassic()).languages.isEmpty());
    QVERIFY(DesignConfigClassic().toJson().value(u"languages"_s).isObject());
    const DesignConfigModern modern = DesignConfigModern::fromOptional(DesignConfigModernOptional(), DesignConfigModern());
    // Modern keeps "no languages" apart from "an empty map", and so its JSON has no "languages"
    // key at all, unlike the other two.
    QVERIFY(!modern.languages);
    QVERIFY(!modern.toJson().contains(u"languages"_s));

    // Language styles, nulls included, are read and written back as they are.
    const QJsonObject json = parseObject(uR"({"languages":{"ru":{"title":{"size":64,"height":0.9,
        "font_family":"Helsa Display","letter_spacing":-2,"weight":400,"width":60},"small":null},"en":{}}})"_s);
    const DesignConfigClassicOptional classic = DesignConfigClassicOptional::fromJson(json);
    // Must come before the lines below, which dereference the optional. QVERIFY leaves the test
    // when it fails.
    QVERIFY(classic.languages);
    QCOMPARE(classic.languages->value(u"ru"_s).value(u"title"_s)->fontSize, 64.0);
    // value() on a missing key also gives an empty optional, so contains() is needed to tell a
    // stored null from a style that was never there.
    QVERIFY(classic.languages->value(u"ru"_s).contains(u"small"_s));
    QVERIFY(!classic.languages->value(u"ru"_s).value(u"small"_s));
    // Compares the whole object, so the null "small" and the empty "en" must survive, and no key
    // may be added for what was absent.
    QCOMPARE(classic.toJson(), json);
    QCOMPARE(DesignConfigModern::fromOptional(DesignConfigModernOptional::fromJson(json), DesignConfigModern())
                 .toJson()
                 .value(u"languages"_s),
             json.value(u"languages"_s));
}

void TestDesignPresets::fromOptionalFillsOnlyAbsentValues()
{
    // Defaults that differ from the built-ins show where each value came from.
    const DesignConfigBasic defaults = DesignConfigBasic::fromOptional(DesignConfigBasicOptional::dark(),
                                                                       DesignConfigBasic());
    // Only two values are set, so every other field of the result must come from defaults.
    DesignConfigBasicOptional optional;
    optional.colorGeneral = kMarker;
    optional.styleSmall = PresetStyleSpec{"Marker"_L1, 11, std::nullopt, 1.0, 300, std::nullopt}.toTextStyle();

    const DesignConfigBasic resolved = DesignConfigBasic::fromOptional(optional, defaults);
    QCOMPARE(resolved.colorGeneralFF1E1E, kMarker);
    QCOMPARE(resolved.styleSmall12, *optional.styleSmall);
    // The field is named after its built-in colour, not its current one. With the dark palette as
    // default, "plain_1" is 000000.
    QCOMPARE(resolved.colorPlainFFFFFF, QColor(Qt::black)); // the dark default, not the built-in
    QCOMPARE(resolved.colorHint, QColor(0x50, 0x50, 0x50));
    QCOMPARE(resolved.styleBig100, defaults.styleBig100);

    // A resolved object given as the optional form is taken as it is.
    QCOMPARE(DesignConfigBasic::fromOptional(resolved, DesignConfigBasic()).toJson(), resolved.toJson());
}

void TestDesignPresets::resolvedObjectRoundTripsThroughJson()
{
    // The design service passes every preset through JSON on each rebuild:
    // nothing may drift, letter spacings included (0.24 px at 14 is 1.714...%).
    const auto check = [](const auto &resolved) {
        using Resolved = std::decay_t<decltype(resolved)>;
        using Optional = decltype(resolved.toOptional());
        const Resolved again = Resolved::fromOptional(Optional::fromJson(resolved.toJson()), Resolved());
        QCOMPARE(again.toJson(), resolved.toJson());
        // The second pass starts from the result of the first, so a small rounding error that
        // grows with each conversion shows up here.
        const Resolved twice = Resolved::fromOptional(Optional::fromJson(again.toJson()), Resolved());
        QCOMPARE(twice.toOptional().toJson(), resolved.toOptional().toJson());
    };
    // QCOMPARE returns from the lambda only, so a failure in one preset doesn't keep the later
    // ones from being checked.
    check(DesignConfigBasic());
    check(DesignConfigBasic::fromOptional(DesignConfigBasicOptional::dark(), DesignConfigBasic()));
    check(DesignConfigClassic::fromOptional(DesignConfigClassicOptional::light(), DesignConfigClassic()));
    check(DesignConfigModern::fromOptional(DesignConfigModernOptional::dark(), DesignConfigModern()));

    // And typed: the style itself, not only its JSON text.
    const DesignConfigBasic basic;
    const DesignConfigBasic again =
        DesignConfigBasic::fromOptional(DesignConfigBasicOptional::fromJson(basic.toJson()), DesignConfigBasic());
    QCOMPARE(again.styleSmall14, basic.styleSmall14);
    QCOMPARE(again.styleSmall14.letterSpacing, 0.24);
}

void TestDesignPresets::copyWithColorStyle()
{
    const DesignConfigBasic basic;
    ColorStyles general;
    general.general = kMarker;
    // copyWithColorStyle gives an optional form, which has to be resolved before its fields can be
    // compared with the built-ins.
    const DesignConfigBasic changed = DesignConfigBasic::fromOptional(basic.copyWithColorStyle(general), basic);
    QCOMPARE(changed.colorGeneralFF1E1E, kMarker);
    // Everything but "general" must be as before. That includes "general_v2" and "error", which a
    // loose mapping of the role could change too.
    QJsonObject rest = changed.toJson();
    rest.remove(u"general"_s);
    QJsonObject expected = basic.toJson();
    expected.remove(u"general"_s);
    QCOMPARE(rest, expected);

    // A role no preset has, and no styles at all, change nothing.
    ColorStyles orderError;
    // The copy is an optional form, yet its JSON equals that of the resolved object, so copying
    // from a resolved preset carries all its values over.
    orderError.orderError = kMarker;
    QCOMPARE(basic.copyWithColorStyle(orderError).toJson(), basic.toJson());
    QCOMPARE(DesignConfigClassic().copyWithColorStyle(orderError).toJson(), DesignConfigClassic().toJson());
    QCOMPARE(DesignConfigModern().copyWithColorStyle(orderError).toJson(), DesignConfigModern().toJson());
    QCOMPARE(basic.copyWithColorStyle(std::nullopt).toJson(), basic.toJson());

    // On an optional form only the given roles appear.
    QCOMPARE(DesignConfigModernOptional().copyWithColorStyle(general).toJson(),
             (QJsonObject{{u"general"_s, u"#80123456"_s}}));
    // "dark_2" reaches classic only.
    ColorStyles dark2;
    dark2.dark2 = kMarker;
    QCOMPARE(DesignConfigClassicOptional().copyWithColorStyle(dark2).colorDark2, kMarker);
    QCOMPARE(DesignConfigBasicOptional().copyWithColorStyle(dark2).toJson(), QJsonObject());
}

void TestDesignPresets::copyWithFontStyleTitleReachesClassicOnly()
{
    FontStyles title;
    title.title = PresetStyleSpec{"Brand"_L1, 72, std::nullopt, 1.0, 500, std::nullopt}.toTextStyle();

    const DesignConfigClassic classic =
        DesignConfigClassic::fromOptional(DesignConfigClassic().copyWithFontStyle(title), DesignConfigClassic());
    QCOMPARE(classic.styleTitle70, *title.title);
    // "name" shares the Helsa Display family with "title" in classic, so it is the neighbour to
    // watch when only the title changes.
    QCOMPARE(classic.styleName50, DesignConfigClassic().styleName50);

    // Basic and modern have no title style, so the role is dropped without an error.
    QCOMPARE(DesignConfigBasic().copyWithFontStyle(title).toJson(), DesignConfigBasic().toJson());
    QCOMPARE(DesignConfigModern().copyWithFontStyle(title).toJson(), DesignConfigModern().toJson());

    // A "small" style reaches all three.
    FontStyles small;
    small.small = *title.title;
    // The copy's styleSmall is optional, hence the dereference. Having been given a style for this
    // role, it must hold one.
    QCOMPARE(*DesignConfigModern().copyWithFontStyle(small).styleSmall, *title.title);
}

void TestDesignPresets::optionalFormReadsOnlyItsKeys()
{
    // One input serves all three presets, mixing a shared key, keys that only some of them know,
    // an unknown one and a null.
    const QJsonObject json = parseObject(
        uR"({"general":"#123456","title":{"size":70,"font_family":"X"},"g_small_2":{"size":9,"font_family":"Y"},
            "dark_2":"#010203","unknown":5,"plain_2":null})"_s);
    const QJsonObject basic = DesignConfigBasicOptional::fromJson(json).toJson();
    // QJsonObject returns its keys sorted, so the expected lists are in that order, with
    // "g_small_2" before "general" because "_" sorts before "e". "plain_2" is a basic key, but its
    // null reads as absent and is not written back.
    QCOMPARE(QStringList(basic.keys()), (QStringList{u"g_small_2"_s, u"general"_s}));
    const QJsonObject classic = DesignConfigClassicOptional::fromJson(json).toJson();
    QCOMPARE(QStringList(classic.keys()), (QStringList{u"dark_2"_s, u"general"_s, u"title"_s}));
    const QJsonObject modern = DesignConfigModernOptional::fromJson(json).toJson();
    QCOMPARE(QStringList(modern.keys()), (QStringList{u"general"_s}));
    // A six-digit colour is read as opaque and written with its alpha, so the text grows from
    // "#123456" to "#ff123456".
    QCOMPARE(modern.value(u"general"_s).toString(), u"#ff123456"_s);
}

void TestDesignPresets::malformedValueNamesItsKey_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("path");
    // Each key used in these rows is one that modern reads. Since unknown keys are skipped, a bad
    // value under, say, "title" would raise no error there.
    QTest::newRow("colour not hex") << u"{\"general\":\"gold\"}"_s << u"general"_s;
    QTest::newRow("colour as number") << u"{\"hint\":16777215}"_s << u"hint"_s;
    QTest::newRow("style as text") << u"{\"small\":\"12px\"}"_s << u"small"_s;
    // A style needs its family, and the expected path names the missing key inside the style, not
    // just the style.
    QTest::newRow("style without family") << u"{\"big\":{\"size\":100}}"_s << u"big.font_family"_s;
    QTest::newRow("languages as list") << u"{\"languages\":[]}"_s << u"languages"_s;
    // A style inside a language may be null, but the language entry itself has to be an object.
    // The path grows by one part for each level.
    QTest::newRow("language not an object") << u"{\"languages\":{\"ru\":5}}"_s << u"languages.ru"_s;
    QTest::newRow("language style without family")
        << u"{\"languages\":{\"ru\":{\"name\":{\"size\":1}}}}"_s << u"languages.ru.name.font_family"_s;
}

void TestDesignPresets::malformedValueNamesItsKey()
{
    QFETCH(QString, json);
    QFETCH(QString, path);
    try {
        // The result is dropped because only the exception matters. parseObject accepts every row,
        // as the text is valid JSON, so the error comes from the preset's own reader.
        DesignConfigModernOptional::fromJson(parseObject(json));
        QFAIL("a malformed preset was read");
    } catch (const JsonParseError &e) {
        QCOMPARE(e.path(), path);
    }
}

void TestDesignPresets::textStyleFont()
{
    // The leading :: is required: inside this class the plain name means the test slot, which
    // hides the free function.
    const QFont font = ::textStyleFont(DesignConfigClassic().styleBasic60);
    QCOMPARE(font.families(), (QStringList{u"Pragmatica"_s}));
    // The size comes from the style's value of 50, not from the number in the field's name.
    QCOMPARE(font.pixelSize(), 50);
    // The "wght" variation becomes the font weight as it is, without rounding to a named weight,
    // and "wdth" becomes the stretch.
    QCOMPARE(font.weight(), QFont::Weight(378));
    QCOMPARE(font.stretch(), 65);
    QCOMPARE(font.letterSpacingType(), QFont::AbsoluteSpacing);
    QCOMPARE(font.letterSpacing(), -0.5);

    const QFont helsa = ::textStyleFont(DesignConfigClassic().styleName50);
    QCOMPARE(helsa.families(), (QStringList{u"Helsa Display"_s, u"Pragmatica"_s}));
    QCOMPARE(helsa.weight(), QFont().weight()); // no variation: the default weight

    // A style with no size must still give a usable font, so 14 pixels is the fallback.
    TextStyle noSize;
    noSize.fontFamily = u"X"_s;
    QCOMPARE(::textStyleFont(noSize).pixelSize(), 14);
}

// The Q_OBJECT class is declared in a .cpp, so its generated moc code has to be included at the
// end here. Without it the test would not link.
QTEST_MAIN(TestDesignPresets)
#include "test_design_presets.moc"
