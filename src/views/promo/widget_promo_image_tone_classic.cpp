/*
 * Tints a rectangle with two translucent fills, a flat wash and then a rising gradient, their
 * colours read from the active design at each paint, so a repaint is enough to follow a design
 * change.
 */
#include "views/promo/widget_promo_image_tone_classic.h"

#include "app/libs/ornelo_core/services/service_ornelo_design.h"

#include <QLinearGradient>
#include <QPainter>

using namespace Qt::StringLiterals;

WidgetPromoImageToneClassic::WidgetPromoImageToneClassic(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetPromoImageToneClassic"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor WidgetPromoImageToneClassic::baseColor()
{
    const DesignConfigClassic &classic = DesignDetail::active().classic;
    return isLight() ? classic.colorBasicF8F8F8 : classic.colorPlain000000;
}

QColor WidgetPromoImageToneClassic::gradientColor()
{
    const DesignConfigClassic &classic = DesignDetail::active().classic;
    return isLight() ? classic.colorBasicF8F8F8 : classic.colorBasic080808;
}

void WidgetPromoImageToneClassic::paintTone(QPainter &painter, const QRectF &box)
{
    QColor base = baseColor();
    base.setAlphaF(0.3f);
    painter.fillRect(box, base);
    QColor bottom = gradientColor();
    bottom.setAlphaF(0.6f);
    QColor top = bottom;
    top.setAlphaF(0);
    // The gradient starts at the bottom edge, so stop 0 is the strong end. There the picture keeps
    // 0.7 x 0.4 = 28 % of its own light; at the top, where just the wash covers it, 70 %.
    QLinearGradient gradient(box.bottomLeft(), box.topLeft());
    gradient.setColorAt(0, bottom);
    gradient.setColorAt(1, top);
    painter.fillRect(box, gradient);
}

void WidgetPromoImageToneClassic::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintTone(painter, QRectF(rect()));
}
