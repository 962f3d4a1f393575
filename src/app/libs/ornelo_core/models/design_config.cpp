/*
 * Reads a design configuration from JSON in two passes and writes it back. The first pass walks
 * the key table, checks each present value by its kind and puts a normalized copy into a scratch
 * object; the second takes the typed fields out of that object, and the rest is kept in m_carried.
 * Writing starts from the carried part and adds the typed fields. Keys outside the table are
 * dropped. The small readers throw errors with an empty path, and each level above them adds its
 * own key or index on the way up.
 */
#include "app/libs/ornelo_core/models/design_config.h"

#include "app/libs/ornelo_core/models/build_config.h"
#include "app/libs/ornelo_core/models/design_config_basic.h"
#include "app/libs/ornelo_core/models/design_config_classic.h"
#include "app/libs/ornelo_core/models/design_config_modern.h"
#include "app/models/json_read.h"
#include "support/tools/tools_mapper.h"

#include <QJsonArray>

#include <cmath>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Runs one reader and puts `key` in front of the path of any error it throws:
// "color_styles.general", "tapbar_settings[2].order".
template <typename F>
auto atKey(const QString &key, F &&read) -> decltype(read())
{
    // Only JsonParseError is caught, so an exception of another type leaves without a path.
    // Readers have to turn their own failures into JsonParseError first.
    try {
        return read();
    } catch (const JsonParseError &e) {
        throw JsonRead::under(key, e);
    }
}

// Null is treated like a missing key throughout, so a key that was null when read is not written
// back as null.
bool isAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// The three require helpers throw with an empty key because they do not know where the value sits.
// Call them under atKey, or the message will lack that part of the path.
QJsonObject requireObject(const QJsonValue &v)
{
    if (!v.isObject())
        throw JsonParseError(QString(), u"expected an object"_s);
    return v.toObject();
}

QJsonArray requireArray(const QJsonValue &v)
{
    if (!v.isArray())
        throw JsonParseError(QString(), u"expected a list"_s);
    return v.toArray();
}

QString requireText(const QJsonValue &v)
{
    if (!v.isString())
        throw JsonParseError(QString(), u"expected a text"_s);
    return v.toString();
}

// Absent and null give an empty text, and the records below write it back as "". A present value
// of another type fails under its key.
QString optionalText(const QJsonObject &json, const QString &key)
{
    const QJsonValue v = json.value(key);
    if (isAbsent(v))
        return QString();
    return atKey(key, [&] { return requireText(v); });
}

// Keeps a value of any type as it is. False, 0 and "" count as present; only a missing key and
// null give nothing.
std::optional<QJsonValue> optionalAny(const QJsonObject &json, const QString &key)
{
    const QJsonValue v = json.value(key);
    if (isAbsent(v))
        return std::nullopt;
    return v;
}

void putAny(QJsonObject &out, const QString &key, const std::optional<QJsonValue> &v)
{
    if (v)
        out.insert(key, *v);
}

// Reading and writing the colour at once checks the text and brings every accepted spelling into
// the one form toText produces.
QJsonValue colourJson(const QJsonValue &v)
{
    return ColorConverterNullable::toJson(ColorConverterNullable::fromJson(v));
}

// Each element goes through its record and back, so keys the record does not know are lost and
// missing ones are filled in. A tab bar entry {"deeplink": "a"} comes out with "icon" and
// "icon_active" as "" and "order" as 0.
template <typename Record>
QJsonArray recordListJson(const QJsonValue &v)
{
    const QJsonArray list = requireArray(v);
    QJsonArray out;
    for (qsizetype i = 0; i < list.size(); ++i)
        out.append(atKey(u"[%1]"_s.arg(i), [&] { return Record::fromJson(requireObject(list.at(i))).toJson(); }));
    return out;
}

// The loop only checks; the texts it reads are discarded and the list is returned unchanged.
QJsonArray textListJson(const QJsonValue &v)
{
    const QJsonArray list = requireArray(v);
    for (qsizetype i = 0; i < list.size(); ++i)
        atKey(u"[%1]"_s.arg(i), [&] { return requireText(list.at(i)); });
    return list;
}

