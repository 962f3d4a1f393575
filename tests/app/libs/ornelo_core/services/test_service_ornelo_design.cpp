/*
 * Tests how ServiceOrneloDesign turns a stored build configuration into the active design, and how
 * the free functions such as configSwitch(), isBasic() and dividerSize() read it. DesignEnv
 * registers the services and installs the hook; apply() then stores a configuration, the hook
 * rebuilds the design, and the test compares colours, styles and log lines. A value can come from
 * several layers: debug overrides, per-language styles, a preset's own values, shared styles, the
 * palette and the built-in defaults. The tests pin which layer wins, and that a failed rebuild
 * leaves the previous design in place.
 */
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_display_scale.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"

#include <QJsonDocument>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace {

// A typing mistake in a test literal stops the whole program here, so it cannot pass for a
// configuration the service rejected. The root must be an object; a list ends the run too.
QJsonObject parseObject(const QString &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad test JSON: %s", qPrintable(json));
    return doc.object();
}

// Registers a factory that builds T on demand. Calling it again for the same T replaces the
// registration, and with it the state of the earlier object; several tests use this to get a fresh
// service.
template <typename T>
void lazy()
{
    ServiceLocator::instance().registerLazySingleton<T>([] { return std::make_shared<T>(); });
}

// The services the design is built from, registered as start-up does, with
// the rebuild hooked to every stored build configuration.
struct DesignEnv {
    // Declared first, so the environment exists before the constructor body registers anything and
    // the log covers the set-up.
    TestEnv env;

    DesignEnv()
    {
        lazy<ToolsStorage>();
        lazy<ToolsEventBus>();
        lazy<ServiceOrneloBuildConfig>();
        lazy<ServiceOrneloBaseUrl>();
        lazy<ServiceOrneloDesign>();
        // The storage is initialised before the hook goes in, because a rebuild may read the
        // standard-design switch from it.
        QCoro::waitFor(di<ToolsStorage>().init());
        // The hook is a static of ServiceOrneloBuildConfig and stays after this object is gone,
        // which is why cleanup() clears it.
        ServiceOrneloDesign::installBuildConfigHook();
    }

    // Stores a build configuration whose general design configuration is
    // `design`, which rebuilds the design.
    void apply(const QString &design)
    {
        // Wraps the design as {"general_config":{"config":design}}. The configuration is parsed
        // here, before anything is stored, so a design that fromJson() refuses throws without
        // reaching the hook.
        di<ServiceOrneloBuildConfig>().setBuildConfig(BuildConfig::fromJson(
            QJsonObject{{u"general_config"_s, QJsonObject{{u"config"_s, parseObject(design)}}}}));
    }

    QStringList linesWith(const QString &text) const
    {
        QStringList out;
        for (const QString &line : env.logLines())
            if (line.contains(text))
                out << line;
        return out;
    }
    // The spaces around [E] keep the search to the level mark and away from the same letters
    // inside a message.
    QStringList errorLines() const { return linesWith(u" [E] "_s); }
};

// Gives lower-case text with the alpha first: the opaque colour FF1E1E becomes "#ffff1e1e".
QString text(const QColor &c)
{
    return ColorConverterNullable::toText(c);
}

// The colour a screen would take for "general" in each preset.
QString generalColour()
{
    // Each preset keeps the "general" colour in a field of its own, named after its built-in
    // value. configSwitch() picks one of the three arguments by the active preset; they may be
    // functions as here, plain values as in kindName(), or pointers to members.
    return configSwitch([](const DesignConfigBasic &c) { return text(c.colorGeneralFF1E1E); },
                        [](const DesignConfigClassic &c) { return text(c.colorGeneralD1B155); },
                        [](const DesignConfigModern &c) { return text(c.colorGeneralFF6060); });
}

// Tells which preset is drawn, not which name was configured: an unknown preset name gives "basic"
// here although isBasic() is false.
QString kindName()
{
    return configSwitch(u"basic"_s, u"classic"_s, u"modern"_s);
}

} // namespace

