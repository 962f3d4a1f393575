#pragma once

#include "app/libs/ornelo_core/models/design_preset.h"
#include "support/libs/json_serializable/json_serializable_model.h"

// The classic preset. The optional form is what "design_config_classic"
// carries: any value may be absent. The resolved form, the only one screens
// read, has every value; its field names carry the built-in colour and the
// style's size, and keep those names in the light palette, where they hold
// other values. The values themselves are in the table of
// design_config_classic.cpp.

class DesignConfigClassicOptional : public JsonSerializableModel
{
public:
    std::optional<TextStyle> styleSmall;      // "small"
    std::optional<TextStyle> styleSmall2;     // "small_2"
    std::optional<TextStyle> styleMedium;     // "medium"
    std::optional<TextStyle> styleName;       // "name"
    std::optional<TextStyle> styleBasic;      // "basic"
    std::optional<TextStyle> styleBig;        // "big"
    std::optional<TextStyle> styleTitle;      // "title"
    std::optional<PresetLanguages> languages; // "languages"
    std::optional<QColor> colorBasic1;        // "basic_1"
    std::optional<QColor> colorBasic2;        // "basic_2"
    std::optional<QColor> colorBasic3;        // "basic_3"
    std::optional<QColor> colorDark1;         // "dark_1"
    std::optional<QColor> colorDark2;         // "dark_2"
    std::optional<QColor> colorSuperdark;     // "superdark"
    std::optional<QColor> colorPlain1;        // "plain_1"
    std::optional<QColor> colorGeneral;       // "general"
    std::optional<QColor> colorSecondary;     // "secondary"
    std::optional<QColor> colorTertiary;      // "tertiary"
    std::optional<QColor> colorHint;          // "hint"
    std::optional<QColor> colorError;         // "error"
    std::optional<QColor> colorSuccess;       // "success"
    std::optional<QColor> colorProcess;       // "process"

    // Keys the preset does not have are ignored. Throws JsonParseError.
    static DesignConfigClassicOptional fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;

    // The palettes: every text style at its built-in value, the colours of
    // the theme, no languages.
    static DesignConfigClassicOptional light();
    static DesignConfigClassicOptional dark();

    // The preset with the given styles laid over it by key; roles the preset
    // has no key for are dropped. Absent styles change nothing.
    DesignConfigClassicOptional copyWithFontStyle(const std::optional<FontStyles> &fontStyles) const;
    DesignConfigClassicOptional copyWithColorStyle(const std::optional<ColorStyles> &colorStyles) const;
};

class DesignConfigClassic final : public JsonSerializableModel
{
public:
    // The built-in values (the same colours as the dark palette).
    DesignConfigClassic();

    // Each value from `optional` where present, else from `defaults`. The
    // language styles are the optional form's, or none.
    static DesignConfigClassic fromOptional(const DesignConfigClassicOptional &optional,
                                            const DesignConfigClassic &defaults);
    // A resolved object resolves to itself.
    static DesignConfigClassic fromOptional(const DesignConfigClassic &resolved, const DesignConfigClassic &defaults);

    DesignConfigClassicOptional toOptional() const;
    // Every key with its resolved value, "languages" as an object.
    QJsonObject toJson() const override;

    DesignConfigClassicOptional copyWithFontStyle(const std::optional<FontStyles> &fontStyles) const;
    DesignConfigClassicOptional copyWithColorStyle(const std::optional<ColorStyles> &colorStyles) const;

    TextStyle styleSmall12;         // "small"
    TextStyle styleSmall14;         // "small_2"
    TextStyle styleMedium20;        // "medium"
    TextStyle styleName50;          // "name"
    TextStyle styleBasic60;         // "basic": Pragmatica 50, despite the name
    TextStyle styleBig110;          // "big"
    TextStyle styleTitle70;         // "title"
    PresetLanguages languages;      // "languages"
    QColor colorBasicF8F8F8;        // "basic_1"
    QColor colorBasicD8D8D8;        // "basic_2": icons
    QColor colorBasic080808;        // "basic_3": text on the primary button
    QColor colorDark808080;         // "dark_1": the focused input line
    QColor colorDark686868;         // "dark_2"
    QColor colorSuperDark303030;    // "superdark"
    QColor colorPlain000000;        // "plain_1"
    QColor colorGeneralD1B155;      // "general": the brand colour, primary buttons
    QColor colorSecondary625225;    // "secondary": dividers, disabled buttons
    QColor colorTertiaryF4B500;     // "tertiary"
    QColor colorHintFFF1DC;         // "hint"
    QColor colorErrorD15555;        // "error"
    QColor colorSuccess51CF5E;      // "success"
    QColor colorProcess;            // "process"
};
