#include "views/widgets/designed/haptic_widget.h"

#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

// Draws its widget scaled about the centre. Only enabled while the widget is
// pressed in; at rest Qt paints the widget itself.
class HapticScaleEffect final : public QGraphicsEffect
{
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setScale(double scale)
    {
        if (qFuzzyCompare(m_scale, scale))
            return;
        m_scale = scale;
        setEnabled(!qFuzzyCompare(scale, 1.0));
        update();
    }

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
        const QSizeF size = pixmap.deviceIndependentSize();
        const QPointF centre = QPointF(offset) + QPointF(size.width() / 2, size.height() / 2);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(centre);
        painter->scale(m_scale, m_scale);
        painter->translate(-centre);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double m_scale = 1.0;
};

HapticWidget::HapticWidget(QWidget *child, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_child(child), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("HapticWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child);
        m_effect = new HapticScaleEffect(child);
        m_effect->setEnabled(false);
        child->setGraphicsEffect(m_effect);
    }

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kPressMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(kPressDepth);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { onValue(value.toDouble()); });
    connect(m_animation, &QAbstractAnimation::finished, this, &HapticWidget::onFinished);
}

HapticWidget::~HapticWidget() = default;

bool HapticWidget::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void HapticWidget::tap()
{
    if (!isVisible()) {
        // Nothing to show the press on: straight to the action.
        heavyImpact();
        QPointer<HapticWidget> self(this);
        // A copy: the action may destroy this widget, and the callback with it.
        if (const auto action = m_onTap)
            action();
        if (self)
            Q_EMIT tapped();
        return;
    }
    m_tapPending = true;
    if (isAnimating() && m_animation->direction() == QAbstractAnimation::Forward)
        return;
    // From wherever a release left it, on to the bottom of the press.
    m_animation->stop();
    m_animation->setDirection(QAbstractAnimation::Forward);
    m_animation->setStartValue(m_value);
    m_animation->setDuration(std::max(1, qRound(kPressMs * (kPressDepth - m_value) / kPressDepth)));
    m_animation->start();
}

void HapticWidget::onValue(double value)
{
    m_value = value;
    if (m_effect)
        m_effect->setScale(1.0 - value);
}

void HapticWidget::onFinished()
{
    if (m_animation->direction() != QAbstractAnimation::Forward || !m_tapPending)
        return;
    m_tapPending = false;
    heavyImpact();
    // Back out, not awaited: the action starts while the child returns.
    m_animation->setDirection(QAbstractAnimation::Backward);
    m_animation->setStartValue(0.0);
    m_animation->setDuration(kPressMs);
    m_animation->start();
    QPointer<HapticWidget> self(this);
    if (const auto action = m_onTap)
        action();
    if (self)
        Q_EMIT tapped();
}

void HapticWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    if (m_onTapDown)
        m_onTapDown();
    event->accept();
}

void HapticWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    event->accept();
    if (m_onTapUp)
        m_onTapUp();
    if (rect().contains(event->position().toPoint()))
        tap();
}

void HapticWidget::hideEvent(QHideEvent *event)
{
    // A control that goes away mid-press takes its tap with it, and no timer
    // runs for a hidden widget.
    m_animation->stop();
    m_tapPending = false;
    m_pressed = false;
    onValue(0);
    QWidget::hideEvent(event);
}
