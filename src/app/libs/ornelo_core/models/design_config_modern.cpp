/*
 * The tables below are the one place that links a JSON key, the members of both forms and the
 * built-in and palette values; the functions after them pass the tables to the DesignPreset
 * helpers. Data runs from JSON to the optional form, then through fromOptional to the resolved
 * form, and back through toOptional. Language styles sit outside the tables and stay optional in
 * the resolved form too, so "none given" survives the whole round trip.
 */
#include "app/libs/ornelo_core/models/design_config_modern.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

using O = DesignConfigModernOptional;
using R = DesignConfigModern;
using StyleRow = PresetStyleRow<O, R>;
using ColourRow = PresetColourRow<O, R>;

// All six styles use this family, which is also the fallback that toTextStyle sets, so
// textStyleFont ends up with a single family name.
constexpr QLatin1StringView kPragmatica = "Pragmatica"_L1;

// Text styles: family, size, letter spacing (px), line height, wght, wdth.
// The light and dark palettes use these same styles.
constexpr auto kStyles = std::to_array<StyleRow>({
    {"small"_L1, &O::styleSmall, &R::styleSmall12, {kPragmatica, 12, 0.48, 1.25, 550, 90}},
    {"small_2"_L1, &O::styleSmall2, &R::styleSmall14, {kPragmatica, 14, 0.56, 15.0 / 14, 650, 80}},
    {"medium"_L1, &O::styleMedium, &R::styleMedium20, {kPragmatica, 20, 0.8, 1.0, 650, 80}},
    {"name"_L1, &O::styleName, &R::styleName42, {kPragmatica, 42, std::nullopt, 40.0 / 42, 800, 60}},
    {"basic"_L1, &O::styleBasic, &R::styleBasic60, {kPragmatica, 60, std::nullopt, 50.0 / 60, 800, 60}},
    {"big"_L1, &O::styleBig, &R::styleBig100, {kPragmatica, 100, -1.0, 0.8, 760, 55}},
});

// Colours as 0xRRGGBB:  built-in   light()   dark()
constexpr auto kColours = std::to_array<ColourRow>({
    {"basic_1"_L1, &O::colorBasic1, &R::colorBasicF0F0F0, 0xF0F0F0, 0xF0F0F0, 0x202020},
    {"basic_2"_L1, &O::colorBasic2, &R::colorBasicD0D0D0, 0xD0D0D0, 0xD0D0D0, 0xD0D0D0},
    {"basic_3"_L1, &O::colorBasic3, &R::colorBasic202020, 0x202020, 0x202020, 0xF0F0F0},
    {"plain_1"_L1, &O::colorPlain1, &R::colorPlain000000, 0x000000, 0x000000, 0xFFFFFF},
    {"general"_L1, &O::colorGeneral, &R::colorGeneralFF6060, 0xFF6060, 0xFF6060, 0x490606},
    {"secondary"_L1, &O::colorSecondary, &R::colorSecondaryFFDC60, 0xFFDC60, 0xFFDC60, 0xCB552A},
    {"tertiary"_L1, &O::colorTertiary, &R::colorTertiaryFFEEB1, 0xFFEEB1, 0xFFEEB1, 0xFFEEB1},
    {"dark_1"_L1, &O::colorDark1, &R::colorDark583030, 0x583030, 0x583030, 0xA34522},
    {"green"_L1, &O::colorGreen, &R::colorGreen00740C, 0x00740C, 0x00740C, 0x00740C},
    {"error"_L1, &O::colorError, &R::colorError7F0000, 0x7F0000, 0x7F0000, 0xFF4343},
    {"success"_L1, &O::colorSuccess, &R::colorSuccess027F00, 0x027F00, 0x027F00, 0x037F00},
    // The built-in "process" is neither palette's.
    {"process"_L1, &O::colorProcess, &R::colorProcess, 0x5F4E11, 0xD8B845, 0xAB900A},
    {"hint"_L1, &O::colorHint, &R::colorHint, 0xFFF1DC, 0xFFF1DC, 0x981F1F},
});

} // namespace

