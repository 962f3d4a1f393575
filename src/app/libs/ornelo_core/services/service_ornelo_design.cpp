/*
 * Builds the display's design from layered JSON configurations and keeps the resolved result for
 * the screens. buildDesign() has createDesignConfig() merge the layers, lay the language styles
 * over each preset, fill the gaps from the theme's palette and apply colour and font styles to the
 * active preset; DesignActive::from() then turns the result into typed values.
 * onBuildConfigUpdate() stores both results only after the whole chain has succeeded, so the two
 * members match. It runs when a build configuration is applied and after a debug change of theme
 * or preset, while checkBuildConfig() runs the same chain and stores nothing. Screens reach the
 * outcome through DesignDetail::active().
 */
#include "app/libs/ornelo_core/services/service_ornelo_design.h"

#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "support/app/service_locator.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// The design of the registered service as the design functions last took it
// from the registry, so that they skip the lookup (two hashes of a type name)
// on every build of every screen. The registry owns that service, which clears
// this when it goes (unregistered, replaced, reset).
const ServiceOrneloDesign *g_registered = nullptr;

// The one language of this display: the per-language preset styles under
// this code are the ones laid over the presets.
const QString kLanguageCode = u"ru"_s;

constexpr std::array<QLatin1StringView, 3> kPresetKeys = {"design_config_basic"_L1, "design_config_classic"_L1,
                                                          "design_config_modern"_L1};

// Renders a value for the log lines. QJsonDocument holds only objects and arrays, so the scalars
// are written by hand. A missing key, which reads as undefined, shows as "null" like a real null.
QString jsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? u"true"_s : u"false"_s;
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return u"null"_s;
}

QString themeName(ColorTheme theme)
{
    return theme == ColorTheme::dark ? u"dark"_s : u"light"_s;
}

// createDesignConfig() and defaultDesignConfig() both fill in all three presets, so this throws
// only for a configuration made some other way.
const QJsonObject &requirePreset(const std::optional<QJsonObject> &preset, const char *key)
{
    if (!preset)
        throw std::logic_error(std::string("the design configuration has no ") + key);
    return *preset;
}

// Resolves one preset's own object against its palette, then the built-in
// values: own values beat the palette, the palette beats the built-ins.
template <class Optional, class Resolved>
QJsonObject themed(const std::optional<QJsonObject> &own, const Optional &palette)
{
    // The merge goes by whole keys: if the preset has its own "small", the palette's "small" is
    // dropped entirely, and no single field of it, such as the letter spacing, fills a gap in the
    // preset's style.
    const QJsonObject merged = ServiceOrneloDesign::_mergeMaps({own.value_or(QJsonObject()), palette.toJson()});
    // Going through the resolved form writes out every key, so later steps and
    // DesignActive::from() find a complete preset.
    return Resolved::fromOptional(Optional::fromJson(merged), Resolved()).toJson();
}

// The styles are laid over a preset that is already themed, so they beat the preset's own values
// as well as the palette's.
template <class Optional>
QJsonObject styled(const std::optional<QJsonObject> &preset, const DesignConfig &config)
{
    return Optional::fromJson(preset.value_or(QJsonObject()))
        .copyWithFontStyle(config.fontStyles)
        .copyWithColorStyle(config.colorStyles)
        .toJson();
}

} // namespace

// ---------------------------------------------------------------- DesignActive