// What each key holds. The kinds decide how a value is checked and in which
// form it is written back.
enum class Kind {
    Text,
    // Accepted without a check, whatever the JSON type. "caps" relies on this, as true, 1 and
    // "yes" must all get through and are interpreted only when asked for.
    Any,
    Colour,
    Number,
    ColourStyles,
    FontStylesRecord,
    Theme,
    PresetBasic,
    PresetClassic,
    PresetModern,
    ButtonBarList,
    TapBarList,
    Schedule,
    Onboarding,
    TextList,
    Maps,
    Questionnaire,
};

// The key is a view that does not own its characters. The table fills it from string literals,
// which live as long as the program.
struct KeySpec {
    QLatin1StringView key;
    Kind kind;
};

// Every key of a design configuration, in writing order.
const QList<KeySpec> &keySpecs()
{
    // The table decides what survives reading: a key not listed here reaches neither a typed field
    // nor the carried values. A new typed field therefore needs a row here as well as its lines in
    // fromJson and toJson.
    static const QList<KeySpec> specs = {
        {"active_order"_L1, Kind::Text},
        {"alarm_efood"_L1, Kind::Text},
        {"android_notification_icon"_L1, Kind::Text},
        {"app_metrica_app_id"_L1, Kind::Text},
        {"app_metrica_key"_L1, Kind::Text},
        {"apple_tracking"_L1, Kind::Any},
        {"avatar_placeholder_female"_L1, Kind::Text},
        {"avatar_placeholder_male"_L1, Kind::Text},
        {"avatar_placeholder_neutral"_L1, Kind::Text},
        {"background_dish"_L1, Kind::Text},
        {"background_image"_L1, Kind::Text},
        {"banner_label_text_color"_L1, Kind::Colour},
        {"brand_cover_placeholder"_L1, Kind::Text},
        {"button_bar_settings"_L1, Kind::ButtonBarList},
        {"button_border_radius"_L1, Kind::Number},
        {"button_primary_text_color"_L1, Kind::Colour},
        {"button_secondary_text_color"_L1, Kind::Colour},
        {"caps"_L1, Kind::Any},
        {"catalog_cart_button_enabled"_L1, Kind::Any},
        {"category_schedule"_L1, Kind::Schedule},
        {"click_house_user_name"_L1, Kind::Text},
        {"click_house_password"_L1, Kind::Text},
        {"code_type"_L1, Kind::Text},
        {"collapse_modifier_list"_L1, Kind::Any},
        {"color_styles"_L1, Kind::ColourStyles},
        {"color_theme"_L1, Kind::Theme},
        {"confirmation_loyalty_status"_L1, Kind::Any},
        {"design_config_basic"_L1, Kind::PresetBasic},
        {"design_config_classic"_L1, Kind::PresetClassic},
        {"design_config_modern"_L1, Kind::PresetModern},
        {"dish_placeholder"_L1, Kind::Text},
        {"display_mode"_L1, Kind::Text},
        {"email_visibility"_L1, Kind::Any},
        {"favorite_icon_active"_L1, Kind::Text},
        {"favorite_icon_disable"_L1, Kind::Text},
        {"font_styles"_L1, Kind::FontStylesRecord},
        {"header_logo"_L1, Kind::Text},
        {"heart_icon_color"_L1, Kind::Colour},
        {"hide_add_button_in_product_card"_L1, Kind::Any},
        {"homescreen_map"_L1, Kind::Text},
        {"ipad_ios"_L1, Kind::Text},
        {"itc_team_id"_L1, Kind::Text},
        {"level_1"_L1, Kind::Colour},
        {"level_2"_L1, Kind::Colour},
        {"level_3"_L1, Kind::Colour},
        {"level_4"_L1, Kind::Colour},
        {"loyalty_system"_L1, Kind::Text},
        {"nearest_time"_L1, Kind::Any},
        {"map_style"_L1, Kind::Text},
        {"maps"_L1, Kind::Maps},
        {"menu_price_product_only"_L1, Kind::Any},
        {"multibrand_start_screen"_L1, Kind::Text},
        {"mychoice"_L1, Kind::Any},
        {"onboarding"_L1, Kind::Onboarding},
        {"preloader_file"_L1, Kind::Text},
        {"preloader_tone"_L1, Kind::Colour},
        {"preset"_L1, Kind::Text},
        {"product_card_borders"_L1, Kind::Text},
        {"product_image_shape"_L1, Kind::Text},
        {"product_list_price_text_color"_L1, Kind::Colour},
        {"promotion_banner_placeholder"_L1, Kind::Text},
        {"questionnaire"_L1, Kind::Questionnaire},
        {"restaurant_for_delivery_show"_L1, Kind::Any},
        {"rounded_card"_L1, Kind::Number},
        {"rounded_card_margin"_L1, Kind::Number},
        {"service_products"_L1, Kind::TextList},
        {"spent_points_type"_L1, Kind::Text},
        {"spices_dish_image"_L1, Kind::Text},
        {"splash_screen_background"_L1, Kind::Text},
        {"splash_screen_background_video"_L1, Kind::Text},
        {"splash_screen_logo"_L1, Kind::Text},
        {"splash_screen_preloader"_L1, Kind::Any},
        {"splash_screen_surface_color"_L1, Kind::Text},
        {"stamps_done_icon"_L1, Kind::Text},
        {"stop-list"_L1, Kind::Text},
        {"tapbar_settings"_L1, Kind::TapBarList},
        {"tab_active_text_color"_L1, Kind::Colour},
        {"tab_bar_icon_active_color"_L1, Kind::Colour},
        {"team_id"_L1, Kind::Text},
        {"time_changing_control"_L1, Kind::Text},
    };
    return specs;
}

