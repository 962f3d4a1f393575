#include "views/order/order_style.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_app_context.h"
#include "support/app/service_locator.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace OrderStyle {

const Order &currentOrder()
{
    static const Order empty;
    ServiceLocator &locator = ServiceLocator::instance();
    if (!locator.isRegistered<ServiceAppContext>())
        return empty;
    const std::optional<AppContext> &context = locator.get<ServiceAppContext>().payload();
    if (!context || !context->order)
        return empty;
    return *context->order;
}

QColor background()
{
    return configSwitch(&DesignConfigBasic::colorPlainFFFFFF, &DesignConfigClassic::colorBasic080808,
                        &DesignConfigModern::colorGeneralFF6060);
}

QColor text()
{
    // The role the summary writes its labels in; the classic summary has a
    // light panel of its own, while the positions lie on the dark column.
    // A brand colour behind the column (the modern preset draws it on its
    // general colour) may be as light as the writing: the readable role of
    // the preset stands in then, for the smallest text written in it.
    return readableOn(background(),
                      configSwitch(&DesignConfigBasic::colorPlain000000, &DesignConfigClassic::colorBasicF8F8F8,
                                   &DesignConfigModern::colorBasicF0F0F0),
                      0);
}

QColor brand()
{
    return configSwitch(&DesignConfigBasic::colorGeneralFF1E1E, &DesignConfigClassic::colorGeneralD1B155,
                        &DesignConfigModern::colorGeneralFF6060);
}

QColor onBrand()
{
    // As the primary button writes on the brand colour; the modern band is
    // the background itself. A brand colour of the configuration may be as
    // light as the preset's writing: the title is big, so 3:1 is enough.
    const QColor preferred = configSwitch(&DesignConfigBasic::colorBasicF8F8F8, &DesignConfigClassic::colorBasic080808,
                                          [](const DesignConfigModern &) { return text(); });
    return readableOn(brand(), preferred, textStyleFont(titleStyle()).pixelSize());
}

QColor productAmount()
{
    return readableOn(background(),
                      configSwitch(&DesignConfigBasic::colorGeneralFF1E1E, &DesignConfigClassic::colorGeneralD1B155,
                                   &DesignConfigModern::colorSecondaryFFDC60),
                      textStyleFont(rowStyle()).pixelSize());
}

QColor modifierAmount(bool positive)
{
    return readableOn(
        background(),
        configSwitch(
            &DesignConfigBasic::colorSecondaryFEC001,
            [positive](const DesignConfigClassic &c) { return positive ? c.colorTertiaryF4B500 : c.colorDark808080; },
            [positive](const DesignConfigModern &c) { return positive ? c.colorTertiaryFFEEB1 : c.colorDark583030; }),
        0);
}

QColor changeHighlight()
{
    QColor color = productAmount();
    color.setAlphaF(float(configSwitch(0.16, 0.2, 0.24)));
    return color;
}

double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double leastContrast(double pixelSize)
{
    return pixelSize >= 24 ? 3.0 : 4.5;
}

QColor readableOn(const QColor &background, const QColor &preferred, double pixelSize)
{
    if (contrast(preferred, background) >= leastContrast(pixelSize))
        return preferred;
    const QColor dark = configSwitch(&DesignConfigBasic::colorPlain000000, &DesignConfigClassic::colorBasic080808,
                                     &DesignConfigModern::colorBasic202020);
    const QColor light = configSwitch(&DesignConfigBasic::colorPlainFFFFFF, &DesignConfigClassic::colorBasicF8F8F8,
                                      &DesignConfigModern::colorBasicF0F0F0);
    const QColor better = contrast(dark, background) >= contrast(light, background) ? dark : light;
    if (contrast(better, background) >= leastContrast(pixelSize))
        return better;
    // A middle tone (an orange card) that neither role reads on: plain black
    // or white does.
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrast(black, background) >= contrast(white, background) ? black : white;
}

TextStyle rowStyle()
{
    return textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleMedium20,
                      &DesignConfigModern::styleMedium20);
}

TextStyle modifierStyle()
{
    return textSwitch(&DesignConfigBasic::styleSmall14, &DesignConfigClassic::styleSmall14,
                      &DesignConfigModern::styleSmall14);
}

TextStyle titleStyle()
{
    return textSwitch(&DesignConfigBasic::styleName40, &DesignConfigClassic::styleName50,
                      &DesignConfigModern::styleName42);
}

double sidePadding()
{
    return w(24);
}

double cardRadius()
{
    const std::optional<double> configured = DesignedDetail::designConfig().roundedCard;
    return configSwitch(f(configured.value_or(16)), f(configured.value_or(16)), 0.0);
}

TextStyle withWeight(TextStyle style, double weight)
{
    style.fontVariations.append({u"wght"_s, weight});
    return style;
}

TextStyle withColor(TextStyle style, const QColor &color)
{
    style.color = color;
    return style;
}

QString productName(const QString &name)
{
    // A run of bracketed parts with the spaces around them is one gap.
    static const QRegularExpression brackets(uR"(\s*(?:\[[^\]]*\]\s*)+)"_s);
    QString plain = name;
    plain.replace(brackets, u" "_s);
    return AppTranslatesText::toUpperCaseIfDefault(plain.trimmed());
}

} // namespace OrderStyle
