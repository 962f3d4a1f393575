#pragma once

#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/models/design_config.h"
#include "app/libs/ornelo_core/models/design_config_basic.h"
#include "app/libs/ornelo_core/models/design_config_classic.h"
#include "app/libs/ornelo_core/models/design_config_modern.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class BuildConfig;

// Which branch of configSwitch draws: classic, modern, or basic for "basic"
// and for any other or absent preset name.
enum class DesignPresetKind { basic, classic, modern };

// The active design as the screens ask for it, worked out once per rebuild so
// that the design functions below do no JSON work: they run on every build of
// every screen.
struct DesignActive {
    DesignPresetKind kind = DesignPresetKind::basic;
    bool isBasic = false;  // the preset is exactly "basic"
    bool isModern = false; // the preset is exactly "modern"
    ColorTheme colorTheme = ColorTheme::light;
    bool isDefaultUpperCase = true;
    DesignConfigBasic basic;
    DesignConfigClassic classic;
    DesignConfigModern modern;

    // Resolves the three preset objects of `config` against the built-in
    // values. Throws (JsonParseError, std::logic_error) when one is missing
    // or malformed.
    static DesignActive from(const DesignConfig &config);
};

// Holds the one active DesignConfig every screen draws from, and rebuilds it
// from the layered sources each time a build configuration is stored or a
// debug switch changes it. Screens do not read it directly: they call the
// design functions at the end of this file.
class ServiceOrneloDesign final
{
    Q_DISABLE_COPY_MOVE(ServiceOrneloDesign)
public:
    // The debug screen's "use the standard configuration" switch. The key
    // belongs to the debug settings; it is read here until they have a
    // service of their own to ask.
    static inline const QString kKeyUseDefaultConfig = QStringLiteral("ServiceOrneloDebug.keyUseDefaultConfig");

    // Starts with defaultDesignConfig(): the basic preset at its built-in
    // values, light theme.
    ServiceOrneloDesign();
    ~ServiceOrneloDesign();

    // Preset "basic" and the three preset objects, each with every value
    // absent. Built once.
    static const DesignConfig &defaultDesignConfig();

    // Makes every build configuration that ServiceOrneloBuildConfig stores
    // rebuild the design of the registered ServiceOrneloDesign.
    static void installBuildConfigHook();

    // Rebuilds the active design from the stored build configuration. On any
    // failure (no configuration stored, a malformed design value) it logs one
    // error line, reports it, keeps the previous design and returns false.
    bool onBuildConfigUpdate();

    // The merged, themed and styled configuration for an optional brand
    // layer. Throws std::logic_error when no build configuration is stored
    // and JsonParseError when a layer holds a malformed design value.
    DesignConfig createDesignConfig(const std::optional<DesignConfig> &brandConfig = std::nullopt) const;
    // The same for a build configuration that is not stored.
    DesignConfig createDesignConfig(const BuildConfig &buildConfig,
                                    const std::optional<DesignConfig> &brandConfig) const;
    // Builds the design `candidate` would give, with the debug overrides in
    // force, and throws what that fails with; stores and changes nothing. A
    // configuration is checked so before it replaces the one in use.
    void checkBuildConfig(const BuildConfig &candidate) const;

    // `config` with its three presets resolved: own values, then the theme's
    // palette, then the built-in values.
    static DesignConfig applyColorTheme(const DesignConfig &config);

    // One map from several: each key from the first map that has it, whole
    // (nested maps are not merged).
    static QJsonObject _mergeMaps(const QList<QJsonObject> &maps);

    // Debug overrides, kept in memory only. Each rebuilds the design and
    // posts one EventDesignUpdate. Nothing clears the override.
    void setDesignConfigColor(std::optional<ColorTheme> theme);
    void setDesignConfigType(std::optional<QString> preset);
    std::optional<ColorTheme> colorThemeOverride() const { return m_colorTheme; }
    std::optional<QString> presetOverride() const { return m_preset; }

    const DesignConfig &designConfig() const { return m_designConfig; }
    const DesignActive &active() const { return m_active; }

    // The debug screen's switch: only the debug overrides and the defaults
    // count while it is on.
    static bool isUseDefaultConfig();

private:
    // The design and its resolved presets for `buildConfig`; throws as
    // createDesignConfig and DesignActive::from do.
    std::pair<DesignConfig, DesignActive> buildDesign(const BuildConfig &buildConfig) const;