// Checks a present, non-null value and gives it in its written-back form.
// Nothing means the key counts as absent (an unknown theme name, a number
// that does not parse).
std::optional<QJsonValue> normalized(Kind kind, const QJsonValue &v)
{
    switch (kind) {
    case Kind::Text:
        return QJsonValue(requireText(v));
    case Kind::Any:
        return v;
    case Kind::Colour:
        return colourJson(v);
    case Kind::Number: {
        // A value that gives no number drops the key without an error, unlike a text or a colour
        // of the wrong type, which fails the record.
        const auto d = DoubleNullableStringConverter::fromJson(v);
        if (!d)
            return std::nullopt;
        return QJsonValue(*d);
    }
    case Kind::ColourStyles:
        return ColorStyles::fromJson(requireObject(v)).toJson();
    case Kind::FontStylesRecord:
        return FontStyles::fromJson(requireObject(v)).toJson();
    case Kind::Theme:
        // The comparison is exact: "Dark" or true counts as absent, and the theme stays unset.
        if (v == QJsonValue(u"light"_s) || v == QJsonValue(u"dark"_s))
            return v;
        return std::nullopt;
    case Kind::PresetBasic:
        // The preset is checked through its own record but kept as JSON, which is also the form
        // the DesignConfig field holds.
        return DesignConfigBasicOptional::fromJson(requireObject(v)).toJson();
    case Kind::PresetClassic:
        return DesignConfigClassicOptional::fromJson(requireObject(v)).toJson();
    case Kind::PresetModern:
        return DesignConfigModernOptional::fromJson(requireObject(v)).toJson();
    case Kind::ButtonBarList:
        return recordListJson<ButtonBarSetting>(v);
    case Kind::TapBarList:
        return recordListJson<TapBarSetting>(v);
    case Kind::Schedule: {
        // The keys of the map are free names and are all kept. Each interval is completed, so
        // {"a": {"from": "10"}} becomes {"a": {"from": "10", "to": ""}}.
        const QJsonObject map = requireObject(v);
        QJsonObject out;
        for (auto it = map.begin(); it != map.end(); ++it)
            out.insert(it.key(),
                       atKey(it.key(), [&] { return TimeInterval::fromJson(requireObject(it.value())).toJson(); }));
        return out;
    }
    case Kind::Onboarding: {
        // Each entry must be a list of texts. Nothing needs converting, so the map is returned as
        // it came.
        const QJsonObject map = requireObject(v);
        for (auto it = map.begin(); it != map.end(); ++it)
            atKey(it.key(), [&] { return textListJson(it.value()); });
        return map;
    }
    case Kind::TextList:
        return textListJson(v);
    case Kind::Maps:
        return MapsConfig::fromJson(requireObject(v)).toJson();
    case Kind::Questionnaire:
        return DesignConfigQuestionnaire::fromJson(requireObject(v)).toJson();
    }
    // Every kind returns inside the switch. A new kind without a case would end here, and its keys
    // would be dropped silently.
    return std::nullopt;
}

