/*
 * Defines the basic design preset as two tables, one of text styles and one of colours, whose rows
 * tie a JSON key to a member of the optional form, a member of the resolved form and the preset's
 * own values. The methods hand these tables to the DesignPreset helpers, so reading, writing,
 * palettes and resolving share one list of keys. Overrides are laid over an optional form, which
 * fromOptional() then turns into a resolved one by filling gaps from defaults. Languages are in
 * neither table, so reading, writing and converting carry them in a separate step.
 */
#include "app/libs/ornelo_core/models/design_config_basic.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

using O = DesignConfigBasicOptional;
using R = DesignConfigBasic;
using StyleRow = PresetStyleRow<O, R>;
using ColourRow = PresetColourRow<O, R>;

// Must stay constexpr, because the constexpr style table below is built from it.
constexpr QLatin1StringView kPragmatica = "Pragmatica"_L1;

// Text styles: family, size, letter spacing (px), line height, wght, wdth.
// The light and dark palettes use these same styles.
constexpr auto kStyles = std::to_array<StyleRow>({
    {"small"_L1, &O::styleSmall, &R::styleSmall12, {kPragmatica, 12, 0.48, 1.25, 450, 90}},
    {"small_2"_L1, &O::styleSmall2, &R::styleSmall14, {kPragmatica, 14, 0.24, 17.0 / 14, 600, 80}},
    {"g_small_2"_L1, &O::styleGSmall2, &R::styleGSmall2, {kPragmatica, 16, 0.32, 1.125, 600, 80}},
    {"medium"_L1, &O::styleMedium, &R::styleMedium20, {kPragmatica, 20, 0.4, 1.0, 600, 80}},
    {"name"_L1, &O::styleName, &R::styleName40, {kPragmatica, 40, -0.4, 0.875, 700, 50}},
    {"basic"_L1, &O::styleBasic, &R::styleBasic60, {kPragmatica, 60, -0.6, 50.0 / 60, 700, 50}},
    {"big"_L1, &O::styleBig, &R::styleBig100, {kPragmatica, 100, -2.0, 0.8, 700, 50}},
});

// Colours as 0xRRGGBB:  built-in   light()   dark()
// The light "plain_1" is FEFEFE, not the built-in FFFFFF.
constexpr auto kColours = std::to_array<ColourRow>({
    {"plain_1"_L1, &O::colorPlain1, &R::colorPlainFFFFFF, 0xFFFFFF, 0xFEFEFE, 0x000000},
    {"plain_2"_L1, &O::colorPlain2, &R::colorPlain000000, 0x000000, 0x000000, 0xFFFFFF},
    {"basic_1"_L1, &O::colorBasic1, &R::colorBasicF8F8F8, 0xF8F8F8, 0xF8F8F8, 0x202020},
    {"basic_2"_L1, &O::colorBasic2, &R::colorBasicD8D8D8, 0xD8D8D8, 0xD8D8D8, 0x646464},
    {"basic_3"_L1, &O::colorBasic3, &R::color101010, 0x101010, 0x101010, 0xF8F8F8},
    {"dark_1"_L1, &O::colorDark1, &R::colorDark606060, 0x606060, 0x606060, 0x606060},
    {"superdark"_L1, &O::colorSuperdark, &R::colorSuperDark383838, 0x383838, 0x383838, 0x383838},
    {"light"_L1, &O::colorLight, &R::colorLight202020, 0x202020, 0x202020, 0xD8D8D8},
    {"general"_L1, &O::colorGeneral, &R::colorGeneralFF1E1E, 0xFF1E1E, 0xFF1E1E, 0xFF4040},
    {"general_v2"_L1, &O::colorGeneralV2, &R::colorGeneral008D42, 0x008D42, 0x008D42, 0x008D42},
    {"secondary"_L1, &O::colorSecondary, &R::colorSecondaryFEC001, 0xFEC001, 0xFEC001, 0xD4A000},
    {"secondary_v2"_L1, &O::colorSecondaryV2, &R::colorSecondaryFE9901, 0xFE9901, 0xFE9901, 0xFE9901},
    {"green"_L1, &O::colorGreen, &R::colorGreen43AF00, 0x43AF00, 0x43AF00, 0x43AF00},
    {"error"_L1, &O::colorError, &R::colorErrorFF1E1E, 0xFF1E1E, 0xFF1E1E, 0xFF1E1E},
    {"success"_L1, &O::colorSuccess, &R::colorSuccess42AF00, 0x42AF00, 0x42AF00, 0x43AF00},
    {"hint"_L1, &O::colorHint, &R::colorHint, 0xFFF1DC, 0xFFF1DC, 0x505050},
    {"process"_L1, &O::colorProcess, &R::colorProcess, 0xFEC001, 0xFEC001, 0xFEC001},
});

} // namespace

