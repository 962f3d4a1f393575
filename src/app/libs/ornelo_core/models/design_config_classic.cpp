/*
 * Two tables drive everything here: each row ties a JSON key to a member of the optional form, a
 * member of the resolved form and the built-in values, and both classes hand the tables to the
 * DesignPreset helpers. A new style or colour therefore needs a row and both members, while the
 * conversion functions stay as they are. JSON becomes the optional form, fromOptional lays that
 * over a set of defaults to get the resolved form, and toOptional leads back. The language styles
 * have no row, so the functions that carry them do so by hand beside the table call.
 */
#include "app/libs/ornelo_core/models/design_config_classic.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

using O = DesignConfigClassicOptional;
using R = DesignConfigClassic;
using StyleRow = PresetStyleRow<O, R>;
using ColourRow = PresetColourRow<O, R>;

constexpr QLatin1StringView kPragmatica = "Pragmatica"_L1;
// Of the three rows that use this family only "title" sets wght and wdth; "name" and "big" leave
// both out, so their fonts keep QFont's own weight and stretch.
constexpr QLatin1StringView kHelsaDisplay = "Helsa Display"_L1;

// Text styles: family, size, letter spacing (px), line height, wght, wdth.
// The light and dark palettes use these same styles.
constexpr auto kStyles = std::to_array<StyleRow>({
    {"small"_L1, &O::styleSmall, &R::styleSmall12, {kPragmatica, 12, 0.48, 1.25, 550, 90}},
    {"small_2"_L1, &O::styleSmall2, &R::styleSmall14, {kPragmatica, 14, 0.42, 15.0 / 14, 500, 90}},
    {"medium"_L1, &O::styleMedium, &R::styleMedium20, {kPragmatica, 20, 0.4, 1.0, 600, 80}},
    {"name"_L1, &O::styleName, &R::styleName50, {kHelsaDisplay, 50, -1.0, 1.0, std::nullopt, std::nullopt}},
    // 50, not 60: the field keeps the name of the other presets' "basic".
    {"basic"_L1, &O::styleBasic, &R::styleBasic60, {kPragmatica, 50, -0.5, 1.0, 378, 65}},
    {"big"_L1, &O::styleBig, &R::styleBig110, {kHelsaDisplay, 110, -2.2, 90.0 / 110, std::nullopt, std::nullopt}},
    {"title"_L1, &O::styleTitle, &R::styleTitle70, {kHelsaDisplay, 70, -1.4, 60.0 / 70, 400, 60}},
});

// Colours as 0xRRGGBB:  built-in   light()   dark()
// Classic is a dark design: its built-in colours are the dark palette.
constexpr auto kColours = std::to_array<ColourRow>({
    {"basic_1"_L1, &O::colorBasic1, &R::colorBasicF8F8F8, 0xF8F8F8, 0x080808, 0xF8F8F8},
    {"basic_2"_L1, &O::colorBasic2, &R::colorBasicD8D8D8, 0xD8D8D8, 0x303030, 0xD8D8D8},
    {"basic_3"_L1, &O::colorBasic3, &R::colorBasic080808, 0x080808, 0xF8F8F8, 0x080808},
    {"dark_1"_L1, &O::colorDark1, &R::colorDark808080, 0x808080, 0x808080, 0x808080},
    {"dark_2"_L1, &O::colorDark2, &R::colorDark686868, 0x686868, 0x686868, 0x686868},
    {"superdark"_L1, &O::colorSuperdark, &R::colorSuperDark303030, 0x303030, 0xD8D8D8, 0x303030},
    {"plain_1"_L1, &O::colorPlain1, &R::colorPlain000000, 0x000000, 0xFFFFFF, 0x000000},
    {"general"_L1, &O::colorGeneral, &R::colorGeneralD1B155, 0xD1B155, 0x977C2C, 0xD1B155},
    {"secondary"_L1, &O::colorSecondary, &R::colorSecondary625225, 0x625225, 0x625225, 0x625225},
    {"tertiary"_L1, &O::colorTertiary, &R::colorTertiaryF4B500, 0xF4B500, 0xF4B500, 0xF4B500},
    {"hint"_L1, &O::colorHint, &R::colorHintFFF1DC, 0xFFF1DC, 0xFCFCFC, 0xFFF1DC},
    {"error"_L1, &O::colorError, &R::colorErrorD15555, 0xD15555, 0xD15555, 0xD15555},
    {"success"_L1, &O::colorSuccess, &R::colorSuccess51CF5E, 0x51CF5E, 0x51CF5E, 0x51CF5E},
    {"process"_L1, &O::colorProcess, &R::colorProcess, 0xFFDC60, 0xCD9800, 0xFFDC60},
});

} // namespace

