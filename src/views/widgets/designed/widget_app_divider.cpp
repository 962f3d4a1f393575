/*
 * Fills one straight line inside its margins, across or down. Size, colour and thickness come from
 * the options, and a colour or thickness they leave unset is asked of the design when needed.
 * rebuild turns them into size limits, so new options need it, while a new colour needs just a
 * repaint.
 */
#include "views/widgets/designed/widget_app_divider.h"

#include "app/libs/ornelo_core/services/service_ornelo_design.h"

#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

WidgetAppDivider::WidgetAppDivider(QWidget *parent) : WidgetAppDivider(Options{}, parent) {}

WidgetAppDivider::WidgetAppDivider(Options options, QWidget *parent) : QWidget(parent), m_options(options)
{
    setObjectName(u"WidgetAppDivider"_s);
    rebuild();
}

void WidgetAppDivider::setOptions(Options options)
{
    m_options = options;
    rebuild();
}

void WidgetAppDivider::setColor(std::optional<QColor> color)
{
    m_options.color = color;
    update();
}

QColor WidgetAppDivider::color() const
{
    // A colour of the host's own wins, and the contrast flag then has no effect; otherwise it
    // counts in the modern preset alone.
    if (m_options.color)
        return *m_options.color;
    const bool contrast = m_options.isContrast;
    return configSwitch(
        &DesignConfigBasic::colorBasicD8D8D8, &DesignConfigClassic::colorSecondary625225,
        [contrast](const DesignConfigModern &c) { return contrast ? c.colorBasic202020 : c.colorBasicD0D0D0; });
}

double WidgetAppDivider::thickness() const
{
    return m_options.thickness.value_or(dividerSize());
}

double WidgetAppDivider::drawnThickness() const
{
    const double ratio = devicePixelRatioF();
    // Rounds to whole device pixels, at least one: 1 at a ratio of 1.5 gives 2 / 1.5, about 1.33,
    // and 0.2 at a ratio of 1 gives 1.
    return std::max(1.0, std::round(thickness() * ratio)) / ratio;
}

void WidgetAppDivider::rebuild()
{
    const QMargins &m = m_options.margin;
    const int line = qCeil(drawnThickness());
    if (m_options.isVertical) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setFixedWidth(line + m.left() + m.right());
        setMinimumHeight(m.top() + m.bottom());
        // Lifts the limit that the fixed height of a horizontal divider left behind.
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(line + m.top() + m.bottom());
        setMinimumWidth(m.left() + m.right());
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
    updateGeometry();
    update();
}

QSize WidgetAppDivider::sizeHint() const
{
    const QMargins &m = m_options.margin;
    const int line = qCeil(drawnThickness());
    return m_options.isVertical ? QSize(line + m.left() + m.right(), m.top() + m.bottom())
                                : QSize(m.left() + m.right(), line + m.top() + m.bottom());
}

void WidgetAppDivider::paintEvent(QPaintEvent *)
{
    const QRectF box = QRectF(rect()).marginsRemoved(QMarginsF(m_options.margin));
    if (box.isEmpty())
        return;
    const double line = drawnThickness();
    // The widget reserves whole logical pixels, 2 for 1.33; the line keeps to the left or top edge
    // and the rest stays empty.
    const QRectF drawn = m_options.isVertical ? QRectF(box.left(), box.top(), line, box.height())
                                              : QRectF(box.left(), box.top(), box.width(), line);
    QPainter painter(this);
    painter.fillRect(drawn, color());
}
