/*
 * Draws an outlined button from its label, two colours and the preset's text style. The button
 * leaves painting to a child surface, which sits inside the press feedback and calls back into
 * paintSurface(). Changes to the text or height go through rebuild(), which renews the height, the
 * accessible name and the layout; new colours only need a repaint.
 */
#include "views/widgets/designed/widget_app_button_secondary.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/utils/utils_accessible.h"
#include "views/widgets/designed/widget_app_button.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

constexpr double kBorderWidth = 1.0;
constexpr double kLabelInset = 12; // .w

TextStyle labelStyle()
{
    return textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleSmall14,
                      &DesignConfigModern::styleMedium20);
}

} // namespace

// Kept out of the anonymous namespace because the button's friend declaration, which opens the
// private paintSurface() to it, names a global class.
class WidgetAppButtonSecondarySurface final : public QWidget
{
public:
    WidgetAppButtonSecondarySurface(const WidgetAppButtonSecondary *button, QWidget *parent)
        : QWidget(parent), m_button(button)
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
    const WidgetAppButtonSecondary *m_button;
};

WidgetAppButtonSecondary::WidgetAppButtonSecondary(const QString &text, const QColor &borderColor,
                                                   const QColor &textColor, double height, TapAction onTap,
                                                   QWidget *parent)
    : WidgetAppButtonBase(text, height, std::move(onTap), parent), m_borderColor(borderColor), m_textColor(textColor)
{
    setObjectName(u"WidgetAppButtonSecondary"_s);
    // Must come before rebuild(), which repaints m_surface; that pointer is null until a surface
    // is installed.
    installSurface(new WidgetAppButtonSecondarySurface(this, nullptr));
    rebuild();
}

WidgetAppButtonSecondary::~WidgetAppButtonSecondary() = default;

void WidgetAppButtonSecondary::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    rebuild();
}

QString WidgetAppButtonSecondary::displayedText() const
{
    return m_text.isEmpty() ? QString() : AppTranslatesText::toUpperCaseIfDefault(m_text);
}

void WidgetAppButtonSecondary::setColors(const QColor &borderColor, const QColor &textColor)
{
    m_borderColor = borderColor;
    m_textColor = textColor;
    m_surface->update();
}

void WidgetAppButtonSecondary::setButtonHeight(double height)
{
    m_height = height;
    rebuild();
}

void WidgetAppButtonSecondary::rebuild()
{
    setFixedHeight(std::max(0, qRound(m_height)));
    UtilsAccessible::setName(this, displayedText());
    // A new label can change the width hint while the fixed height stays the same.
    updateGeometry();
    m_surface->update();
}

QSize WidgetAppButtonSecondary::sizeHint() const
{
    const QFont font = textStyleFont(labelStyle());
    const double label = DesignedDetail::labelWidth(displayedText(), font);
    // With a label 80.3 wide and an inset scaled to 12, this gives 80.3 + 24 + 2 = 106.3, rounded
    // up to 107.
    return {qCeil(label + 2 * w(kLabelInset) + 2 * kBorderWidth), std::max(0, qRound(m_height))};
}

QSize WidgetAppButtonSecondary::minimumSizeHint() const
{
    return {qCeil(2 * w(kLabelInset)), std::max(0, qRound(m_height))};
}

void WidgetAppButtonSecondary::paintSurface(QPainter &painter, const QRectF &box) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = std::min(WidgetAppButton::cornerRadius(), std::min(box.width(), box.height()) / 2);
    // The pen is centred on its path, so the path moves in by half the border: in a box 100 wide
    // it runs from 0.5 to 99.5 and the stroke stays inside. The radius shrinks by the same 0.5 to
    // keep the outer curve at `radius`.
    const QRectF outline = box.adjusted(kBorderWidth / 2, kBorderWidth / 2, -kBorderWidth / 2, -kBorderWidth / 2);
    painter.setPen(QPen(m_borderColor, kBorderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outline, std::max(0.0, radius - kBorderWidth / 2),
                            std::max(0.0, radius - kBorderWidth / 2));

    // The label sits in the box inside the border: the height less 2.
    const QRectF inner = box.adjusted(w(kLabelInset), kBorderWidth, -w(kLabelInset), -kBorderWidth);
    DesignedDetail::drawCenteredLabel(painter, inner, displayedText(), textStyleFont(labelStyle()), m_textColor, 1);

    if (m_keyboardFocus && hasFocus()) {
        QColor ring = m_textColor;
        ring.setAlphaF(0.6);
        painter.setPen(QPen(ring, 1.5, Qt::DashLine));
        // The ring lies 4 inside the box and its radius drops by 4 as well; a radius of 3 ends as
        // 0, not -1.
        const double inset = 3 + kBorderWidth;
        painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset),
                                std::max(0.0, radius - inset));
    }
}
