#pragma once

#include "app/libs/ornelo_core/models/design_preset.h"
#include "support/libs/json_serializable/json_serializable_model.h"

// The basic preset. The optional form is what "design_config_basic" carries:
// any value may be absent. The resolved form, the only one screens read, has
// every value; its field names carry the light design's colour and the style's
// size, and keep those names in the dark palette, where they hold other values.
// The values themselves are in the table of design_config_basic.cpp.

class DesignConfigBasicOptional : public JsonSerializableModel
{
public:
    std::optional<TextStyle> styleSmall;      // "small"
    std::optional<TextStyle> styleSmall2;     // "small_2"
    std::optional<TextStyle> styleGSmall2;    // "g_small_2"
    std::optional<TextStyle> styleMedium;     // "medium"
    std::optional<TextStyle> styleName;       // "name"
    std::optional<TextStyle> styleBasic;      // "basic"
    std::optional<TextStyle> styleBig;        // "big"
    std::optional<PresetLanguages> languages; // "languages"
    std::optional<QColor> colorPlain1;        // "plain_1"
    std::optional<QColor> colorPlain2;        // "plain_2"
    std::optional<QColor> colorBasic1;        // "basic_1"
    std::optional<QColor> colorBasic2;        // "basic_2"
    std::optional<QColor> colorBasic3;        // "basic_3"
    std::optional<QColor> colorDark1;         // "dark_1"
    std::optional<QColor> colorSuperdark;     // "superdark"
    std::optional<QColor> colorLight;         // "light"
    std::optional<QColor> colorGeneral;       // "general"
    std::optional<QColor> colorGeneralV2;     // "general_v2"
    std::optional<QColor> colorSecondary;     // "secondary"
    std::optional<QColor> colorSecondaryV2;   // "secondary_v2"
    std::optional<QColor> colorGreen;         // "green"
    std::optional<QColor> colorError;         // "error"
    std::optional<QColor> colorSuccess;       // "success"
    std::optional<QColor> colorHint;          // "hint"
    std::optional<QColor> colorProcess;       // "process"

    // Keys the preset does not have are ignored. Throws JsonParseError.
    static DesignConfigBasicOptional fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;

    // The palettes: every text style at its built-in value, the colours of
    // the theme, no languages.
    static DesignConfigBasicOptional light();
    static DesignConfigBasicOptional dark();

    // The preset with the given styles laid over it by key; roles the preset
    // has no key for are dropped. Absent styles change nothing.
    DesignConfigBasicOptional copyWithFontStyle(const std::optional<FontStyles> &fontStyles) const;
    DesignConfigBasicOptional copyWithColorStyle(const std::optional<ColorStyles> &colorStyles) const;
};

class DesignConfigBasic final : public JsonSerializableModel
{
public:
    // The built-in values.
    DesignConfigBasic();

    // Each value from `optional` where present, else from `defaults`. The
    // language styles are the optional form's, or none.
    static DesignConfigBasic fromOptional(const DesignConfigBasicOptional &optional,
                                          const DesignConfigBasic &defaults);
    // A resolved object resolves to itself.
    static DesignConfigBasic fromOptional(const DesignConfigBasic &resolved, const DesignConfigBasic &defaults);

    DesignConfigBasicOptional toOptional() const;
    // Every key with its resolved value, "languages" as an object.
    QJsonObject toJson() const override;

    DesignConfigBasicOptional copyWithFontStyle(const std::optional<FontStyles> &fontStyles) const;
    DesignConfigBasicOptional copyWithColorStyle(const std::optional<ColorStyles> &colorStyles) const;

    TextStyle styleSmall12;         // "small"
    TextStyle styleSmall14;         // "small_2"
    TextStyle styleGSmall2;         // "g_small_2"
    TextStyle styleMedium20;        // "medium"
    TextStyle styleName40;          // "name"
    TextStyle styleBasic60;         // "basic"
    TextStyle styleBig100;          // "big"
    PresetLanguages languages;      // "languages"
    QColor colorPlainFFFFFF;        // "plain_1"
    QColor colorPlain000000;        // "plain_2"
    QColor colorBasicF8F8F8;        // "basic_1"
    QColor colorBasicD8D8D8;        // "basic_2": dividers
    QColor color101010;             // "basic_3": icons, the focused input line
    QColor colorDark606060;         // "dark_1"
    QColor colorSuperDark383838;    // "superdark"
    QColor colorLight202020;        // "light"
    QColor colorGeneralFF1E1E;      // "general": the brand colour, primary buttons
    QColor colorGeneral008D42;      // "general_v2"
    QColor colorSecondaryFEC001;    // "secondary"
    QColor colorSecondaryFE9901;    // "secondary_v2"
    QColor colorGreen43AF00;        // "green"
    QColor colorErrorFF1E1E;        // "error"
    QColor colorSuccess42AF00;      // "success"
    QColor colorHint;               // "hint"
    QColor colorProcess;            // "process"
};
