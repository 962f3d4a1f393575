/*
 * Turns preset JSON into styles and colours and back, and text styles into Qt fonts. The header's
 * templates walk a preset's table and call readStyle() or readColour() once per row, while the
 * per-language styles go through readLanguages() and writeLanguages(), whose keys come from the
 * data and not from a table. Parse errors rise through atKey(), which adds the key of each level
 * on the way out. No state is kept between calls.
 */
#include "app/libs/ornelo_core/models/design_preset.h"

#include "app/models/json_read.h"

#include <QtMath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool isAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// A malformed style "small" of language "ru" passes two of these on its way out: the inner one
// adds "ru.small", the outer one "languages". Other exception types pass through unchanged.
template <typename F>
auto atKey(const QString &key, F &&read) -> decltype(read())
{
    try {
        return read();
    } catch (const JsonParseError &e) {
        throw JsonRead::under(key, e);
    }
}

QJsonObject requireObject(const QJsonValue &v)
{
    if (!v.isObject())
        throw JsonParseError(QString(), u"expected an object"_s);
    return v.toObject();
}

} // namespace

TextStyle PresetStyleSpec::toTextStyle() const
{
    TextStyle style;
    style.fontSize = size;
    style.letterSpacing = letterSpacing;
    style.height = height;
    style.fontFamily = QString(family);
    style.fontFamilyFallback = {u"Pragmatica"_s};
    // An axis the spec leaves empty is not listed at all, so textStyleFont() leaves that property
    // of the font at Qt's default.
    if (wght)
        style.fontVariations.append({u"wght"_s, *wght});
    if (wdth)
        style.fontVariations.append({u"wdth"_s, *wdth});
    return style;
}

QFont textStyleFont(const TextStyle &style)
{
    QFont font;
    QStringList families{style.fontFamily};
    for (const QString &fallback : style.fontFamilyFallback)
        if (!families.contains(fallback))
            families << fallback;
    font.setFamilies(families);
    // QFont refuses a pixel size of 0 or less, so a size of 0.4, which rounds to 0, becomes 1.
    font.setPixelSize(std::max(1, qRound(style.fontSize.value_or(14))));
    // Texts are laid out to the design's widths. Hinted only vertically,
    // glyphs keep the widths the face was designed with, as Linux draws them;
    // Windows' default hints them fully, rounding every advance up to a
    // whole pixel, so a line that fits on Linux is wider there and cut.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    if (const auto weight = style.variation(u"wght"))
        font.setWeight(static_cast<QFont::Weight>(std::clamp(qRound(*weight), 1, 1000)));
    if (const auto width = style.variation(u"wdth"))
        font.setStretch(std::clamp(qRound(*width), 1, 4000));
    if (style.letterSpacing)
        font.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing);
    return font;
}

namespace DesignPreset {

// The tables write 0xRRGGBB, whose top byte is 0, and fromRgba() reads that byte as alpha.
// 0xD1B155 therefore becomes 0xFFD1B155; without the OR it would be fully transparent.
QColor opaque(QRgb rgb)
{
    return QColor::fromRgba(0xff000000u | rgb);
}

std::optional<PresetLanguages> readLanguages(const QJsonObject &json)
{
    const QJsonValue value = json.value("languages"_L1);
    if (isAbsent(value))
        return std::nullopt;
    return atKey(u"languages"_s, [&] {
        PresetLanguages out;
        const QJsonObject languages = requireObject(value);
        for (auto lang = languages.begin(); lang != languages.end(); ++lang) {
            const QJsonObject styles = atKey(lang.key(), [&] { return requireObject(lang.value()); });
            // The entry is made before its styles are read, so a language with an empty object
            // stays in the result as an empty map.
            QMap<QString, std::optional<TextStyle>> &outStyles = out[lang.key()];
            for (auto it = styles.begin(); it != styles.end(); ++it)
                outStyles.insert(it.key(), atKey(lang.key() + u'.' + it.key(), [&] {
                                     return TextStyleConverterNullable::fromJson(it.value());
                                 }));
        }
        return out;
    });
}

void writeLanguages(QJsonObject &out, const std::optional<PresetLanguages> &languages)
{
    if (!languages)
        return;
    QJsonObject json;
    for (auto lang = languages->begin(); lang != languages->end(); ++lang) {
        QJsonObject styles;
        for (auto it = lang->begin(); it != lang->end(); ++it)
            styles.insert(it.key(), TextStyleConverterNullable::toJson(it.value()));
        json.insert(lang.key(), styles);
    }
    out.insert("languages"_L1, json);
}

// A key in both objects takes the overlay's value, the reverse of _mergeMaps() in the design
// service, where the earlier map wins. `json` is a copy, so the caller's object stays as it was.
QJsonObject overlaid(QJsonObject json, const QJsonObject &overlay)
{
    for (auto it = overlay.begin(); it != overlay.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

namespace detail {

// A missing key reads as an undefined value, which the nullable converter takes like null.
std::optional<TextStyle> readStyle(const QJsonObject &json, QLatin1StringView key)
{
    return atKey(QString(key), [&] { return TextStyleConverterNullable::fromJson(json.value(key)); });
}

std::optional<QColor> readColour(const QJsonObject &json, QLatin1StringView key)
{
    return atKey(QString(key), [&] { return ColorConverterNullable::fromJson(json.value(key)); });
}

} // namespace detail

} // namespace DesignPreset