class TestServiceOrneloDesign : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void startsWithTheBasicBuiltIns();
    void designFunctionsWithoutServiceUseTheDefault();
    void designFunctionsFollowTheRegistry();
    void presetAndTheme_data();
    void presetAndTheme();
    void mergeMaps_data();
    void mergeMaps();
    void ownPresetValueBeatsPalette();
    void perLanguageOverride_data();
    void perLanguageOverride();
    void stylesReachTheActivePresetOnly();
    void debugOverridesRebuildAndPostOneEventEach();
    void standardConfigSwitchIgnoresTheBuildConfiguration();
    void shippedConfiguration();
    void textSwitchScalesTheFontSize();
    void onlyBasicAndOnlyModern();
    void malformedConfigurationKeepsThePreviousDesign_data();
    void malformedConfigurationKeepsThePreviousDesign();
    void rebuildWithoutBuildConfigurationKeepsTheDesign();
    void resultLogHidesSecrets();
};

// Without this, a configuration stored by a later test would still call into the design service
// before its own environment is complete.
void TestServiceOrneloDesign::cleanup()
{
    ServiceOrneloBuildConfig::setOnConfigApplied({});
}

// Covers the time between start-up and the first stored configuration. The design must already be
// usable then and equal defaultDesignConfig(), which holds the basic preset and three empty preset
// objects.
void TestServiceOrneloDesign::startsWithTheBasicBuiltIns()
{
    DesignEnv e;
    // Before any build configuration: the built-in values, not a palette
    // (the light palette's "plain_1" would be FEFEFE).
    QVERIFY(isBasic());
    QVERIFY(!isModern());
    QCOMPARE(kindName(), u"basic"_s);
    QCOMPARE(configSwitch(&DesignConfigBasic::colorPlainFFFFFF, &DesignConfigClassic::colorPlain000000,
                          &DesignConfigModern::colorPlain000000),
             QColor(Qt::white));
    QCOMPARE(getColorTheme(), ColorTheme::light);
    QVERIFY(isLight());
    QCOMPARE(dividerSize(), 1.0);
    QCOMPARE(di<ServiceOrneloDesign>().designConfig(), ServiceOrneloDesign::defaultDesignConfig());
    QCOMPARE(ServiceOrneloDesign::defaultDesignConfig().toJson(),
             parseObject(uR"({"preset":"basic","design_config_basic":{},"design_config_classic":{},
                             "design_config_modern":{}})"_s));
}

// The free functions must not demand a registered service: with an empty registry they answer from
// the default design.
void TestServiceOrneloDesign::designFunctionsWithoutServiceUseTheDefault()
{
    TestEnv env; // nothing registered: a widget tested on its own
    QCOMPARE(kindName(), u"basic"_s);
    QCOMPARE(generalColour(), u"#ffff1e1e"_s);
    QCOMPARE(dividerSize(), 1.0);
    QVERIFY(isLight());
}

// The functions ask the registry at each call and keep no pointer to the service. After modern is
// applied, a fresh registration brings back basic, since the new object has seen no configuration
// yet.
void TestServiceOrneloDesign::designFunctionsFollowTheRegistry()
{
    DesignEnv e;
    e.apply(uR"({"preset":"modern"})"_s);
    QCOMPARE(kindName(), u"modern"_s);

    // A new registration replaces the service the functions read.
    lazy<ServiceOrneloDesign>();
    QCOMPARE(kindName(), u"basic"_s);
    // The hook was installed before the second registration, yet this rebuild reaches the new
    // object, so the hook too looks the service up when it runs.
    e.apply(uR"({"preset":"classic"})"_s);
    QCOMPARE(kindName(), u"classic"_s);

    ServiceLocator::instance().unregister<ServiceOrneloDesign>();
    QCOMPARE(kindName(), u"basic"_s);
    QCOMPARE(generalColour(), u"#ffff1e1e"_s);
}