DesignActive DesignActive::from(const DesignConfig &config)
{
    DesignActive out;
    // Any preset that is neither classic nor modern is treated as basic here, while isBasic below
    // repeats the configuration's own answer.
    out.kind = config.isClassic()  ? DesignPresetKind::classic
               : config.isModern() ? DesignPresetKind::modern
                                   : DesignPresetKind::basic;
    out.isBasic = config.isBasic();
    out.isModern = config.isModern();
    // Must choose the same theme as applyColorTheme() for a configuration without one, dark for
    // classic and light for the others, or the reported theme would not match the colours.
    out.colorTheme = config.colorTheme.value_or(out.kind == DesignPresetKind::classic ? ColorTheme::dark
                                                                                        : ColorTheme::light);
    out.isDefaultUpperCase = config.isDefaultUpperCase();
    // All three presets are resolved, not just the active one, so each must be present. After
    // createDesignConfig() the defaults have little left to fill; for the bare default design they
    // supply the values.
    out.basic = DesignConfigBasic::fromOptional(
        DesignConfigBasicOptional::fromJson(
            requirePreset(config.designConfigBasic, "design_config_basic")),
        DesignConfigBasic());
    out.classic = DesignConfigClassic::fromOptional(
        DesignConfigClassicOptional::fromJson(
            requirePreset(config.designConfigClassic, "design_config_classic")),
        DesignConfigClassic());
    out.modern = DesignConfigModern::fromOptional(
        DesignConfigModernOptional::fromJson(
            requirePreset(config.designConfigModern, "design_config_modern")),
        DesignConfigModern());
    return out;
}

// ---------------------------------------------------------- ServiceOrneloDesign

ServiceOrneloDesign::ServiceOrneloDesign()
    : m_designConfig(defaultDesignConfig()), m_active(DesignActive::from(m_designConfig))
{
}

ServiceOrneloDesign::~ServiceOrneloDesign()
{
    // Without this, DesignDetail::active() would go on using a destroyed object. The comparison
    // leaves the cached pointer alone when some other instance goes.
    if (g_registered == this)
        g_registered = nullptr;
}

const DesignConfig &ServiceOrneloDesign::defaultDesignConfig()
{
    // Built once, on first use, and kept for the life of the process, so the reference stays
    // valid. The presets are present but hold no values of their own: the palette and the built-in
    // values decide, and requirePreset() is still satisfied.
    static const DesignConfig config = [] {
        DesignConfig c;
        c.preset = u"basic"_s;
        c.designConfigBasic = DesignConfigBasicOptional().toJson();
        c.designConfigClassic = DesignConfigClassicOptional().toJson();
        c.designConfigModern = DesignConfigModernOptional().toJson();
        return c;
    }();
    return config;
}

void ServiceOrneloDesign::installBuildConfigHook()
{
    // The hook captures nothing and looks the service up at each call, so it works with whichever
    // instance is registered then. The result of the rebuild is dropped: a failure is logged and
    // reported there and does not reach the caller of setBuildConfig().
    ServiceOrneloBuildConfig::setOnConfigApplied([](const BuildConfig &) {
        // A registry reset (tests) may drop the design service while the
        // process-wide hook stays; there is then no design to rebuild.
        if (ServiceLocator::instance().isRegistered<ServiceOrneloDesign>())
            di<ServiceOrneloDesign>().onBuildConfigUpdate();
    });
}

bool ServiceOrneloDesign::isUseDefaultConfig()
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (!locator.isRegistered<ToolsStorage>())
        return false;
    return locator.get<ToolsStorage>().getBool(kKeyUseDefaultConfig, false);
}

bool ServiceOrneloDesign::onBuildConfigUpdate()
{
    logI(u"вызван"_s);
    try {
        // Both results are complete in local variables before either member changes, so an
        // exception leaves the old pair untouched. The std::logic_error that getBuildConfig()
        // throws before any configuration is stored is caught here too.
        auto [config, active] = buildDesign(di<ServiceOrneloBuildConfig>().getBuildConfig());
        m_designConfig = std::move(config);
        m_active = std::move(active);
    } catch (const std::exception &e) {
        // Half a design is worse than the last whole one.
        const QString error = QString::fromUtf8(e.what());
        logE(u"the design was not rebuilt, the previous one stays"_s, error);
        CrashReporter::captureException(u"the design was not rebuilt: "_s + error);
        return false;
    }
    logI(u"результат "_s + m_designConfig.toJsonString());
    return true;
}

