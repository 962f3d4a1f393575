/*
 * Paints and sizes the primary button from the active design, with the fill fading between colours
 * when the target changes. The constructor hands a surface widget to the base class, and that
 * surface calls back into paintSurface() to draw. Changes of text, height or enabled state go
 * through rebuild(), which compares the design's target fill with the one shown or being faded to.
 * The fade then moves m_shownFill and repaints the surface, while label colour and veil are worked
 * out afresh on each paint.
 */
#include "views/widgets/designed/widget_app_button.h"

#include "support/utils/utils_accessible.h"
#include "views/order/order_style.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

// Keeps the label off the rounded ends.
constexpr double kLabelInset = 12; // .w

// Sizing, contrast and painting all take the style from here, so the measured label is the drawn
// one.
TextStyle labelStyle()
{
    return textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleSmall14,
                      &DesignConfigModern::styleMedium20);
}

} // namespace

// The drawn part of the button: fill, border, label and veil. It takes no
// input; the haptic wrapper around it takes the taps.
class WidgetAppButtonSurface final : public QWidget
{
public:
    WidgetAppButtonSurface(const WidgetAppButton *button, QWidget *parent) : QWidget(parent), m_button(button)
    {
        setObjectName(WidgetAppButton::kSurfaceName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_button->paintSurface(painter, QRectF(rect()));
    }

private:
    const WidgetAppButton *m_button;
};

WidgetAppButton::WidgetAppButton(const QString &text, double height, TapAction onTap, QWidget *parent)
    : WidgetAppButtonBase(text, height, std::move(onTap), parent)
{
    setObjectName(u"WidgetAppButton"_s);
    // Must come before rebuild(), which repaints through m_surface.
    installSurface(new WidgetAppButtonSurface(this, nullptr));

    m_fillAnimation = new QVariantAnimation(this);
    m_fillAnimation->setDuration(kColorChangeMs);
    connect(m_fillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shownFill = value.value<QColor>();
        m_surface->update();
    });

    // Starting at the target colour means the rebuild() below finds no difference and a new button
    // does not fade in.
    m_shownFill = targetFillColor();
    rebuild();
}

WidgetAppButton::~WidgetAppButton() = default;

void WidgetAppButton::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    rebuild();
}

QString WidgetAppButton::displayedText() const
{
    return m_text.isEmpty() ? QString() : AppTranslatesText::toUpperCaseIfDefault(m_text);
}

void WidgetAppButton::setButtonHeight(double height)
{
    m_height = height;
    rebuild();
}

double WidgetAppButton::cornerRadius()
{
    // A radius set in the design wins over the preset's own, and a negative one counts as 0.
    if (const auto radius = DesignedDetail::designConfig().buttonBorderRadius)
        return std::max(0.0, *radius);
    return configSwitch(4.0, 0.0, 0.0);
}

QColor WidgetAppButton::targetFillColor() const
{
    const bool enabled = isEnabled();
    return configSwitch(
        [enabled](const DesignConfigBasic &c) { return enabled ? c.colorGeneralFF1E1E : c.colorBasicF8F8F8; },
        [enabled](const DesignConfigClassic &c) { return enabled ? c.colorGeneralD1B155 : c.colorSecondary625225; },
        [enabled](const DesignConfigModern &c) { return enabled ? c.colorSecondaryFFDC60 : c.colorDark583030; });
}

QColor WidgetAppButton::textColor() const
{
    const bool enabled = isEnabled();
    // A label colour set in the design applies to the enabled and the disabled button alike; the
    // preset's colours are the fallback.
    const QColor chosen = DesignedDetail::designConfig().buttonPrimaryTextColor.value_or(configSwitch(
        [enabled](const DesignConfigBasic &c) { return enabled ? c.colorBasicF8F8F8 : c.colorBasicD8D8D8; },
        &DesignConfigClassic::colorBasic080808,
        [](const DesignConfigModern &c) { return isDark() ? c.colorBasicF0F0F0 : c.colorBasic202020; }));
    // A brand fill may be as light or as dark as the label meant for it: an
    // action must read, so the label is made darker or lighter until it does. A
    // disabled button stays muted on purpose.
    if (!enabled)
        return chosen;
    // Contrast is taken against the target fill, not the one in view, so the label keeps one
    // colour during a fade.
    return OrderStyle::readableOn(targetFillColor(), chosen, OrderStyle::designPixels(labelStyle()));
}