// Without a color_theme the preset decides: classic is dark, basic and modern are light. The
// divider follows the preset as well, with 1.0, 1.5 and 2.0 for basic, classic and modern.
void TestServiceOrneloDesign::presetAndTheme_data()
{
    QTest::addColumn<QString>("design");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("basic");
    QTest::addColumn<bool>("modern");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<double>("divider");
    QTest::addColumn<QString>("general");

    QTest::newRow("empty") << u"{}"_s << u"basic"_s << true << false << false << 1.0 << u"#ffff1e1e"_s;
    QTest::newRow("basic dark") << uR"({"preset":"basic","color_theme":"dark"})"_s << u"basic"_s << true << false
                                << true << 1.0 << u"#ffff4040"_s;
    QTest::newRow("classic") << uR"({"preset":"classic"})"_s << u"classic"_s << false << false << true << 1.5
                             << u"#ffd1b155"_s;
    QTest::newRow("classic light") << uR"({"preset":"classic","color_theme":"light"})"_s << u"classic"_s << false
                                   << false << false << 1.5 << u"#ff977c2c"_s;
    QTest::newRow("modern") << uR"({"preset":"modern"})"_s << u"modern"_s << false << true << false << 2.0
                            << u"#ffff6060"_s;
    QTest::newRow("modern dark") << uR"({"preset":"modern","color_theme":"dark"})"_s << u"modern"_s << false
                                 << true << true << 2.0 << u"#ff490606"_s;
    // Names are case-sensitive, so "Modern" matches no preset. It draws with basic's colours and
    // divider, but both isBasic() and isModern() are false.
    QTest::newRow("unknown preset") << uR"({"preset":"Modern"})"_s << u"basic"_s << false << false << false << 1.0
                                    << u"#ffff1e1e"_s;
    // An unknown theme counts as none, so classic falls back to its own dark palette and not to
    // the light one.
    QTest::newRow("unknown theme") << uR"({"preset":"classic","color_theme":"sepia"})"_s << u"classic"_s << false
                                   << false << true << 1.5 << u"#ffd1b155"_s;
}

// The empty error list matters for the unknown names: they are a quiet fallback and not a failed
// rebuild.
void TestServiceOrneloDesign::presetAndTheme()
{
    QFETCH(QString, design);
    QFETCH(QString, kind);
    QFETCH(bool, basic);
    QFETCH(bool, modern);
    QFETCH(bool, dark);
    QFETCH(double, divider);
    QFETCH(QString, general);

    DesignEnv e;
    e.apply(design);
    QCOMPARE(kindName(), kind);
    QCOMPARE(isBasic(), basic);
    QCOMPARE(isModern(), modern);
    QCOMPARE(isDark(), dark);
    QCOMPARE(isLight(), !dark);
    QCOMPARE(dividerSize(), divider);
    QCOMPARE(generalColour(), general);
    QVERIFY(e.errorLines().isEmpty());
}