// Throws what buildDesign() throws when the candidate gives no design. The debug theme, debug
// preset and default-design switch in force at the time take part as they would in a real rebuild.
void ServiceOrneloDesign::checkBuildConfig(const BuildConfig &candidate) const
{
    buildDesign(candidate);
}

std::pair<DesignConfig, DesignActive> ServiceOrneloDesign::buildDesign(const BuildConfig &buildConfig) const
{
    const Localization localization = di<ServiceOrneloBaseUrl>().getLocalization();
    std::optional<DesignConfig> brandConfig;
    // With no brand or with several there is no single one to follow, so the brand layer stays
    // empty.
    if (localization.brands.size() == 1)
        brandConfig = localization.brands.first().designConfig;
    DesignConfig config = createDesignConfig(buildConfig, brandConfig);
    DesignActive active = DesignActive::from(config);
    return {std::move(config), std::move(active)};
}

// Takes the stored build configuration, so it throws std::logic_error when there is none yet.
DesignConfig ServiceOrneloDesign::createDesignConfig(const std::optional<DesignConfig> &brandConfig) const
{
    return createDesignConfig(di<ServiceOrneloBuildConfig>().getBuildConfig(), brandConfig);
}

DesignConfig ServiceOrneloDesign::createDesignConfig(const BuildConfig &buildConfig,
                                                     const std::optional<DesignConfig> &brandConfig) const
{
    logI(u"вызван"_s);

    // Holds the choices made on the debug screen. As the first layer it beats every configuration;
    // with neither choice set it is empty and changes nothing.
    QJsonObject debugLayer;
    if (m_colorTheme)
        debugLayer.insert("color_theme"_L1, themeName(*m_colorTheme));
    if (m_preset)
        debugLayer.insert("preset"_L1, *m_preset);

    QList<QJsonObject> layers;
    // With the switch on, the brand, the localization and the build configuration are left out
    // altogether; only the debug choices still lie over the default design.
    if (isUseDefaultConfig()) {
        layers = {debugLayer, defaultDesignConfig().toJson()};
    } else {
        // Strongest layer first. A preset object counts as one value: if the brand has
        // "design_config_classic", the build configuration's object of that name is not used at
        // all, and values the brand's object lacks come from the palette.
        layers = {debugLayer,
                  QJsonObject(),
                  brandConfig ? brandConfig->toJson() : QJsonObject(),
                  di<ServiceOrneloBaseUrl>().getLocalization().designConfig.toJson(),
                  buildConfig.generalConfig.designConfig.toJson(),
                  defaultDesignConfig().toJson()};
    }
    QJsonObject merged = _mergeMaps(layers);

    logI(u"languageCode["_s + kLanguageCode + u"]"_s);
    // This has to come before the theme step, so that language styles count as the preset's own
    // values and beat the palette. For {"small": A, "languages": {"ru": {"small": B}}} the
    // preset's "small" becomes B, and "languages" stays in place.
    for (const QLatin1StringView key : kPresetKeys) {
        const QJsonValue value = merged.value(key);
        QJsonObject preset = value.toObject();
        // toObject() gives an empty object for a missing key or a value of another type, so a
        // preset without styles for this language runs the loop below zero times.
        const QJsonObject overrides = preset.value("languages"_L1).toObject().value(kLanguageCode).toObject();
        logI(u"overrides["_s + jsonText(overrides) + u"]"_s);
        for (auto it = overrides.begin(); it != overrides.end(); ++it) {
            logI(u"Замена key["_s + it.key() + u"]     ["_s + jsonText(preset.value(it.key())) + u"] -> ["_s
                 + jsonText(it.value()) + u"]"_s);
            preset.insert(it.key(), it.value());
        }
        // Only a real object is written back. A missing preset is not created here, and a value of
        // the wrong type reaches DesignConfig::fromJson() as it was.
        if (value.isObject())
            merged.insert(key, preset);
    }

    const DesignConfig config = applyColorTheme(DesignConfig::fromJson(merged));

    // Colour and font styles reach the active preset only.
    std::optional<QJsonObject> basic = config.designConfigBasic;
    std::optional<QJsonObject> classic = config.designConfigClassic;
    std::optional<QJsonObject> modern = config.designConfigModern;
    // The two inactive presets keep their themed values. If none of the three tests holds, no
    // preset receives the styles.
    if (config.isBasic())
        basic = styled<DesignConfigBasicOptional>(basic, config);
    else if (config.isClassic())
        classic = styled<DesignConfigClassicOptional>(classic, config);
    else if (config.isModern())
        modern = styled<DesignConfigModernOptional>(modern, config);

    DesignConfig result = config.copyWith(std::move(basic), std::move(classic), std::move(modern));
    logI(u"результат "_s + result.toJsonString());
    return result;
}