// Take a checked value out of `values` into its typed field.
std::optional<QString> takeText(QJsonObject &values, QLatin1StringView key)
{
    // The key is removed even when its value does not fit, so it cannot linger among the carried
    // values. A missing key gives an undefined value and so an empty field.
    const QJsonValue v = values.take(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<QColor> takeColour(QJsonObject &values, QLatin1StringView key)
{
    // The first pass has already checked and normalized this text, so parsing it again serves only
    // to get the QColor. A missing key comes through as undefined and gives nothing.
    return ColorConverterNullable::fromJson(values.take(key));
}

std::optional<double> takeNumber(QJsonObject &values, QLatin1StringView key)
{
    const QJsonValue v = values.take(key);
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

std::optional<QJsonObject> takeObject(QJsonObject &values, QLatin1StringView key)
{
    const QJsonValue v = values.take(key);
    return v.isObject() ? std::optional<QJsonObject>(v.toObject()) : std::nullopt;
}

// An empty field leaves the object untouched: no null is written, and the key is simply missing.
template <typename T>
void put(QJsonObject &out, QLatin1StringView key, const std::optional<T> &v)
{
    if (v)
        out.insert(key, *v);
}

void putColour(QJsonObject &out, QLatin1StringView key, const std::optional<QColor> &v)
{
    if (v)
        out.insert(key, ColorConverterNullable::toText(*v));
}

// Reads the loose spellings of a flag and gives nothing when the value is not clear, leaving the
// default to the caller. Case is ignored but spaces are not trimmed: "Yes" and 1 are true, "OFF"
// and 0 are false, while 2 and " yes" give nothing.
std::optional<bool> looseBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble()) {
        if (value.toDouble() == 1)
            return true;
        if (value.toDouble() == 0)
            return false;
        return std::nullopt;
    }
    if (value.isString()) {
        const QString t = value.toString().toLower();
        if (t == u"true"_s || t == u"1"_s || t == u"yes"_s || t == u"on"_s)
            return true;
        if (t == u"false"_s || t == u"0"_s || t == u"no"_s || t == u"off"_s)
            return false;
    }
    return std::nullopt;
}

} // namespace

// ------------------------------------------------------------------ TextStyle

std::optional<double> TextStyle::variation(QStringView axis) const
{
    // The loop runs to the end on purpose of its result: the last entry for an axis wins, so
    // "wght" 400 followed by "wght" 700 gives 700.
    std::optional<double> found;
    for (const FontVariation &v : fontVariations)
        if (v.axis == axis)
            found = v.value;
    return found;
}

// ----------------------------------------------------------------- converters

std::optional<QColor> ColorConverterNullable::fromJson(const QJsonValue &value)
{
    // Lets callers pass the result of json.value or take directly, without testing for the key
    // first.
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isString())
        throw JsonParseError(QString(), u"expected a colour text"_s);
    // The mapper reports bad digits with std::invalid_argument, which atKey does not catch.
    // Converting it here gives the message its key path.
    try {
        return ToolsMapper::asColor(value.toString());
    } catch (const std::invalid_argument &) {
        throw JsonParseError(QString(), u"expected a colour text of hexadecimal digits"_s);
    }
}

QJsonValue ColorConverterNullable::toJson(const std::optional<QColor> &color)
{
    if (!color)
        return QJsonValue::Null;
    return toText(*color);
}

QString ColorConverterNullable::toText(const QColor &color)
{
    // The digits are alpha, red, green, blue. Without the padding a colour with a small alpha
    // would lose its leading zeros: fully transparent red is 00ff0000, which prints as "ff0000"
    // and is padded to "#00ff0000".
    return u'#' + QString::number(color.rgba(), 16).rightJustified(8, u'0');
}