// ------------------------------------------------------------ optional form

DesignConfigBasicOptional DesignConfigBasicOptional::fromJson(const QJsonObject &json)
{
    DesignConfigBasicOptional out;
    DesignPreset::readValues(kStyles, kColours, json, out);
    // Languages have no table row, so readValues() does not cover them; without this line they
    // would be lost on every pass through JSON, including the overlays below.
    out.languages = DesignPreset::readLanguages(json);
    return out;
}

QJsonObject DesignConfigBasicOptional::toJson() const
{
    // JSON holds letter spacing as a percentage of the font size, so "small", with 0.48 px at size
    // 12, is written as 4.
    QJsonObject out = DesignPreset::writeValues(kStyles, kColours, *this);
    DesignPreset::writeLanguages(out, languages);
    return out;
}

DesignConfigBasicOptional DesignConfigBasicOptional::light()
{
    return DesignPreset::palette<O>(kStyles, kColours, DesignPalette::light);
}

DesignConfigBasicOptional DesignConfigBasicOptional::dark()
{
    return DesignPreset::palette<O>(kStyles, kColours, DesignPalette::dark);
}

DesignConfigBasicOptional DesignConfigBasicOptional::copyWithFontStyle(const std::optional<FontStyles> &fontStyles) const
{
    // The overlay is done on JSON because overrides and preset share key names there. Reading the
    // result back keeps only keys with a table row, so a "title" override has no effect here. No
    // overrides at all gives an unchanged copy.
    return fontStyles ? fromJson(DesignPreset::overlaid(toJson(), fontStyles->toJson())) : *this;
}

DesignConfigBasicOptional DesignConfigBasicOptional::copyWithColorStyle(
    const std::optional<ColorStyles> &colorStyles) const
{
    // Overrides match by exact key: "general" recolours that role but leaves "general_v2" as it
    // was, and "tertiary" or "dark_2" find no row in this preset.
    return colorStyles ? fromJson(DesignPreset::overlaid(toJson(), colorStyles->toJson())) : *this;
}

// ------------------------------------------------------------ resolved form

DesignConfigBasic::DesignConfigBasic()
{
    // Uses the built-in column, which differs from light() in one colour: "plain_1" is FFFFFF here
    // and FEFEFE there.
    DesignPreset::fillBuiltIn(kStyles, kColours, *this);
}

DesignConfigBasic DesignConfigBasic::fromOptional(const DesignConfigBasicOptional &optional,
                                                  const DesignConfigBasic &defaults)
{
    DesignConfigBasic out = defaults;
    DesignPreset::resolve(kStyles, kColours, optional, out);
    // Unlike styles and colours, languages do not fall back to the defaults argument; when absent
    // they become a fresh PresetLanguages(), even if the defaults hold others.
    out.languages = optional.languages.value_or(PresetLanguages());
    return out;
}

// An already resolved preset has no gaps to fill, so the defaults are ignored.
DesignConfigBasic DesignConfigBasic::fromOptional(const DesignConfigBasic &resolved, const DesignConfigBasic &)
{
    return resolved;
}

DesignConfigBasicOptional DesignConfigBasic::toOptional() const
{
    auto out = DesignPreset::toOptional<O>(kStyles, kColours, *this);
    out.languages = languages;
    return out;
}

QJsonObject DesignConfigBasic::toJson() const
{
    return toOptional().toJson();
}

// The result is the optional form again, so a caller needing a resolved preset must pass it
// through fromOptional().
DesignConfigBasicOptional DesignConfigBasic::copyWithFontStyle(const std::optional<FontStyles> &fontStyles) const
{
    return toOptional().copyWithFontStyle(fontStyles);
}

DesignConfigBasicOptional DesignConfigBasic::copyWithColorStyle(const std::optional<ColorStyles> &colorStyles) const
{
    return toOptional().copyWithColorStyle(colorStyles);
}