    DesignConfig m_designConfig;
    DesignActive m_active;
    std::optional<QString> m_preset;
    std::optional<ColorTheme> m_colorTheme;
};

// ------------------------------------------------------------ design functions
//
// Every visual choice of a screen is made per preset, always in the order
// basic, classic, modern:
//
//     const QColor fill = configSwitch([](const DesignConfigBasic &c) { return c.colorGeneralFF1E1E; },
//                                      [](const DesignConfigClassic &c) { return c.colorGeneralD1B155; },
//                                      [](const DesignConfigModern &c) { return c.colorSecondaryFFDC60; });
//     const double radius = configSwitch(4.0, 0.0, 0.0);
//     label->setFont(textStyleFont(textSwitch(&DesignConfigBasic::styleMedium20,
//                                             &DesignConfigClassic::styleSmall14,
//                                             &DesignConfigModern::styleMedium20)));
//
// A choice is a callable taking the resolved preset (a lambda, or a pointer
// to one of its fields) or a plain value. They read the design of the
// registered ServiceOrneloDesign at the moment of the call; without one (a
// widget tested on its own) they read the default design.

namespace DesignDetail {
const DesignActive &active();

template <class Choice, class Preset>
decltype(auto) pick(Choice &&choice, const Preset &preset)
{
    if constexpr (std::is_invocable_v<Choice, const Preset &>)
        return std::invoke(std::forward<Choice>(choice), preset);
    else
        return std::forward<Choice>(choice);
}

template <class Choice, class Preset>
using PickResult = decltype(pick(std::declval<Choice>(), std::declval<const Preset &>()));
} // namespace DesignDetail

template <class B, class C, class M>
auto configSwitch(B &&basic, C &&classic, M &&modern)
    -> std::common_type_t<DesignDetail::PickResult<B, DesignConfigBasic>,
                          DesignDetail::PickResult<C, DesignConfigClassic>,
                          DesignDetail::PickResult<M, DesignConfigModern>>
{
    const DesignActive &design = DesignDetail::active();
    switch (design.kind) {
    case DesignPresetKind::classic:
        return DesignDetail::pick(std::forward<C>(classic), design.classic);
    case DesignPresetKind::modern:
        return DesignDetail::pick(std::forward<M>(modern), design.modern);
    case DesignPresetKind::basic:
        break;
    }
    return DesignDetail::pick(std::forward<B>(basic), design.basic);
}

// configSwitch for a text style, with the font size scaled for the display
// (.f); a style without a size gets the scaled 14.
template <class B, class C, class M>
TextStyle textSwitch(B &&basic, C &&classic, M &&modern)
{
    TextStyle style = configSwitch(std::forward<B>(basic), std::forward<C>(classic), std::forward<M>(modern));
    style.fontSize = NumExtensions::f(style.fontSize.value_or(14));
    return style;
}

inline bool isBasic()
{
    return DesignDetail::active().isBasic;
}

inline bool isModern()
{
    return DesignDetail::active().isModern;
}

// The configured theme; without one, light for basic and modern and dark for
// classic.
inline ColorTheme getColorTheme()
{
    return DesignDetail::active().colorTheme;
}

inline bool isDark()
{
    return getColorTheme() == ColorTheme::dark;
}

inline bool isLight()
{
    return getColorTheme() == ColorTheme::light;
}

// Runs `build` only in the basic branch of configSwitch (any unknown preset
// included) and gives its result; elsewhere a value-initialised result (a
// null widget pointer), so a screen writes
//     if (auto *logo = onlyBasic([&] { return new QLabel(this); }))
//         layout->addWidget(logo);
template <class F>
std::invoke_result_t<F> onlyBasic(F &&build)
{
    if (DesignDetail::active().kind == DesignPresetKind::basic)
        return std::invoke(std::forward<F>(build));
    if constexpr (!std::is_void_v<std::invoke_result_t<F>>)
        return std::invoke_result_t<F>{};
}

// Runs `build` only in the modern preset; see onlyBasic.
template <class F>
std::invoke_result_t<F> onlyModern(F &&build)
{
    if (DesignDetail::active().kind == DesignPresetKind::modern)
        return std::invoke(std::forward<F>(build));
    if constexpr (!std::is_void_v<std::invoke_result_t<F>>)
        return std::invoke_result_t<F>{};
}

// The divider thickness of the active preset: 1.0, 1.5, 2.0.
inline double dividerSize()
{
    return configSwitch(1.0, 1.5, 2.0);
}