TextStyle TextStyleConverter::fromJson(const QJsonObject &json)
{
    TextStyle style;
    style.fontSize = ToolsMapper::asDoubleNullable(json.value("size"_L1));
    // The spacing in the file is a percentage of the font size, while the field holds pixels: 4 at
    // size 12 gives 12 * 4 / 100 = 0.48. Without a size there is nothing to take the percentage
    // of, and the spacing is dropped.
    const auto letter = ToolsMapper::asDoubleNullable(json.value("letter_spacing"_L1));
    // Rounded to nine places, as toJson() rounds the percentage, so a style
    // written and read again (the design service does so on every rebuild)
    // keeps its exact spacing: 0.24 px at 14, not 0.23999999996.
    if (style.fontSize && letter)
        style.letterSpacing = std::round(*style.fontSize * *letter / 100 * 1e9) / 1e9;
    const auto width = ToolsMapper::asDoubleNullable(json.value("width"_L1));
    const auto weight = ToolsMapper::asDoubleNullable(json.value("weight"_L1));
    style.height = ToolsMapper::asDoubleNullable(json.value("height"_L1));

    // The family is the one required entry of a style. If it is missing or null, the style fails,
    // and with it the whole design configuration.
    const QJsonValue familyValue = json.value("font_family"_L1);
    if (!familyValue.isString())
        throw JsonParseError(u"font_family"_s, u"expected a text"_s);
    // A font file path names its family: "fonts/Brand-Bold.ttf" -> "Brand-Bold".
    QString family = familyValue.toString();
    // The folder is cut off before the dot is searched for; otherwise "../fonts/Brand.ttf" would
    // be cut at its first character and leave an empty family.
    if (const qsizetype slash = family.lastIndexOf(u'/'); slash >= 0)
        family = family.mid(slash + 1);
    // Cuts at the first dot, not the last, so "Brand.v2.ttf" gives "Brand". A plain family name
    // without a dot stays whole.
    if (const qsizetype dot = family.indexOf(u'.'); dot >= 0)
        family = family.left(dot);
    style.fontFamily = family;
    // The fallback is set on every read and not written by toJson, so it is not part of the
    // configuration format.
    style.fontFamilyFallback = {u"Pragmatica"_s};

    // An axis is added only when its number is given. toJson finds the two again by these names,
    // so the names must match on both sides.
    if (weight)
        style.fontVariations.append({u"wght"_s, *weight});
    if (width)
        style.fontVariations.append({u"wdth"_s, *width});
    return style;
}

QJsonObject TextStyleConverter::toJson(const TextStyle &style)
{
    // Stays null when spacing or size is missing, and also for size 0, which would mean dividing
    // by zero.
    QJsonValue letter = QJsonValue::Null;
    if (style.letterSpacing && style.fontSize && *style.fontSize != 0) {
        // Back to a percentage. Rounded to nine places so that 0.48 px at 12
        // is written as 4, not 4.000000000000001, and a configuration that is
        // read and written again stays the same.
        const double percent = *style.letterSpacing / *style.fontSize * 100;
        letter = std::round(percent * 1e9) / 1e9;
    }
    // These four keys are written in every case, with null for a missing number, whereas weight
    // and width are left out when unset. The family is written in its shortened form, which reads
    // back as the same name.
    QJsonObject out{
        {u"size"_s, style.fontSize ? QJsonValue(*style.fontSize) : QJsonValue(QJsonValue::Null)},
        {u"height"_s, style.height ? QJsonValue(*style.height) : QJsonValue(QJsonValue::Null)},
        {u"font_family"_s, style.fontFamily},
        {u"letter_spacing"_s, letter},
    };
    if (const auto weight = style.variation(u"wght"))
        out.insert(u"weight"_s, *weight);
    if (const auto width = style.variation(u"wdth"))
        out.insert(u"width"_s, *width);
    return out;
}

std::optional<TextStyle> TextStyleConverterNullable::fromJson(const QJsonValue &value)
{
    // An absent style is allowed, but a present one must be an object with a family. An empty
    // object is therefore an error, not an empty style.
    if (isAbsent(value))
        return std::nullopt;
    return TextStyleConverter::fromJson(requireObject(value));
}

QJsonValue TextStyleConverterNullable::toJson(const std::optional<TextStyle> &style)
{
    if (!style)
        return QJsonValue::Null;
    return TextStyleConverter::toJson(*style);
}

std::optional<double> DoubleNullableStringConverter::fromJson(const QJsonValue &value)
{
    return ToolsMapper::asDoubleNullable(value);
}

QJsonValue DoubleNullableStringConverter::toJson(const std::optional<double> &value)
{
    if (!value)
        return QJsonValue::Null;
    return *value;
}

// ------------------------------------------------------------- style records

