/*
 * Resolves the fonts and colours of the staff dialogs from the current design preset. Each
 * function passes one entry per preset, in the order Basic, Classic, Modern, and the switch
 * helpers pick among them. Nothing is stored here, so a caller has to ask again after a change of
 * design.
 */
#include "views/service/service_dialog_style.h"

#include "app/libs/ornelo_core/models/design_preset.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "views/order/order_style.h"
#include "views/widgets/designed/widget_extensions.h"
#include "views/widgets/widget_general_dialog.h"

using namespace Qt::StringLiterals;

namespace ServiceDialogStyle {

TextStyle titleStyle()
{
    return textSwitch(&DesignConfigBasic::styleName40, &DesignConfigClassic::styleName50,
                      &DesignConfigModern::styleName42);
}

QColor titleColor()
{
    return textColor();
}

// No value means the weight of titleStyle() stays as it is, which is the case for Classic. The
// arguments are spelled as optionals so that all three have one type.
std::optional<int> titleWeight()
{
    return configSwitch(std::optional<int>(500), std::optional<int>(), std::optional<int>(800));
}

TextStyle messageStyle()
{
    return textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleMedium20,
                      &DesignConfigModern::styleMedium20);
}

// Modern is inverted: its light theme has a dark surface, so that theme takes the pale F0F0F0 and
// the other one the dark 202020.
QColor textColor()
{
    return configSwitch(
        [](const DesignConfigBasic &c) { return c.color101010; },
        [](const DesignConfigClassic &c) { return c.colorBasicD8D8D8; },
        [](const DesignConfigModern &c) { return isLight() ? c.colorBasicF0F0F0 : c.colorBasic202020; });
}

TextStyle errorStyle()
{
    return textSwitch(&DesignConfigBasic::styleSmall14, &DesignConfigClassic::styleSmall14,
                      &DesignConfigModern::styleSmall14);
}

// The size of errorStyle() goes into the readability check, so changing that style can change this
// colour too.
QColor errorColor()
{
    const QColor preset = configSwitch(&DesignConfigBasic::colorErrorFF1E1E, &DesignConfigClassic::colorErrorD15555,
                                       [](const DesignConfigModern &c) {
                                           // The dark red of the preset disappears on the dark
                                           // surface of its light theme.
                                           return isLight() ? c.colorGeneralFF6060 : c.colorError7F0000;
                                       });
    // A red too light for the surface is made darker (or lighter) until it
    // reads: the line under the code still says in red what went wrong.
    return OrderStyle::readableOn(WidgetGeneralDialog::surfaceColor(), preset, OrderStyle::designPixels(errorStyle()));
}

QColor hintColor()
{
    return configSwitch(&DesignConfigBasic::colorDark606060, &DesignConfigClassic::colorDark808080,
                        &DesignConfigModern::colorBasicD0D0D0);
}

// Under Modern this is the same grey as hintColor(); the other two presets keep the line and the
// hint apart.
QColor lineColor()
{
    return configSwitch(&DesignConfigBasic::colorBasicD8D8D8, &DesignConfigClassic::colorDark686868,
                        &DesignConfigModern::colorBasicD0D0D0);
}

} // namespace ServiceDialogStyle
