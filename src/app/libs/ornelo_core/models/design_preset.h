#pragma once

#include "app/libs/ornelo_core/models/design_config.h"

#include <QColor>
#include <QFont>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QMap>
#include <QString>

#include <optional>

// What the three preset records (basic, classic, modern) share: the shape of
// their value tables and the table-driven reading, writing, resolving and
// palette building. Each preset keeps its own table, in its own file, as the
// one place where its built-in values and its light and dark colours live.

// Text styles of a preset per language: language code -> style key -> style.
// A style the configuration wrote as null stays null (nullopt).
using PresetLanguages = QMap<QString, QMap<QString, std::optional<TextStyle>>>;

enum class DesignPalette { light, dark };

// A built-in text style as the tables write it. Every built-in style falls
// back to Pragmatica and has no colour of its own.
struct PresetStyleSpec {
    QLatin1StringView family;
    double size = 0;
    std::optional<double> letterSpacing; // logical pixels
    double height = 0;                   // line height as a factor of the size
    std::optional<double> wght;
    std::optional<double> wdth;

    TextStyle toTextStyle() const;
};

// One text style key of a preset: its JSON key, the field of the optional
// form, the field of the resolved form and the built-in value. Both palettes
// use the built-in style.
template <class Optional, class Resolved>
struct PresetStyleRow {
    QLatin1StringView key;
    std::optional<TextStyle> Optional::*optional;
    TextStyle Resolved::*resolved;
    PresetStyleSpec builtIn;
};

// One colour role of a preset, each value 0xRRGGBB and opaque: the built-in
// value, then its light() and dark() palette values.
template <class Optional, class Resolved>
struct PresetColourRow {
    QLatin1StringView key;
    std::optional<QColor> Optional::*optional;
    QColor Resolved::*resolved;
    QRgb builtIn;
    QRgb light;
    QRgb dark;
};

// A text style as a font. Qt 6.4 has no API for font variation axes, so the
// "wght" axis becomes the font weight (same 1..1000 scale) and "wdth" the
// stretch (a percentage, as the axis is). The size is in pixels and the
// letter spacing absolute; the line height is no font property and stays with
// the style. A style without a size gets 14.
QFont textStyleFont(const TextStyle &style);

namespace DesignPreset {

QColor opaque(QRgb rgb);

// "languages": absent and null give nothing; otherwise an object of objects
// whose values are text style objects or null. Throws JsonParseError.
std::optional<PresetLanguages> readLanguages(const QJsonObject &json);
void writeLanguages(QJsonObject &out, const std::optional<PresetLanguages> &languages);

// `json` with every key of `overlay` put in, replacing keys of the same name.
QJsonObject overlaid(QJsonObject json, const QJsonObject &overlay);

namespace detail {
// Absent and null give nothing; a malformed value throws JsonParseError
// naming `key`.
std::optional<TextStyle> readStyle(const QJsonObject &json, QLatin1StringView key);
std::optional<QColor> readColour(const QJsonObject &json, QLatin1StringView key);
} // namespace detail

// Reads the table's keys of `json` into `out`; other keys are ignored.
template <class Optional, class Styles, class Colours>
void readValues(const Styles &styles, const Colours &colours, const QJsonObject &json, Optional &out)
{
    for (const auto &row : styles)
        out.*row.optional = detail::readStyle(json, row.key);
    for (const auto &row : colours)
        out.*row.optional = detail::readColour(json, row.key);
}

// The present values of `in`, by key.
template <class Optional, class Styles, class Colours>
QJsonObject writeValues(const Styles &styles, const Colours &colours, const Optional &in)
{
    QJsonObject out;
    for (const auto &row : styles)
        if (const auto &style = in.*row.optional)
            out.insert(row.key, TextStyleConverter::toJson(*style));
    for (const auto &row : colours)
        if (const auto &colour = in.*row.optional)
            out.insert(row.key, ColorConverterNullable::toText(*colour));
    return out;
}

template <class Optional, class Styles, class Colours>
Optional palette(const Styles &styles, const Colours &colours, DesignPalette which)
{
    Optional out;
    for (const auto &row : styles)
        out.*row.optional = row.builtIn.toTextStyle();
    for (const auto &row : colours)
        out.*row.optional = opaque(which == DesignPalette::light ? row.light : row.dark);
    return out;
}

template <class Resolved, class Styles, class Colours>
void fillBuiltIn(const Styles &styles, const Colours &colours, Resolved &out)
{
    for (const auto &row : styles)
        out.*row.resolved = row.builtIn.toTextStyle();
    for (const auto &row : colours)
        out.*row.resolved = opaque(row.builtIn);
}

// Every value present in `in` replaces the same field of `out`.
template <class Optional, class Resolved, class Styles, class Colours>
void resolve(const Styles &styles, const Colours &colours, const Optional &in, Resolved &out)
{
    for (const auto &row : styles)
        if (const auto &style = in.*row.optional)
            out.*row.resolved = *style;
    for (const auto &row : colours)
        if (const auto &colour = in.*row.optional)
            out.*row.resolved = *colour;
}

template <class Optional, class Resolved, class Styles, class Colours>
Optional toOptional(const Styles &styles, const Colours &colours, const Resolved &in)
{
    Optional out;
    for (const auto &row : styles)
        out.*row.optional = in.*row.resolved;
    for (const auto &row : colours)
        out.*row.optional = in.*row.resolved;
    return out;
}

} // namespace DesignPreset