namespace {
using ColourRole = std::optional<QColor> ColorStyles::*;
// Pairs each key with a pointer to its field, so reading and writing walk the same list and cannot
// drift apart. A colour field missing from the list would be neither read nor written.
const QList<std::pair<QLatin1StringView, ColourRole>> &colourRoles()
{
    static const QList<std::pair<QLatin1StringView, ColourRole>> roles = {
        {"plain_1"_L1, &ColorStyles::plain1},
        {"plain_2"_L1, &ColorStyles::plain2},
        {"basic_1"_L1, &ColorStyles::basic1},
        {"basic_2"_L1, &ColorStyles::basic2},
        {"basic_3"_L1, &ColorStyles::basic3},
        {"dark_1"_L1, &ColorStyles::dark1},
        {"dark_2"_L1, &ColorStyles::dark2},
        {"general"_L1, &ColorStyles::general},
        {"secondary"_L1, &ColorStyles::secondary},
        {"tertiary"_L1, &ColorStyles::tertiary},
        {"superdark"_L1, &ColorStyles::superdark},
        {"light"_L1, &ColorStyles::light},
        {"hint"_L1, &ColorStyles::hint},
        {"error"_L1, &ColorStyles::error},
        {"success"_L1, &ColorStyles::success},
        {"active_order_color"_L1, &ColorStyles::activeOrderColor},
        {"order_complite"_L1, &ColorStyles::orderComplite},
        {"order_error"_L1, &ColorStyles::orderError},
        {"bottombar_background"_L1, &ColorStyles::bottombarBackground},
        {"bottombar_icon"_L1, &ColorStyles::bottombarIcon},
        {"flex_background"_L1, &ColorStyles::flexBackground},
    };
    return roles;
}

using FontRole = std::optional<TextStyle> FontStyles::*;
// The same scheme for the text styles: a new style needs its field and one row here, and both
// directions follow.
const QList<std::pair<QLatin1StringView, FontRole>> &fontRoles()
{
    static const QList<std::pair<QLatin1StringView, FontRole>> roles = {
        {"small"_L1, &FontStyles::small}, {"small_2"_L1, &FontStyles::small2}, {"medium"_L1, &FontStyles::medium},
        {"name"_L1, &FontStyles::name},   {"basic"_L1, &FontStyles::basic},    {"big"_L1, &FontStyles::big},
        {"title"_L1, &FontStyles::title},
    };
    return roles;
}
} // namespace

ColorStyles ColorStyles::fromJson(const QJsonObject &json)
{
    ColorStyles styles;
    // The key is copied into the lambda by name because C++17 does not allow a structured binding
    // to be captured directly. The first bad colour ends the loop, and its error carries the
    // role's key.
    for (const auto &[key, field] : colourRoles())
        styles.*field = atKey(key, [&json, key = key] { return ColorConverterNullable::fromJson(json.value(key)); });
    return styles;
}

QJsonObject ColorStyles::toJson() const
{
    // Unset roles are left out, so a record without colours is written as an empty object.
    QJsonObject out;
    for (const auto &[key, field] : colourRoles())
        putColour(out, key, this->*field);
    return out;
}

FontStyles FontStyles::fromJson(const QJsonObject &json)
{
    FontStyles styles;
    for (const auto &[key, field] : fontRoles())
        styles.*field =
            atKey(key, [&json, key = key] { return TextStyleConverterNullable::fromJson(json.value(key)); });
    return styles;
}

QJsonObject FontStyles::toJson() const
{
    QJsonObject out;
    // Only styles that are set are written. This differs from the nullable converter, which gives
    // an explicit null.
    for (const auto &[key, field] : fontRoles())
        if (const auto &style = this->*field)
            out.insert(key, TextStyleConverter::toJson(*style));
    return out;
}

// ----------------------------------------------------------- carried records

ButtonBarSetting ButtonBarSetting::fromJson(const QJsonObject &json)
{
    ButtonBarSetting s;
    s.link = optionalText(json, u"link"_s);
    s.labels = optionalAny(json, u"labels"_s);
    return s;
}

QJsonObject ButtonBarSetting::toJson() const
{
    // The link is written even when empty, while labels appear only if they were present when
    // read.
    QJsonObject out{{u"link"_s, link}};
    putAny(out, u"labels"_s, labels);
    return out;
}

TimeInterval TimeInterval::fromJson(const QJsonObject &json)
{
    TimeInterval t;
    t.from = optionalText(json, u"from"_s);
    t.to = optionalText(json, u"to"_s);
    return t;
}

QJsonObject TimeInterval::toJson() const
{
    // Both ends are written in every case; one that was absent becomes "". The texts are not
    // checked to be times, nor is their order compared.
    return QJsonObject{{u"from"_s, from}, {u"to"_s, to}};
}

MapsConfig MapsConfig::fromJson(const QJsonObject &json)
{
    // Each entry must be a text if present. Absent ones are written back as "", so the record
    // comes out with all five keys.
    MapsConfig m;
    m.mapService = optionalText(json, u"map_service"_s);
    m.homescreenMap = optionalText(json, u"homescreen_map"_s);
    m.mapStyle = optionalText(json, u"map_style"_s);
    m.apiKey = optionalText(json, u"api_key"_s);
    m.yandexWebApiKey = optionalText(json, u"yandex_web_api_key"_s);
    return m;
}

