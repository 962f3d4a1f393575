#include "views/order/order_style.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_app_context.h"
#include "support/app/service_locator.h"
#include "support/utils/utils_contrast.h"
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

namespace {

QColor presetAccent()
{
    return configSwitch(&DesignConfigBasic::colorGeneralFF1E1E, &DesignConfigClassic::colorGeneralD1B155,
                        &DesignConfigModern::colorSecondaryFFDC60);
}

// The column where a position the cashier just changed is marked, at the
// mark's strongest.
QColor highlightedBackground()
{
    const QColor ground = background();
    const QColor mark = changeHighlight();
    const double a = mark.alphaF();
    return QColor::fromRgbF(float(mark.redF() * a + ground.redF() * (1 - a)),
                            float(mark.greenF() * a + ground.greenF() * (1 - a)),
                            float(mark.blueF() * a + ground.blueF() * (1 - a)));
}

// A position's colour: readable on the column, and still on the mark of a
// change. A colour made just readable on the column has nothing to spare
// for the mark, so it is moved on as far as that needs too.
QColor readableOnPositions(const QColor &preferred, double designPixels)
{
    return readableOn(highlightedBackground(), readableOn(background(), preferred, designPixels), designPixels);
}

} // namespace

QColor text()
{
    // The role the summary writes its labels in; the classic summary has a
    // light panel of its own, while the positions lie on the dark column.
    // A brand colour behind the column (the modern preset draws it on its
    // general colour) may be as light as the writing: it is then made darker
    // or lighter until the smallest text written in it reads.
    return readableOnPositions(configSwitch(&DesignConfigBasic::colorPlain000000,
                                            &DesignConfigClassic::colorBasicF8F8F8,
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
    return readableOn(brand(), preferred, designPixels(titleStyle()));
}

QColor productAmount()
{
    return readableOnPositions(presetAccent(), designPixels(rowStyle()));
}

QColor modifierAmount(bool positive)
{
    return readableOnPositions(
        configSwitch(
            &DesignConfigBasic::colorSecondaryFEC001,
            [positive](const DesignConfigClassic &c) { return positive ? c.colorTertiaryF4B500 : c.colorDark808080; },
            [positive](const DesignConfigModern &c) { return positive ? c.colorTertiaryFFEEB1 : c.colorDark583030; }),
        0);
}

QColor changeHighlight()
{
    // The accent as the prices show it on the column.
    QColor color = readableOn(background(), presetAccent(), designPixels(rowStyle()));
    color.setAlphaF(float(configSwitch(0.16, 0.2, 0.24)));
    return color;
}

double contrast(const QColor &a, const QColor &b)
{
    return UtilsContrast::ratio(a, b);
}

double leastContrast(double designPixels)
{
    return designPixels >= 24 ? 3.0 : 4.5;
}

double designPixels(const TextStyle &style)
{
    // Back from the window's font factor to the design's size, rounded so
    // that 24 scaled and unscaled again stays 24.
    const double factor = f(1);
    const double size = style.fontSize.value_or(14);
    return factor > 0 ? std::round(size / factor * 1000) / 1000 : size;
}

QColor readableOn(const QColor &background, const QColor &preferred, double designPixels)
{
    return UtilsContrast::readable(preferred, background, leastContrast(designPixels));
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