// Maps are listed from strongest to weakest, and a key is taken from the first map that has it.
// Thus {"a":1} before {"a":2,"b":3} gives a=1 from the first and b=3 from the second.
void TestServiceOrneloDesign::mergeMaps_data()
{
    QTest::addColumn<QStringList>("maps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList() << u"{}"_s;
    QTest::newRow("first wins") << QStringList{u"{\"a\":1}"_s, u"{\"a\":2,\"b\":3}"_s} << u"{\"a\":1,\"b\":3}"_s;
    // Presence decides, not content: a null in a stronger map hides the 2 below it. The "ru null
    // style" row further down relies on the same rule.
    QTest::newRow("null is a value") << QStringList{u"{\"a\":null}"_s, u"{\"a\":2}"_s} << u"{\"a\":null}"_s;
    // The first "p" is taken whole, so y from the weaker map is lost. Layers that should combine
    // inside a nested object have to be merged at that level.
    QTest::newRow("nested maps are not merged")
        << QStringList{u"{\"p\":{\"x\":1}}"_s, u"{\"p\":{\"y\":2}}"_s} << u"{\"p\":{\"x\":1}}"_s;
    QTest::newRow("empty layers between") << QStringList{u"{}"_s, u"{\"a\":1}"_s, u"{}"_s, u"{\"c\":[1]}"_s}
                                          << u"{\"a\":1,\"c\":[1]}"_s;
}

void TestServiceOrneloDesign::mergeMaps()
{
    QFETCH(QStringList, maps);
    QFETCH(QString, expected);
    QList<QJsonObject> objects;
    for (const QString &m : maps)
        objects << parseObject(m);
    QCOMPARE(ServiceOrneloDesign::_mergeMaps(objects), parseObject(expected));
}

// Three layers in one design: general comes from the preset's own object, plain from the palette,
// and the text style, which neither names, from the DesignConfigBasic defaults.
void TestServiceOrneloDesign::ownPresetValueBeatsPalette()
{
    DesignEnv e;
    e.apply(uR"({"design_config_basic":{"general":"#123456"}})"_s);
    const DesignActive &active = di<ServiceOrneloDesign>().active();
    QCOMPARE(active.basic.colorGeneralFF1E1E, QColor(0x12, 0x34, 0x56));
    QCOMPARE(active.basic.colorPlainFFFFFF, QColor(0xFE, 0xFE, 0xFE)); // the light palette
    QCOMPARE(active.basic.styleMedium20, DesignConfigBasic().styleMedium20);

    // The same object in the dark theme keeps its colour over the dark palette.
    e.apply(uR"({"color_theme":"dark","design_config_basic":{"general":"#123456"}})"_s);
    // The design is fetched again after the rebuild, not read through the earlier reference. The
    // own colour survives the theme change while plain moves from FEFEFE to black with the
    // palette.
    QCOMPARE(di<ServiceOrneloDesign>().active().basic.colorGeneralFF1E1E, QColor(0x12, 0x34, 0x56));
    QCOMPARE(di<ServiceOrneloDesign>().active().basic.colorPlainFFFFFF, QColor(Qt::black));
}

// The rows expect the language code ru. A style under "en" is therefore ignored and the title
// keeps its built-in size of 70.
void TestServiceOrneloDesign::perLanguageOverride_data()
{
    QTest::addColumn<QString>("languages");
    QTest::addColumn<double>("titleSize");
    QTest::addColumn<QString>("replaceLine"); // "" = no replacement logged

    const QString title = uR"({"size":64,"height":0.9,"font_family":"Helsa Display","letter_spacing":-2})"_s;
    // QJsonObject sorts its keys, so the logged style begins with font_family although the literal
    // begins with size. The old value is logged as null because classic has no title of its own in
    // this configuration.
    QTest::newRow("ru") << uR"({"ru":{"title":%1}})"_s.arg(title) << 64.0
                        << u"Замена key[title]     [null] -> [{\"font_family\":\"Helsa Display\",\"height\":0.9,"
                           "\"letter_spacing\":-2,\"size\":64}]"_s;
    QTest::newRow("en only") << uR"({"en":{"title":%1}})"_s.arg(title) << 70.0 << QString();
    // A null still replaces the entry, so the replacement is logged, but it holds no style and the
    // size ends at the built-in 70.
    QTest::newRow("ru null style") << uR"({"ru":{"title":null}})"_s << 70.0
                                   << u"Замена key[title]     [null] -> [null]"_s;
}

// Checks the result and the log together: the title changes, the neighbouring styleName50 does
// not, and the replacement is logged exactly when a ru entry exists.
void TestServiceOrneloDesign::perLanguageOverride()
{
    QFETCH(QString, languages);
    QFETCH(double, titleSize);
    QFETCH(QString, replaceLine);

    DesignEnv e;
    e.apply(uR"({"preset":"classic","design_config_classic":{"languages":%1}})"_s.arg(languages));
    const DesignActive &active = di<ServiceOrneloDesign>().active();
    QCOMPARE(active.classic.styleTitle70.fontSize, titleSize);
    QCOMPARE(active.classic.styleName50, DesignConfigClassic().styleName50);

    QCOMPARE(e.linesWith(u"] languageCode[ru]"_s).size(), 1);
    // One "overrides[...]" line per preset, in the order basic, classic, modern.
    const QStringList overrides = e.linesWith(u"[ServiceOrneloDesign.createDesignConfig] overrides["_s);
    QCOMPARE(overrides.size(), 3);
    QVERIFY(overrides[0].endsWith(u"overrides[{}]"_s));
    // Only classic carries languages here, so its line is the one that may be non-empty. For "ru
    // null style" the overrides hold {"title":null}, which is not {}.
    QCOMPARE(overrides[1].endsWith(u"overrides[{}]"_s), replaceLine.isEmpty());
    const QStringList replaced = e.linesWith(u"Замена key["_s);
    if (replaceLine.isEmpty()) {
        QVERIFY(replaced.isEmpty());
    } else {
        QCOMPARE(replaced.size(), 1);
        QVERIFY2(replaced[0].endsWith(u"[ServiceOrneloDesign.createDesignConfig] "_s + replaceLine),
                 qPrintable(replaced[0]));
    }
}

// The shared color_styles and font_styles go to the preset in use and to no other. The inactive
// presets must keep the colours of their palettes, so the same "general" gives 0A0B0C in basic but
// leaves D1B155 in classic.
void TestServiceOrneloDesign::stylesReachTheActivePresetOnly()
{
    DesignEnv e;
    e.apply(uR"({"color_styles":{"general":"#0a0b0c","order_error":"#ffffff"},
                 "font_styles":{"title":{"size":80,"font_family":"Brand"}}})"_s);
    QCOMPARE(generalColour(), u"#ff0a0b0c"_s);
    const DesignActive *active = &di<ServiceOrneloDesign>().active();
    QCOMPARE(active->classic.colorGeneralD1B155, QColor(0xD1, 0xB1, 0x55)); // classic dark palette
    QCOMPARE(active->modern.colorGeneralFF6060, QColor(0xFF, 0x60, 0x60));
    QCOMPARE(active->classic.styleTitle70.fontSize, 70.0); // title reaches classic only when classic is active

    // Switched on the debug screen, the styles move with the preset.
    di<ServiceOrneloDesign>().setDesignConfigType(u"classic"_s);
    // The setter rebuilt the design, so the pointer is taken anew before the next checks.
    active = &di<ServiceOrneloDesign>().active();
    QCOMPARE(generalColour(), u"#ff0a0b0c"_s);
    QCOMPARE(active->basic.colorGeneralFF1E1E, QColor(0xFF, 0x1E, 0x1E));
    QCOMPARE(active->classic.styleTitle70.fontFamily, u"Brand"_s);
    QCOMPARE(active->classic.styleTitle70.fontSize, 80.0);

    // A preset name outside the three gets no styles, yet draws as basic.
    di<ServiceOrneloDesign>().setDesignConfigType(u"retro"_s);
    QCOMPARE(generalColour(), u"#ffff1e1e"_s);
}

// An override is a layer above the stored configuration: std::nullopt removes it and the stored
// value shows again. Each setter call must post exactly one EventDesignUpdate, so the counter runs
// 1, 2, 3, 4 through the four calls.
void TestServiceOrneloDesign::debugOverridesRebuildAndPostOneEventEach()
{
    DesignEnv e;
    int events = 0;
    auto subscription = di<ToolsEventBus>().subscribe<EventDesignUpdate>([&events](const EventDesignUpdate &) {
        ++events;
    });
    e.apply(uR"({"preset":"classic"})"_s);
    QCOMPARE(events, 0); // a stored build configuration rebuilds without posting

    ServiceOrneloDesign &design = di<ServiceOrneloDesign>();
    design.setDesignConfigType(u"modern"_s);
    QCOMPARE(events, 1);
    QCOMPARE(kindName(), u"modern"_s);
    QCOMPARE(design.designConfig().preset, u"modern"_s);

    // Nothing is stored again here, so classic can come back only because the rebuild starts from
    // the configuration kept by the build configuration service.
    design.setDesignConfigType(std::nullopt);
    QCOMPARE(events, 2);
    QCOMPARE(kindName(), u"classic"_s);

    design.setDesignConfigColor(ColorTheme::light);
    QCOMPARE(events, 3);
    QVERIFY(isLight());
    QCOMPARE(generalColour(), u"#ff977c2c"_s);

    // The overrides outlive a new build configuration.
    e.apply(uR"({"preset":"classic","color_theme":"dark"})"_s);
    QVERIFY(isLight());

    // The "dark" applied while the light override was active had been stored but hidden; removing
    // the override brings it out.
    design.setDesignConfigColor(std::nullopt);
    QCOMPARE(events, 4);
    QVERIFY(isDark());
}

// With the switch on, a rebuild ignores the stored configuration altogether: not just the preset,
// but also caps and the own colour of basic. The debug overrides are laid over the standard design
// in the same way as over a configured one.
void TestServiceOrneloDesign::standardConfigSwitchIgnoresTheBuildConfiguration()
{
    DesignEnv e;
    di<ToolsStorage>().putBool(ServiceOrneloDesign::kKeyUseDefaultConfig, true);
    QVERIFY(ServiceOrneloDesign::isUseDefaultConfig());
    e.apply(uR"({"preset":"classic","caps":false,"design_config_basic":{"general":"#123456"}})"_s);
    QCOMPARE(kindName(), u"basic"_s);
    QCOMPARE(generalColour(), u"#ffff1e1e"_s);
    QVERIFY(di<ServiceOrneloDesign>().active().isDefaultUpperCase);

    // The debug overrides still count.
    di<ServiceOrneloDesign>().setDesignConfigType(u"modern"_s);
    di<ServiceOrneloDesign>().setDesignConfigColor(ColorTheme::dark);
    QCOMPARE(kindName(), u"modern"_s);
    QCOMPARE(generalColour(), u"#ff490606"_s);

    // Switched off, the build configuration speaks again (after the debug layer).
    di<ToolsStorage>().putBool(ServiceOrneloDesign::kKeyUseDefaultConfig, false);
    di<ServiceOrneloDesign>().setDesignConfigType(std::nullopt);
    QCOMPARE(kindName(), u"classic"_s);
    QVERIFY(!di<ServiceOrneloDesign>().active().isDefaultUpperCase);
}

// Loads the configuration resource of the program through the real path, from initFromFile() over
// the hook to the design. The expected values mirror that file, so an intended change there has to
// be repeated here.
void TestServiceOrneloDesign::shippedConfiguration()
{
    DesignEnv e;
    QVERIFY(QCoro::waitFor(di<ServiceOrneloBuildConfig>().initFromFile()));
    // Classic in its dark palette, the brand's gold over "general", the
    // Russian title style over the preset's.
    QCOMPARE(kindName(), u"classic"_s);
    QVERIFY(isDark());
    QCOMPARE(dividerSize(), 1.5);
    const DesignActive &active = di<ServiceOrneloDesign>().active();
    QCOMPARE(active.classic.colorGeneralD1B155, QColor(0xC9, 0xA4, 0x5C));
    QCOMPARE(active.classic.colorBasic080808, QColor(0x08, 0x08, 0x08));
    QCOMPARE(active.classic.styleTitle70.fontSize, 64.0);
    QCOMPARE(active.classic.styleTitle70.letterSpacing, -1.28);
    // A style that the file leaves alone must still equal the built-in one, which shows that the
    // title override did not spill over.
    QCOMPARE(active.classic.styleBig110, DesignConfigClassic().styleBig110);
    QCOMPARE(di<ServiceOrneloDesign>().designConfig().buttonBorderRadius, 12.0);
    QVERIFY(e.errorLines().isEmpty());
    // One result line from each of the two methods proves that a single stored configuration leads
    // to a single rebuild.
    QCOMPARE(e.linesWith(u"[ServiceOrneloDesign.onBuildConfigUpdate] результат {"_s).size(), 1);
    QCOMPARE(e.linesWith(u"[ServiceOrneloDesign.createDesignConfig] результат {"_s).size(), 1);
}

// textSwitch() returns the style of the active preset with its font size multiplied by the current
// font factor. With the larger screen size the 20 of styleMedium20 becomes 20 times the factor.
void TestServiceOrneloDesign::textSwitchScalesTheFontSize()
{
    DesignEnv e;
    lazy<ServiceDisplayScale>();
    di<ServiceDisplayScale>().init(QSizeF(2048, 1536), 1.0);
    const double factor = di<ServiceDisplayScale>().fontFactor();
    // With a factor of 1.0 the products below would equal the unscaled sizes and prove nothing.
    QVERIFY(factor != 1.0);

    const TextStyle medium = textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleSmall14,
                                        &DesignConfigModern::styleMedium20);
    QCOMPARE(medium.fontSize, 20 * factor);
    QCOMPARE(medium.fontFamily, u"Pragmatica"_s);
    QCOMPARE(medium.letterSpacing, DesignConfigBasic().styleMedium20.letterSpacing); // only the size scales

    // A style without a size counts as 14 before scaling. The generic lambda accepts all three
    // preset types, so one function serves as every argument.
    const auto noSize = [](const auto &) { return TextStyle(); };
    QCOMPARE(textSwitch(noSize, noSize, noSize).fontSize, 14 * factor);

    e.apply(uR"({"preset":"classic"})"_s);
    const auto size = [] {
        return textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleSmall14,
                          &DesignConfigModern::styleMedium20)
            .fontSize;
    };
    QCOMPARE(size(), 14 * factor);

    // The factor is read afresh, from whichever scale service is registered.
    di<ServiceDisplayScale>().init(QSizeF(1024, 768), 1.0);
    QCOMPARE(size(), 14.0);
    lazy<ServiceDisplayScale>();
    di<ServiceDisplayScale>().init(QSizeF(2048, 1536), 1.0);
    QCOMPARE(size(), 14 * factor);
    lazy<ServiceDisplayScale>(); // a new one, never initialised
    QCOMPARE(size(), 14.0);
    ServiceLocator::instance().unregister<ServiceDisplayScale>();
    QCOMPARE(size(), 14.0);
}

// The callable runs only when its preset is active; otherwise the result is a null pointer and
// nothing is built. The counter proves this: 1 after the basic pair, 2 after the modern pair, and
// 3 after the callable without a result.
void TestServiceOrneloDesign::onlyBasicAndOnlyModern()
{
    DesignEnv e;
    int built = 0;
    QObject marker;
    const auto build = [&] {
        ++built;
        return &marker;
    };
    QCOMPARE(onlyBasic(build), &marker);
    QCOMPARE(onlyModern(build), nullptr);
    QCOMPARE(built, 1);

    e.apply(uR"({"preset":"modern"})"_s);
    QCOMPARE(onlyBasic(build), nullptr);
    QCOMPARE(onlyModern(build), &marker);
    // A callable that returns nothing is accepted too, for code that acts but builds no object.
    onlyModern([&] { ++built; });
    QCOMPARE(built, 3);

    // onlyBasic() follows the drawn preset, like configSwitch(), so it runs here although
    // isBasic() is false for an unknown name.
    e.apply(uR"({"preset":"unknown"})"_s); // draws as basic
    QCOMPARE(onlyBasic(build), &marker);
}

// In the first row a style object lands on "general", where a colour belongs. In the second it
// replaces "languages" itself, so its font_family is read as if it were a language code, which
// explains the longer path.
void TestServiceOrneloDesign::malformedConfigurationKeepsThePreviousDesign_data()
{
    QTest::addColumn<QString>("design");
    QTest::addColumn<QString>("path");
    // Each is a valid build configuration; the per-language styles make the
    // merged design malformed.
    QTest::newRow("style over a colour")
        << uR"({"preset":"basic","design_config_basic":{"languages":{"ru":{"general":{"font_family":"X"}}}}})"_s
        << u"design_config_basic.general"_s;
    QTest::newRow("style over the languages")
        << uR"({"design_config_modern":{"languages":{"ru":{"languages":{"font_family":"X"}}}}})"_s
        << u"design_config_modern.languages.font_family"_s;
}

// Storing and rebuilding fail separately. apply() returns normally because the hook logs the error
// and does not throw, and the design must stay as it was, down to the dark modern colour.
void TestServiceOrneloDesign::malformedConfigurationKeepsThePreviousDesign()
{
    QFETCH(QString, design);
    QFETCH(QString, path);

    DesignEnv e;
    e.apply(uR"({"preset":"modern","color_theme":"dark"})"_s);
    const DesignConfig before = di<ServiceOrneloDesign>().designConfig();
    // The first, successful apply() logged a result line. Clearing the log lets the checks below
    // count what the malformed design alone produced.
    e.env.clearLog();

    e.apply(design); // stored; the design is not rebuilt
    QCOMPARE(di<ServiceOrneloDesign>().designConfig(), before);
    QCOMPARE(kindName(), u"modern"_s);
    QCOMPARE(generalColour(), u"#ff490606"_s);
    const QStringList errors = e.errorLines();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(u"[ServiceOrneloDesign.onBuildConfigUpdate] the design was not rebuilt"_s),
             qPrintable(errors[0]));
    QVERIFY2(errors[0].contains(path), qPrintable(errors[0]));
    QVERIFY(e.linesWith(u"[ServiceOrneloDesign.onBuildConfigUpdate] результат"_s).isEmpty());

    // A direct call reports the same failure through its return value, and repeating it still
    // changes nothing.
    QVERIFY(!di<ServiceOrneloDesign>().onBuildConfigUpdate());
    QCOMPARE(di<ServiceOrneloDesign>().designConfig(), before);
}

