#pragma once

#include "support/libs/json_serializable/json_serializable_model.h"

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How the guest display looks: the design preset, the theme, colour and text
// style overrides, the settings of each preset, corner radii and placeholder
// image links. The same JSON carries many keys this program does not act on;
// they are checked, kept and written back, so a configuration passes through
// without loss. A malformed value anywhere makes the whole record fail with a
// JsonParseError naming the key path: half a design is worse than none.

enum class ColorTheme { light, dark };
enum class ProductImageShape { rectangle, square };

struct FontVariation {
    QString axis; // "wght", "wdth"
    double value = 0;
    bool operator==(const FontVariation &) const = default;
};

// A text style as the design files describe it. Unset values are inherited
// from wherever the style is used.
struct TextStyle {
    std::optional<double> fontSize;
    std::optional<double> letterSpacing; // logical pixels
    std::optional<double> height;        // line height as a factor of the font size
    QString fontFamily;
    QStringList fontFamilyFallback;
    QList<FontVariation> fontVariations; // in the order the axes are applied
    std::optional<QColor> color;

    // The value of a variation axis; the last one wins when an axis repeats.
    std::optional<double> variation(QStringView axis) const;
    bool operator==(const TextStyle &) const = default;
};

// Colour text <-> colour. Written back as "#aarrggbb", lower case.
struct ColorConverterNullable {
    // Absent and null give nothing; anything but a hexadecimal text throws.
    static std::optional<QColor> fromJson(const QJsonValue &value);
    static QJsonValue toJson(const std::optional<QColor> &color);
    static QString toText(const QColor &color);
};

// Text style object <-> text style. "letter_spacing" in JSON is a percentage
// of the font size; in the style it is in pixels.
struct TextStyleConverter {
    // Throws when "font_family" is not a text.
    static TextStyle fromJson(const QJsonObject &json);
    static QJsonObject toJson(const TextStyle &style);
};

struct TextStyleConverterNullable {
    static std::optional<TextStyle> fromJson(const QJsonValue &value);
    static QJsonValue toJson(const std::optional<TextStyle> &style);
};

// Radii and other sizes: a JSON number, or a text holding one.
struct DoubleNullableStringConverter {
    static std::optional<double> fromJson(const QJsonValue &value);
    static QJsonValue toJson(const std::optional<double> &value);
};

// Colour overrides laid over the active preset by role name.
class ColorStyles final : public JsonSerializableModel
{
public:
    std::optional<QColor> plain1;             // "plain_1"
    std::optional<QColor> plain2;             // "plain_2"
    std::optional<QColor> basic1;             // "basic_1"
    std::optional<QColor> basic2;             // "basic_2"
    std::optional<QColor> basic3;             // "basic_3"
    std::optional<QColor> dark1;              // "dark_1"
    std::optional<QColor> dark2;              // "dark_2"
    std::optional<QColor> general;            // "general"
    std::optional<QColor> secondary;          // "secondary"
    std::optional<QColor> tertiary;           // "tertiary"
    std::optional<QColor> superdark;          // "superdark"
    std::optional<QColor> light;              // "light"
    std::optional<QColor> hint;               // "hint"
    std::optional<QColor> error;              // "error"
    std::optional<QColor> success;            // "success"
    std::optional<QColor> activeOrderColor;   // "active_order_color": no preset has this role
    std::optional<QColor> orderComplite;      // "order_complite": no preset has this role
    std::optional<QColor> orderError;         // "order_error": no preset has this role
    std::optional<QColor> bottombarBackground; // "bottombar_background": no preset has this role
    std::optional<QColor> bottombarIcon;      // "bottombar_icon": no preset has this role
    std::optional<QColor> flexBackground;     // "flex_background": no preset has this role

    static ColorStyles fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;
};

// Text style overrides laid over the active preset by key name.
class FontStyles final : public JsonSerializableModel
{
public:
    std::optional<TextStyle> small;  // "small"
    std::optional<TextStyle> small2; // "small_2"
    std::optional<TextStyle> medium; // "medium"
    std::optional<TextStyle> name;   // "name"
    std::optional<TextStyle> basic;  // "basic"
    std::optional<TextStyle> big;    // "big"
    std::optional<TextStyle> title;  // "title": only the classic preset has it

