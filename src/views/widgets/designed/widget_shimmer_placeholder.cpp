/*
 * Paints a muted box with a lighter band moving across it, driven by an endless animation. Each
 * tick stores the animation's value in m_phase and asks for a repaint, and paintEvent() turns that
 * phase into the position of a gradient. Showing the widget starts the animation and hiding it
 * stops it, while m_phase keeps the position in between.
 */
#include "views/widgets/designed/widget_shimmer_placeholder.h"

#include "app/libs/ornelo_core/services/service_ornelo_design.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

QColor presetMuted()
{
    return configSwitch(&DesignConfigBasic::colorBasicD8D8D8, &DesignConfigClassic::colorBasicD8D8D8,
                        &DesignConfigModern::colorBasicD0D0D0);
}

} // namespace

WidgetShimmerPlaceholder::WidgetShimmerPlaceholder(double height, std::optional<double> width, QWidget *parent)
    : QWidget(parent), m_height(height), m_width(width)
{
    setObjectName(u"WidgetShimmerPlaceholder"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kPeriodMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    // -1 repeats without end; only hideEvent() stops it.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_phase = value.toDouble();
        update();
    });
    rebuild();
}

void WidgetShimmerPlaceholder::setBoxSize(double height, std::optional<double> width)
{
    m_height = height;
    m_width = width;
    rebuild();
}

QColor WidgetShimmerPlaceholder::baseColor()
{
    QColor c = presetMuted();
    // 30 % of 255 is 76.5, rounded up; the 153 of the highlight is 60 %. Both replace the alpha of
    // the preset colour.
    c.setAlpha(77);
    return c;
}

QColor WidgetShimmerPlaceholder::highlightColor()
{
    QColor c = presetMuted();
    c.setAlpha(153);
    return c;
}

// A running animation overwrites this at its next tick. Set while hidden, the phase is where
// showEvent() resumes.
void WidgetShimmerPlaceholder::setPhase(double phase)
{
    m_phase = phase;
    update();
}

bool WidgetShimmerPlaceholder::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void WidgetShimmerPlaceholder::rebuild()
{
    setFixedHeight(std::max(0, qRound(m_height)));
    if (m_width) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedWidth(std::max(0, qRound(*m_width)));
    } else {
        // An earlier fixed width set both the minimum and the maximum, so both must be released
        // before a layout can stretch the box again.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
    updateGeometry();
    update();
}

QSize WidgetShimmerPlaceholder::sizeHint() const
{
    return {m_width ? qRound(*m_width) : 0, std::max(0, qRound(m_height))};
}

void WidgetShimmerPlaceholder::paintEvent(QPaintEvent *)
{
    const QColor base = baseColor();
    const QColor light = highlightColor();
    // The band is as wide as the box and slides from fully left of it to
    // fully right of it over one period.
    const double span = width();
    // For a width of 200 the gradient starts at -200, 0 and 200 for phases 0, 0.5 and 1. At both
    // ends the box shows only the base colour, so the jump back to the start is not seen.
    const double start = -span + m_phase * 2 * span;
    QLinearGradient gradient(QPointF(start, 0), QPointF(start + span, 0));
    gradient.setColorAt(0.0, base);
    gradient.setColorAt(0.35, base);
    gradient.setColorAt(0.5, light);
    gradient.setColorAt(0.65, base);
    gradient.setColorAt(1.0, base);
    gradient.setSpread(QGradient::PadSpread);
    QPainter painter(this);
    painter.fillRect(rect(), gradient);
}

void WidgetShimmerPlaceholder::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A second show event while running must not restart the sweep.
    if (!isAnimating()) {
        // On from where the band was, not back to the left edge.
        const double phase = m_phase;
        // start() goes back to time 0 and so overwrites m_phase through valueChanged, which is why
        // the phase was saved first. A phase of 0.5 resumes at 750 ms.
        m_animation->start();
        m_animation->setCurrentTime(qRound(phase * kPeriodMs));
    }
}

void WidgetShimmerPlaceholder::hideEvent(QHideEvent *event)
{
    m_animation->stop();
    QWidget::hideEvent(event);
}