// A setter called before any configuration is stored keeps the override and posts its event, but
// the rebuild fails with one logged error and the default design stays. The first stored
// configuration, even an empty one, then brings out the waiting override.
void TestServiceOrneloDesign::rebuildWithoutBuildConfigurationKeepsTheDesign()
{
    DesignEnv e;
    int events = 0;
    auto subscription = di<ToolsEventBus>().subscribe<EventDesignUpdate>([&events](const EventDesignUpdate &) {
        ++events;
    });
    di<ServiceOrneloDesign>().setDesignConfigType(u"modern"_s);
    QCOMPARE(events, 1);
    QCOMPARE(kindName(), u"basic"_s);
    QCOMPARE(di<ServiceOrneloDesign>().designConfig(), ServiceOrneloDesign::defaultDesignConfig());
    QCOMPARE(e.errorLines().size(), 1);

    // The override waits for the first build configuration.
    e.apply(u"{}"_s);
    QCOMPARE(kindName(), u"modern"_s);
}

// A rebuild logs its result twice, once in createDesignConfig and once in onBuildConfigUpdate, and
// both lines must be masked. Finding "yandex" shows that ordinary values are still printed, so the
// masking did not simply blank the line.
void TestServiceOrneloDesign::resultLogHidesSecrets()
{
    DesignEnv e;
    e.apply(uR"({"preset":"modern","click_house_password":"SECRET-ch-5b1e","app_metrica_key":"SECRET-am-77c0",
                 "maps":{"api_key":"SECRET-maps-9d2a","map_service":"yandex"}})"_s);
    // The design carries them on...
    const QJsonObject json = di<ServiceOrneloDesign>().designConfig().toJson();
    QCOMPARE(json.value(u"click_house_password"_s).toString(), u"SECRET-ch-5b1e"_s);
    // ...while no log line shows them.
    const QStringList results = e.linesWith(u"результат {"_s);
    QCOMPARE(results.size(), 2);
    QVERIFY(results[1].contains(u"yandex"_s));
    QVERIFY(!e.env.logText().contains(u"SECRET-"_s));
}

// QTEST_MAIN is used here, not the guiless variant of the build configuration tests, so these
// tests run with the application class that matches the linked Qt modules. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestServiceOrneloDesign)
#include "test_service_ornelo_design.moc"