    static FontStyles fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;
};

// The records below are carried: read, checked and written back, never acted on.

class ButtonBarSetting final : public JsonSerializableModel
{
public:
    QString link;                     // "link"
    std::optional<QJsonValue> labels; // "labels", any JSON value

    static ButtonBarSetting fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;
};

class TimeInterval final : public JsonSerializableModel
{
public:
    QString from; // "from"
    QString to;   // "to"

    static TimeInterval fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;
};

class MapsConfig final : public JsonSerializableModel
{
public:
    QString mapService;      // "map_service"
    QString homescreenMap;   // "homescreen_map"
    QString mapStyle;        // "map_style"
    QString apiKey;          // "api_key": a credential, masked in every log line
    QString yandexWebApiKey; // "yandex_web_api_key": a credential, masked in every log line

    static MapsConfig fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;
};

class DesignConfigQuestionnaire final : public JsonSerializableModel
{
public:
    std::optional<QJsonValue> sex;       // "sex"
    std::optional<QJsonValue> email;     // "email"
    std::optional<QJsonValue> lastName;  // "last_name"
    std::optional<QJsonValue> birthDate; // "birth_date"
    std::optional<QJsonValue> firstName; // "first_name"

    static DesignConfigQuestionnaire fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;
};

class DesignConfig final : public JsonSerializableModel
{
public:
    // The keys this program acts on. Every field is optional; DesignConfig()
    // is the empty design configuration.
    std::optional<QString> avatarPlaceholderFemale;   // "avatar_placeholder_female"
    std::optional<QString> avatarPlaceholderMale;     // "avatar_placeholder_male"
    std::optional<QString> avatarPlaceholderNeutral;  // "avatar_placeholder_neutral"
    std::optional<QString> backgroundDish;            // "background_dish": recommendations in background-dish mode
    std::optional<QColor> bannerLabelTextColor;       // "banner_label_text_color"
    std::optional<double> buttonBorderRadius;         // "button_border_radius"
    std::optional<QColor> buttonPrimaryTextColor;     // "button_primary_text_color"
    std::optional<QColor> buttonSecondaryTextColor;   // "button_secondary_text_color"
    std::optional<QJsonValue> caps;                   // "caps": read through isDefaultUpperCase()
    std::optional<ColorStyles> colorStyles;           // "color_styles"
    std::optional<ColorTheme> colorTheme;             // "color_theme"
    // "design_config_basic", "design_config_classic", "design_config_modern":
    // the optional form of each preset, checked and kept in its JSON form
    // (only the keys the preset has, values in their written-back form).
    std::optional<QJsonObject> designConfigBasic;
    std::optional<QJsonObject> designConfigClassic;
    std::optional<QJsonObject> designConfigModern;
    std::optional<QString> dishPlaceholder;           // "dish_placeholder"
    std::optional<FontStyles> fontStyles;             // "font_styles"
    std::optional<QString> preloaderFile;             // "preloader_file"
    std::optional<QColor> preloaderTone;              // "preloader_tone"
    std::optional<QString> preset;                    // "preset": "basic", "classic" or "modern"
    std::optional<QString> productImageShape;         // "product_image_shape"
    std::optional<QColor> productListPriceTextColor;  // "product_list_price_text_color"
    std::optional<QString> promotionBannerPlaceholder; // "promotion_banner_placeholder"
    std::optional<double> roundedCard;                // "rounded_card"

    static DesignConfig fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;

    bool isBasic() const;
    bool isClassic() const;
    bool isModern() const;
    // Texts are upper-cased unless "caps" clearly says no.
    bool isDefaultUpperCase() const;
    ProductImageShape getProductImageShape() const;

    // The same configuration with the three preset objects replaced.
    DesignConfig copyWith(std::optional<QJsonObject> basic, std::optional<QJsonObject> classic,
                          std::optional<QJsonObject> modern) const;

    // A carried key in its written-back form; undefined when absent.
    QJsonValue carriedValue(const QString &key) const { return m_carried.value(key); }
    const QJsonObject &carried() const { return m_carried; }

    // Every key a design configuration may hold, in writing order.
    static const QStringList &knownKeys();

private:
    QJsonObject m_carried;
};
