/*
 * Draws a whole number that counts from the one in view to a new target. setValue() starts the
 * animation, whose values move m_shown and ask for a repaint, and paintEvent() draws what text()
 * makes of it. rebuild() measures the text for the layout and must run after a change to the
 * value, style, prefix or suffix. Once the animation stops, the host's rest text, if there is one,
 * takes the number's place.
 */
#include "views/widgets/designed/widget_animated_counter.h"

#include "app/libs/ornelo_core/models/design_preset.h"
#include "support/utils/utils_accessible.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The count's curve: slow in, quick through the middle, slow to rest, the
// curve CSS calls "ease".
QEasingCurve easeCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

WidgetAnimatedCounter::WidgetAnimatedCounter(double value, const TextStyle &style, const QString &prefix,
                                             const QString &suffix, int durationMs, QWidget *parent)
    : QWidget(parent), m_value(value), m_shown(value), m_style(style), m_prefix(prefix), m_suffix(suffix),
      m_durationMs(durationMs)
{
    setObjectName(u"WidgetAnimatedCounter"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_animation = new QVariantAnimation(this);
    m_animation->setEasingCurve(easeCurve());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shown = v.toDouble();
        update();
    });
    connect(m_animation, &QAbstractAnimation::finished, this, [this] {
        m_shown = m_value;
        update();
    });
    // Comes after the animation is created, because rebuild() asks for its state.
    rebuild();
}

WidgetAnimatedCounter::~WidgetAnimatedCounter() = default;

QString WidgetAnimatedCounter::formatWhole(double value)
{
    const qint64 whole = std::llround(value);
    QString digits = QString::number(whole < 0 ? -whole : whole);
    // Works from the right, so positions still to come do not shift: "1234568" has 7 digits, gets
    // spaces at 4 and then 1, and becomes "1 234 568". The minus is added last and never counts as
    // a digit.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u' ');
    return whole < 0 ? u'-' + digits : digits;
}

QString WidgetAnimatedCounter::textFor(double value, bool atRest) const
{
    const QString number = atRest && !m_restText.isEmpty() ? m_restText : formatWhole(value);
    return m_prefix + number + m_suffix;
}

QString WidgetAnimatedCounter::text() const
{
    return textFor(m_shown, !isAnimating());
}

bool WidgetAnimatedCounter::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void WidgetAnimatedCounter::setValue(double value, const QString &restText)
{
    // Taken over before the comparison, so an unchanged value can still get a new rest text; a
    // count under way then simply runs on.
    m_restText = restText;
    if (value == m_value) {
        rebuild();
        return;
    }
    // A count cut short goes on from the number in view: stopped at 1 200 on its way to 1 500 and
    // given 900, it runs from 1 200 to 900.
    const double from = m_shown;
    m_value = value;
    m_animation->stop();
    if (isVisible() && m_durationMs > 0) {
        m_animation->setDuration(m_durationMs);
        m_animation->setStartValue(from);
        m_animation->setEndValue(value);
        m_animation->start();
    } else {
        m_shown = value;
    }
    // Must follow start(): rebuild() includes the start value in the width only while the
    // animation is running.
    rebuild();
}

void WidgetAnimatedCounter::setTextStyle(const TextStyle &style)
{
    m_style = style;
    rebuild();
}

void WidgetAnimatedCounter::setPrefix(const QString &prefix)
{
    m_prefix = prefix;
    rebuild();
}

void WidgetAnimatedCounter::setSuffix(const QString &suffix)
{
    m_suffix = suffix;
    rebuild();
}

void WidgetAnimatedCounter::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void WidgetAnimatedCounter::rebuild()
{
    const QFont font = textStyleFont(m_style);
    setFont(font);
    const QFontMetricsF metrics(font);
    // The count passes every number between the two ends; the longest of them
    // is as long as the longer end (digits are as wide as one another in the
    // faces the designs use, near enough).
    const double from =
        m_animation->state() == QAbstractAnimation::Running ? m_animation->startValue().toDouble() : m_value;
    // The rest text is measured as well, since "1 234.50" is wider than the "1 235" the count ends
    // on.
    m_widest = qCeil(
        std::max({metrics.horizontalAdvance(textFor(from, false)), metrics.horizontalAdvance(textFor(m_value, false)),
                  metrics.horizontalAdvance(textFor(m_value, true))}));
    setFixedHeight(qCeil(DesignedDetail::paintedLineHeight(m_style, font)));
    // The accessible name carries the final text from the outset, not the numbers passing by.
    UtilsAccessible::setName(this, textFor(m_value, true));
    updateGeometry();
    update();
}

QSize WidgetAnimatedCounter::sizeHint() const
{
    return {m_widest, height()};
}

void WidgetAnimatedCounter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(DesignedDetail::styleColor(m_style, palette().color(QPalette::WindowText)));
    painter.drawText(QRectF(rect()), int(m_alignment), text());
}

void WidgetAnimatedCounter::hideEvent(QHideEvent *event)
{
    if (isAnimating()) {
        m_animation->stop();
        // Stopping short of the end does not emit finished(), so the jump to the target is made
        // here.
        m_shown = m_value;
    }
    QWidget::hideEvent(event);
}