DesignConfig ServiceOrneloDesign::applyColorTheme(const DesignConfig &config)
{
    // Without a theme each preset takes its own: classic is a dark design.
    const bool dark = config.colorTheme == ColorTheme::dark;
    // An empty optional does not equal dark. With no theme, basic and modern take their light
    // palettes and classic its dark one; with an explicit light theme, all three are light.
    const bool classicDark = !config.colorTheme || dark;
    return config.copyWith(
        themed<DesignConfigBasicOptional, DesignConfigBasic>(
            config.designConfigBasic, dark ? DesignConfigBasicOptional::dark() : DesignConfigBasicOptional::light()),
        themed<DesignConfigClassicOptional, DesignConfigClassic>(
            config.designConfigClassic,
            classicDark ? DesignConfigClassicOptional::dark() : DesignConfigClassicOptional::light()),
        themed<DesignConfigModernOptional, DesignConfigModern>(
            config.designConfigModern, dark ? DesignConfigModernOptional::dark() : DesignConfigModernOptional::light()));
}

// The first map that has a key wins, and nested objects are taken whole: {a: 1} and {a: 2, b: 3}
// give {a: 1, b: 3}. A null value counts as present and hides later ones. An empty list gives an
// empty object.
QJsonObject ServiceOrneloDesign::_mergeMaps(const QList<QJsonObject> &maps)
{
    QJsonObject out;
    for (const QJsonObject &map : maps)
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!out.contains(it.key()))
                out.insert(it.key(), it.value());
    return out;
}

void ServiceOrneloDesign::setDesignConfigColor(std::optional<ColorTheme> theme)
{
    logI(u"colorTheme["_s + (theme ? themeName(*theme) : u"null"_s) + u"]"_s);
    // Set before the rebuild, which reads it through createDesignConfig(). Null withdraws the
    // debug choice, and the theme comes from the configuration layers again.
    m_colorTheme = theme;
    onBuildConfigUpdate();
    // Posted after the rebuild, so listeners find the new design in place. It is sent even when
    // the rebuild failed; they then find the previous design.
    di<ToolsEventBus>().post(EventDesignUpdate{});
}

void ServiceOrneloDesign::setDesignConfigType(std::optional<QString> preset)
{
    logI(u"preset["_s + preset.value_or(u"null"_s) + u"]"_s);
    // The log line has to come first, because the move leaves the parameter without its value. As
    // with the theme, null gives the choice back to the configuration layers.
    m_preset = std::move(preset);
    onBuildConfigUpdate();
    di<ToolsEventBus>().post(EventDesignUpdate{});
}

// ------------------------------------------------------------ design functions

const DesignActive &DesignDetail::active()
{
    // The short way for nearly every call. The service's destructor clears the pointer, and the
    // next call then goes back to the registry.
    if (g_registered)
        return g_registered->active();
    ServiceLocator &locator = ServiceLocator::instance();
    if (locator.isRegistered<ServiceOrneloDesign>()) {
        g_registered = &locator.get<ServiceOrneloDesign>();
        return g_registered->active();
    }
    // Serves calls made while no design service is registered. g_registered stays null here, so a
    // service registered later is picked up at the next call.
    static const DesignActive fallback = DesignActive::from(ServiceOrneloDesign::defaultDesignConfig());
    return fallback;
}