QJsonObject MapsConfig::toJson() const
{
    return QJsonObject{{u"map_service"_s, mapService},
                       {u"homescreen_map"_s, homescreenMap},
                       {u"map_style"_s, mapStyle},
                       {u"api_key"_s, apiKey},
                       {u"yandex_web_api_key"_s, yandexWebApiKey}};
}

DesignConfigQuestionnaire DesignConfigQuestionnaire::fromJson(const QJsonObject &json)
{
    DesignConfigQuestionnaire q;
    // The answers are kept in whatever type they came, so false remains a present value and is
    // written back as false.
    q.sex = optionalAny(json, u"sex"_s);
    q.email = optionalAny(json, u"email"_s);
    q.lastName = optionalAny(json, u"last_name"_s);
    q.birthDate = optionalAny(json, u"birth_date"_s);
    q.firstName = optionalAny(json, u"first_name"_s);
    return q;
}

QJsonObject DesignConfigQuestionnaire::toJson() const
{
    QJsonObject out;
    putAny(out, u"sex"_s, sex);
    putAny(out, u"email"_s, email);
    putAny(out, u"last_name"_s, lastName);
    putAny(out, u"birth_date"_s, birthDate);
    putAny(out, u"first_name"_s, firstName);
    return out;
}

// -------------------------------------------------------------- DesignConfig

const QStringList &DesignConfig::knownKeys()
{
    // Built once from the same table that fromJson walks, so the list of known keys cannot differ
    // from the keys actually read.
    static const QStringList keys = [] {
        QStringList out;
        for (const KeySpec &carried : keySpecs())
            out << QString(carried.key);
        return out;
    }();
    return keys;
}

DesignConfig DesignConfig::fromJson(const QJsonObject &json)
{
    // Check every key first, so a malformed carried value fails the record as
    // surely as a malformed one this program uses.
    QJsonObject values;
    for (const KeySpec &carried : keySpecs()) {
        const QJsonValue v = json.value(carried.key);
        if (isAbsent(v))
            continue;
        // A value that normalizes to nothing is not inserted, so from here on it is the same as a
        // key that was never there. Errors leave this loop with the full path, for example
        // "color_styles.general".
        if (const auto n = atKey(carried.key, [&] { return normalized(carried.kind, v); }))
            values.insert(carried.key, *n);
    }

    // Every take below removes its key from the scratch object. A field read without removing it
    // would also stay among the carried values and could come back in toJson after being cleared.
    DesignConfig c;
    c.avatarPlaceholderFemale = takeText(values, "avatar_placeholder_female"_L1);
    c.avatarPlaceholderMale = takeText(values, "avatar_placeholder_male"_L1);
    c.avatarPlaceholderNeutral = takeText(values, "avatar_placeholder_neutral"_L1);
    c.backgroundDish = takeText(values, "background_dish"_L1);
    c.bannerLabelTextColor = takeColour(values, "banner_label_text_color"_L1);
    c.buttonBorderRadius = takeNumber(values, "button_border_radius"_L1);
    c.buttonPrimaryTextColor = takeColour(values, "button_primary_text_color"_L1);
    c.buttonSecondaryTextColor = takeColour(values, "button_secondary_text_color"_L1);
    // Taking a missing key would store an undefined value in the optional and make it look set,
    // hence the test first.
    if (values.contains("caps"_L1))
        c.caps = values.take("caps"_L1);
    // The styles are parsed a second time, now from the normalized JSON, to fill the typed record.
    if (const auto styles = takeObject(values, "color_styles"_L1))
        c.colorStyles = ColorStyles::fromJson(*styles);
    // The first pass lets only "light" and "dark" through, so whatever is not dark here is light.
    if (const auto theme = takeText(values, "color_theme"_L1))
        c.colorTheme = *theme == u"dark"_s ? ColorTheme::dark : ColorTheme::light;
    c.designConfigBasic = takeObject(values, "design_config_basic"_L1);
    c.designConfigClassic = takeObject(values, "design_config_classic"_L1);
    c.designConfigModern = takeObject(values, "design_config_modern"_L1);
    c.dishPlaceholder = takeText(values, "dish_placeholder"_L1);
    if (const auto styles = takeObject(values, "font_styles"_L1))
        c.fontStyles = FontStyles::fromJson(*styles);
    c.preloaderFile = takeText(values, "preloader_file"_L1);
    c.preloaderTone = takeColour(values, "preloader_tone"_L1);
    c.preset = takeText(values, "preset"_L1);
    c.productImageShape = takeText(values, "product_image_shape"_L1);
    c.productListPriceTextColor = takeColour(values, "product_list_price_text_color"_L1);
    c.promotionBannerPlaceholder = takeText(values, "promotion_banner_placeholder"_L1);
    c.roundedCard = takeNumber(values, "rounded_card"_L1);
    // Must come after the last take: what remains is exactly the set of checked values that have
    // no typed field.
    c.m_carried = values;
    return c;
}

