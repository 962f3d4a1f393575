/*
 * Resolves the guest panels' colours, text styles and padding from the active design preset, and
 * paints the rounded card behind their content. The text colours pass through
 * OrderStyle::readableOn together with cardBackground(), so a changed card colour carries over to
 * the text on it. Nothing is stored here: a caller that keeps a result must ask again after a
 * design change.
 */
#include "views/home/home_style.h"

#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "views/order/order_style.h"

#include <QPainter>
#include <QPainterPath>

using namespace NumExtensions;

namespace HomeStyle {

QColor cardBackground()
{
    return configSwitch(&DesignConfigBasic::colorPlainFFFFFF, &DesignConfigClassic::colorPlain000000,
                        &DesignConfigModern::colorPlain000000);
}

QColor cardText()
{
    // A brand or dark palette may give the card a colour the preset's text
    // role does not read on; it is made darker or lighter until it does.
    return OrderStyle::readableOn(cardBackground(),
                                  configSwitch(&DesignConfigBasic::color101010, &DesignConfigClassic::colorBasicF8F8F8,
                                               &DesignConfigModern::colorBasic202020),
                                  0);
}

// Starts from the same preset colours as cardText() except under DesignConfigBasic.
QColor messageText()
{
    return OrderStyle::readableOn(cardBackground(),
                                  configSwitch(&DesignConfigBasic::colorPlain000000,
                                               &DesignConfigClassic::colorBasicF8F8F8,
                                               &DesignConfigModern::colorBasic202020),
                                  0);
}

// Passes the pixel size of nameStyle() where the other text colours pass 0, so drawing the numbers
// in another style means changing it here too.
QColor accent()
{
    // A brand colour may be as light as the card: the numbers are drawn in
    // the name style, large text.
    return OrderStyle::readableOn(cardBackground(),
                                  configSwitch(&DesignConfigBasic::colorGeneralFF1E1E,
                                               &DesignConfigClassic::colorGeneralD1B155,
                                               &DesignConfigModern::colorGeneralFF6060),
                                  OrderStyle::designPixels(nameStyle()));
}

// No text colour here is measured against this one; text placed straight on the column gets no
// contrast adjustment for it.
QColor columnBackground()
{
    return configSwitch(&DesignConfigBasic::colorBasicF8F8F8, &DesignConfigClassic::colorBasicF8F8F8,
                        &DesignConfigModern::colorBasicF0F0F0);
}

TextStyle smallStyle()
{
    return textSwitch(&DesignConfigBasic::styleSmall12, &DesignConfigClassic::styleSmall12,
                      &DesignConfigModern::styleSmall12);
}

TextStyle nameStyle()
{
    return textSwitch(&DesignConfigBasic::styleName40, &DesignConfigClassic::styleName50,
                      &DesignConfigModern::styleName42);
}

TextStyle messageStyle()
{
    return textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleMedium20,
                      &DesignConfigModern::styleMedium20);
}

double cardPadding()
{
    return w(16);
}

// Leaves antialiasing, the empty pen and the brush set on the painter, so a caller drawing text or
// lines afterwards must set its own pen.
void paintCard(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Without this the painter's current pen would outline the card.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double radius = OrderStyle::cardRadius();
    painter.drawRoundedRect(rect, radius, radius);
}

} // namespace HomeStyle