// ------------------------------------------------------------ optional form

DesignConfigClassicOptional DesignConfigClassicOptional::fromJson(const QJsonObject &json)
{
    DesignConfigClassicOptional out;
    DesignPreset::readValues(kStyles, kColours, json, out);
    // A bad language style throws from here, so the caller gets no half-read preset.
    out.languages = DesignPreset::readLanguages(json);
    return out;
}

QJsonObject DesignConfigClassicOptional::toJson() const
{
    QJsonObject out = DesignPreset::writeValues(kStyles, kColours, *this);
    DesignPreset::writeLanguages(out, languages);
    return out;
}

// After fromOptional the field names no longer match: colorBasicF8F8F8 holds 0x080808.
DesignConfigClassicOptional DesignConfigClassicOptional::light()
{
    return DesignPreset::palette<O>(kStyles, kColours, DesignPalette::light);
}

// The dark column equals the built-in one in each row, so resolving this gives the colours of a
// default-constructed DesignConfigClassic. An edit to one column needs the same edit in the other
// to keep that true.
DesignConfigClassicOptional DesignConfigClassicOptional::dark()
{
    return DesignPreset::palette<O>(kStyles, kColours, DesignPalette::dark);
}

DesignConfigClassicOptional DesignConfigClassicOptional::copyWithFontStyle(const std::optional<FontStyles> &fontStyles) const
{
    // The merge goes through JSON: this preset is written out, the given keys replace its values
    // and the result is parsed again. A style is replaced as a whole, so its old size or spacing
    // is not kept for fields the new one lacks. The parse can throw JsonParseError.
    return fontStyles ? fromJson(DesignPreset::overlaid(toJson(), fontStyles->toJson())) : *this;
}

DesignConfigClassicOptional DesignConfigClassicOptional::copyWithColorStyle(
    const std::optional<ColorStyles> &colorStyles) const
{
    return colorStyles ? fromJson(DesignPreset::overlaid(toJson(), colorStyles->toJson())) : *this;
}

// ------------------------------------------------------------ resolved form

DesignConfigClassic::DesignConfigClassic()
{
    // The languages map is not in the tables and stays empty.
    DesignPreset::fillBuiltIn(kStyles, kColours, *this);
}

DesignConfigClassic DesignConfigClassic::fromOptional(const DesignConfigClassicOptional &optional,
                                                  const DesignConfigClassic &defaults)
{
    // Starting from a copy of the defaults is what fills the gaps: with only "general" present,
    // the other rows keep the values of `defaults`.
    DesignConfigClassic out = defaults;
    DesignPreset::resolve(kStyles, kColours, optional, out);
    // This must overwrite the languages just copied from `defaults`, as language styles are not
    // inherited. The field is not optional in this preset, so absence becomes an empty map.
    out.languages = optional.languages.value_or(PresetLanguages());
    return out;
}

DesignConfigClassic DesignConfigClassic::fromOptional(const DesignConfigClassic &resolved, const DesignConfigClassic &)
{
    return resolved;
}

DesignConfigClassicOptional DesignConfigClassic::toOptional() const
{
    auto out = DesignPreset::toOptional<O>(kStyles, kColours, *this);
    // The result is present even when the map is empty, which is why the resolved form writes an
    // empty "languages" object.
    out.languages = languages;
    return out;
}

QJsonObject DesignConfigClassic::toJson() const
{
    return toOptional().toJson();
}

DesignConfigClassicOptional DesignConfigClassic::copyWithFontStyle(const std::optional<FontStyles> &fontStyles) const
{
    // The result is the optional form again and has to pass through fromOptional before screens
    // can read it.
    return toOptional().copyWithFontStyle(fontStyles);
}

DesignConfigClassicOptional DesignConfigClassic::copyWithColorStyle(const std::optional<ColorStyles> &colorStyles) const
{
    return toOptional().copyWithColorStyle(colorStyles);
}
