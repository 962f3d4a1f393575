#pragma once

#include "app/libs/ornelo_core/models/design_preset.h"
#include "support/libs/json_serializable/json_serializable_model.h"

// The modern preset. The optional form is what "design_config_modern"
// carries: any value may be absent. The resolved form, the only one screens
// read, has every value; its field names carry the light design's colour and
// the style's size, and keep those names in the dark palette, where they hold
// other values. The values themselves are in the table of
// design_config_modern.cpp.

class DesignConfigModernOptional : public JsonSerializableModel
{
public:
    std::optional<TextStyle> styleSmall;      // "small"
    std::optional<TextStyle> styleSmall2;     // "small_2"
    std::optional<TextStyle> styleMedium;     // "medium"
    std::optional<TextStyle> styleName;       // "name"
    std::optional<TextStyle> styleBasic;      // "basic"
    std::optional<TextStyle> styleBig;        // "big"
    std::optional<PresetLanguages> languages; // "languages"
    std::optional<QColor> colorBasic1;        // "basic_1"
    std::optional<QColor> colorBasic2;        // "basic_2"
    std::optional<QColor> colorBasic3;        // "basic_3"
    std::optional<QColor> colorPlain1;        // "plain_1"
    std::optional<QColor> colorGeneral;       // "general"
    std::optional<QColor> colorSecondary;     // "secondary"
    std::optional<QColor> colorTertiary;      // "tertiary"
    std::optional<QColor> colorDark1;         // "dark_1"
    std::optional<QColor> colorGreen;         // "green"
    std::optional<QColor> colorError;         // "error"
    std::optional<QColor> colorSuccess;       // "success"
    std::optional<QColor> colorProcess;       // "process"
    std::optional<QColor> colorHint;          // "hint"

    // Keys the preset does not have are ignored. Throws JsonParseError.
    static DesignConfigModernOptional fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;

    // The palettes: every text style at its built-in value, the colours of
    // the theme, no languages.
    static DesignConfigModernOptional light();
    static DesignConfigModernOptional dark();

    // The preset with the given styles laid over it by key; roles the preset
    // has no key for are dropped. Absent styles change nothing.
    DesignConfigModernOptional copyWithFontStyle(const std::optional<FontStyles> &fontStyles) const;
    DesignConfigModernOptional copyWithColorStyle(const std::optional<ColorStyles> &colorStyles) const;
};

class DesignConfigModern final : public JsonSerializableModel
{
public:
    // The built-in values.
    DesignConfigModern();

    // Each value from `optional` where present, else from `defaults`. The
    // language styles are the optional form's, absent when it has none.
    static DesignConfigModern fromOptional(const DesignConfigModernOptional &optional,
                                           const DesignConfigModern &defaults);
    // A resolved object resolves to itself.
    static DesignConfigModern fromOptional(const DesignConfigModern &resolved, const DesignConfigModern &defaults);

    DesignConfigModernOptional toOptional() const;
    // Every key with its resolved value; "languages" only when there are some.
    QJsonObject toJson() const override;

    DesignConfigModernOptional copyWithFontStyle(const std::optional<FontStyles> &fontStyles) const;
    DesignConfigModernOptional copyWithColorStyle(const std::optional<ColorStyles> &colorStyles) const;

    TextStyle styleSmall12;                   // "small"
    TextStyle styleSmall14;                   // "small_2"
    TextStyle styleMedium20;                  // "medium"
    TextStyle styleName42;                    // "name"
    TextStyle styleBasic60;                   // "basic"
    TextStyle styleBig100;                    // "big"
    std::optional<PresetLanguages> languages; // "languages"
    QColor colorBasicF0F0F0;                  // "basic_1"
    QColor colorBasicD0D0D0;                  // "basic_2": dividers
    QColor colorBasic202020;                  // "basic_3": icons, contrast dividers
    QColor colorPlain000000;                  // "plain_1"
    QColor colorGeneralFF6060;                // "general"
    QColor colorSecondaryFFDC60;              // "secondary": primary buttons
    QColor colorTertiaryFFEEB1;               // "tertiary"
    QColor colorDark583030;                   // "dark_1": disabled buttons, the focused input line
    QColor colorGreen00740C;                  // "green"
    QColor colorError7F0000;                  // "error"
    QColor colorSuccess027F00;                // "success"
    QColor colorProcess;                      // "process"
    QColor colorHint;                         // "hint"
};