QJsonObject DesignConfig::toJson() const
{
    // The carried values and the typed fields share no key after fromJson, so the inserts below
    // add to this copy. A typed field that has been cleared since reading is simply missing from
    // the result.
    QJsonObject out = m_carried;
    put(out, "avatar_placeholder_female"_L1, avatarPlaceholderFemale);
    put(out, "avatar_placeholder_male"_L1, avatarPlaceholderMale);
    put(out, "avatar_placeholder_neutral"_L1, avatarPlaceholderNeutral);
    put(out, "background_dish"_L1, backgroundDish);
    putColour(out, "banner_label_text_color"_L1, bannerLabelTextColor);
    put(out, "button_border_radius"_L1, buttonBorderRadius);
    putColour(out, "button_primary_text_color"_L1, buttonPrimaryTextColor);
    putColour(out, "button_secondary_text_color"_L1, buttonSecondaryTextColor);
    // Written in its original form: "yes" stays "yes" and is not turned into true.
    put(out, "caps"_L1, caps);
    if (colorStyles)
        out.insert("color_styles"_L1, colorStyles->toJson());
    if (colorTheme)
        out.insert("color_theme"_L1, *colorTheme == ColorTheme::dark ? u"dark"_s : u"light"_s);
    put(out, "design_config_basic"_L1, designConfigBasic);
    put(out, "design_config_classic"_L1, designConfigClassic);
    put(out, "design_config_modern"_L1, designConfigModern);
    put(out, "dish_placeholder"_L1, dishPlaceholder);
    if (fontStyles)
        out.insert("font_styles"_L1, fontStyles->toJson());
    put(out, "preloader_file"_L1, preloaderFile);
    putColour(out, "preloader_tone"_L1, preloaderTone);
    put(out, "preset"_L1, preset);
    put(out, "product_image_shape"_L1, productImageShape);
    putColour(out, "product_list_price_text_color"_L1, productListPriceTextColor);
    put(out, "promotion_banner_placeholder"_L1, promotionBannerPlaceholder);
    put(out, "rounded_card"_L1, roundedCard);
    return out;
}

bool DesignConfig::isBasic() const
{
    // The preset name must match exactly, case included. With no preset or an unknown one, this
    // and the two tests below are all false, so callers need a branch for that case.
    return preset && *preset == "basic"_L1;
}

bool DesignConfig::isClassic() const
{
    return preset && *preset == "classic"_L1;
}

bool DesignConfig::isModern() const
{
    return preset && *preset == "modern"_L1;
}

bool DesignConfig::isDefaultUpperCase() const
{
    if (!caps)
        return true;
    // Upper case is switched off only by a value that clearly reads as false, such as false, 0 or
    // "off". An absent flag, 2 or "maybe" all leave it on.
    return looseBool(*caps).value_or(true);
}

ProductImageShape DesignConfig::getProductImageShape() const
{
    // Only the exact text "rectangle" gives a rectangle; an absent or unknown shape falls back to
    // a square.
    return productImageShape && *productImageShape == "rectangle"_L1 ? ProductImageShape::rectangle
                                                                     : ProductImageShape::square;
}

DesignConfig DesignConfig::copyWith(std::optional<QJsonObject> basic, std::optional<QJsonObject> classic,
                                    std::optional<QJsonObject> modern) const
{
    // Copies everything, the carried values included, and then replaces all three presets. An
    // empty argument clears its preset and does not keep the old one, so a caller changing one
    // preset has to pass the other two along.
    DesignConfig c = *this;
    c.designConfigBasic = std::move(basic);
    c.designConfigClassic = std::move(classic);
    c.designConfigModern = std::move(modern);
    return c;
}