bool WidgetAppButton::isVeiled() const
{
    return !isEnabled() && configSwitch(false, false, true);
}

void WidgetAppButton::rebuild()
{
    setFixedHeight(std::max(0, qRound(m_height)));
    UtilsAccessible::setName(this, displayedText());

    const QColor target = targetFillColor();
    const bool animating = m_fillAnimation->state() == QAbstractAnimation::Running;
    // A running fade is judged by where it is heading, so repeated rebuilds with the same target
    // do not restart it. If the button is enabled again 100 ms into the fade to disabled, the
    // target differs, and a new 200 ms fade starts from the blend then on screen.
    const QColor heading = animating ? m_fillAnimation->endValue().value<QColor>() : m_shownFill;
    if (target != heading) {
        m_fillAnimation->stop();
        if (isVisible()) {
            m_fillAnimation->setStartValue(m_shownFill);
            m_fillAnimation->setEndValue(target);
            m_fillAnimation->start();
        } else {
            m_shownFill = target;
        }
    }
    updateGeometry();
    m_surface->update();
}

QSize WidgetAppButton::sizeHint() const
{
    const QFont font = textStyleFont(labelStyle());
    const double label = DesignedDetail::labelWidth(displayedText(), font);
    return {qCeil(label + 2 * w(kLabelInset)), std::max(0, qRound(m_height))};
}

QSize WidgetAppButton::minimumSizeHint() const
{
    // Leaves out the label's width, so a layout may make the button narrower than its text.
    return {qCeil(2 * w(kLabelInset)), std::max(0, qRound(m_height))};
}

void WidgetAppButton::paintSurface(QPainter &painter, const QRectF &box) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Limited to half the shorter side: a radius of 40 on a 200 by 50 box becomes 25, giving fully
    // round ends.
    const double radius = std::min(cornerRadius(), std::min(box.width(), box.height()) / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.setClipPath(shape);
    painter.fillPath(shape, m_shownFill);
    // The outline is in the fill colour; it rounds the edge off the same way
    // the other outlined controls of the preset do.
    const double border = dividerSize();
    QPen pen(m_shownFill, border);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen draws half its width on either side of the path. Moving the path in by half the
    // border, 1 pixel for a border of 2, keeps the stroke inside the box, and the radius shrinks
    // by the same amount to stay concentric.
    const QRectF inner = box.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.drawRoundedRect(inner, std::max(0.0, radius - border / 2), std::max(0.0, radius - border / 2));

    const QColor label = textColor();
    const QString text = displayedText();
    if (!text.isEmpty()) {
        const QRectF textBox = box.adjusted(w(kLabelInset), 0, -w(kLabelInset), 0);
        const TextStyle style = labelStyle();
        const QFont font = textStyleFont(style);
        DesignedDetail::drawCenteredLabel(painter, textBox, text, font, label, 0,
                                          DesignedDetail::lineHeight(style, font));
    }

    // Painted after the label, so it dims the text along with the fill. isVeiled() is true for the
    // modern preset alone, so the two empty colours below are not painted.
    if (isVeiled()) {
        const QColor veil = configSwitch(QColor(), QColor(), [](const DesignConfigModern &c) {
            QColor v = c.colorPlain000000;
            v.setAlpha(26);
            return v;
        });
        painter.fillPath(shape, veil);
    }

    if (m_keyboardFocus && hasFocus()) {
        QColor ring = label;
        ring.setAlphaF(0.6);
        painter.setPen(QPen(ring, 1.5, Qt::DashLine));
        // Sets the focus ring inside the outline: with a border of 1 it lies 4 pixels in, where a
        // corner radius of 4 comes down to 0.
        const double inset = 3 + border;
        painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset),
                                std::max(0.0, radius - inset));
    }
}

void WidgetAppButton::changeEvent(QEvent *event)
{
    // Qt also sends this event when a parent is enabled or disabled, so the colours follow that
    // too.
    if (event->type() == QEvent::EnabledChange)
        rebuild();
    QWidget::changeEvent(event);
}

void WidgetAppButton::hideEvent(QHideEvent *event)
{
    if (m_fillAnimation->state() == QAbstractAnimation::Running) {
        m_fillAnimation->stop();
        // The fade is not resumed later, so the final colour is set now for the next time the
        // button is shown.
        m_shownFill = targetFillColor();
    }
    QWidget::hideEvent(event);
}