// ------------------------------------------------------------ optional form

DesignConfigModernOptional DesignConfigModernOptional::fromJson(const QJsonObject &json)
{
    DesignConfigModernOptional out;
    DesignPreset::readValues(kStyles, kColours, json, out);
    // A missing or null "languages" gives an absent value, while an empty object gives a present,
    // empty map; toJson keeps the two apart.
    out.languages = DesignPreset::readLanguages(json);
    return out;
}

QJsonObject DesignConfigModernOptional::toJson() const
{
    QJsonObject out = DesignPreset::writeValues(kStyles, kColours, *this);
    DesignPreset::writeLanguages(out, languages);
    return out;
}

// These colours differ from the built-in ones only in "process": 0xD8B845 here against 0x5F4E11. A
// default-constructed DesignConfigModern is thus not quite the resolved light palette.
DesignConfigModernOptional DesignConfigModernOptional::light()
{
    return DesignPreset::palette<O>(kStyles, kColours, DesignPalette::light);
}

// Once resolved, colorGeneralFF6060 holds 0x490606. The rows "basic_2", "tertiary" and "green"
// have the same colour in both palettes.
DesignConfigModernOptional DesignConfigModernOptional::dark()
{
    return DesignPreset::palette<O>(kStyles, kColours, DesignPalette::dark);
}

DesignConfigModernOptional DesignConfigModernOptional::copyWithFontStyle(const std::optional<FontStyles> &fontStyles) const
{
    // Values are swapped key by key in the JSON form, so a given "small" replaces the whole style
    // rather than merging with its fields. Languages survive because toJson writes them and
    // fromJson reads them back.
    return fontStyles ? fromJson(DesignPreset::overlaid(toJson(), fontStyles->toJson())) : *this;
}

DesignConfigModernOptional DesignConfigModernOptional::copyWithColorStyle(
    const std::optional<ColorStyles> &colorStyles) const
{
    // The same JSON round trip as for fonts, so a colour that cannot be parsed throws
    // JsonParseError here.
    return colorStyles ? fromJson(DesignPreset::overlaid(toJson(), colorStyles->toJson())) : *this;
}

// ------------------------------------------------------------ resolved form

DesignConfigModern::DesignConfigModern()
{
    // No languages are set, so the optional field stays absent.
    DesignPreset::fillBuiltIn(kStyles, kColours, *this);
}

DesignConfigModern DesignConfigModern::fromOptional(const DesignConfigModernOptional &optional,
                                                  const DesignConfigModern &defaults)
{
    // The copy supplies each value that `optional` lacks, so it has to come before resolve.
    DesignConfigModern out = defaults;
    DesignPreset::resolve(kStyles, kColours, optional, out);
    // Plain assignment also clears languages copied from `defaults` when the optional form has
    // none.
    out.languages = optional.languages;
    return out;
}

// The defaults are ignored even where they differ, since a resolved object has no gaps to fill.
// The same call thus works on either form.
DesignConfigModern DesignConfigModern::fromOptional(const DesignConfigModern &resolved, const DesignConfigModern &)
{
    return resolved;
}

DesignConfigModernOptional DesignConfigModern::toOptional() const
{
    auto out = DesignPreset::toOptional<O>(kStyles, kColours, *this);
    // An absent value is passed on as absent, so the resolved toJson then leaves the key out.
    out.languages = languages;
    return out;
}

QJsonObject DesignConfigModern::toJson() const
{
    return toOptional().toJson();
}

DesignConfigModernOptional DesignConfigModern::copyWithFontStyle(const std::optional<FontStyles> &fontStyles) const
{
    // toOptional fills in each table value first, so styles not named in `fontStyles` keep their
    // resolved values instead of becoming absent.
    return toOptional().copyWithFontStyle(fontStyles);
}

DesignConfigModernOptional DesignConfigModern::copyWithColorStyle(const std::optional<ColorStyles> &colorStyles) const
{
    return toOptional().copyWithColorStyle(colorStyles);
}
