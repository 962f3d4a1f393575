/*
 * Draws one price as two texts, the amount and the currency sign, flush with the cell's right
 * edge, and keeps their measurements so that painting needs no font metrics. set() caches the
 * widths and the line height, setCellWidth() stores the column's least width, and both feed
 * sizeHint(), which the layout asks for again after updateGeometry().
 */
#include "views/order/widget_order_item_price_cell.h"

#include "app/app_translates.h"
#include "app/libs/ornelo_core/models/design_preset.h"
#include "support/utils/utils_accessible.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

WidgetOrderItemPriceCell::WidgetOrderItemPriceCell(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetOrderItemPriceCell"_s);
    // Fixed both ways, so the layout takes sizeHint() as it is and neither stretches nor squeezes
    // the price.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString WidgetOrderItemPriceCell::currencySign()
{
    return AppTranslatesText::toUpperCaseIfDefault(u" "_s + u"₽"_s);
}

double WidgetOrderItemPriceCell::textWidth(const QString &amount, const TextStyle &style)
{
    const QFontMetricsF metrics(textStyleFont(style));
    return metrics.horizontalAdvance(amount) + metrics.horizontalAdvance(currencySign());
}

void WidgetOrderItemPriceCell::set(const QString &amount, const TextStyle &style, const QColor &amountColor,
                                   const QColor &signColor)
{
    // A change of colour alone skips the measuring and the layout pass. A line height of 0 marks a
    // cell not measured yet, so a first call with an empty amount and a default style still gets
    // its sizes.
    if (amount != m_amount || !(style == m_style) || m_lineHeight <= 0) {
        m_amount = amount;
        m_style = style;
        m_font = textStyleFont(style);
        const QFontMetricsF metrics(m_font);
        m_amountWidth = metrics.horizontalAdvance(amount);
        m_signWidth = metrics.horizontalAdvance(currencySign());
        m_lineHeight = DesignedDetail::paintedLineHeight(style, m_font);
        UtilsAccessible::setName(this, text());
        updateGeometry();
    }
    m_amountColor = amountColor;
    m_signColor = signColor;
    update();
}

void WidgetOrderItemPriceCell::setCellWidth(double width)
{
    if (width == m_cellWidth)
        return;
    m_cellWidth = width;
    updateGeometry();
}

QSize WidgetOrderItemPriceCell::sizeHint() const
{
    // Rounded up so that fractions are not cut off: with a least width of 70, texts of 61.3 and
    // 15.2 ask for 77, while 40 and 15.2 stay at 70.
    return {qCeil(std::max(m_cellWidth, m_amountWidth + m_signWidth)), qCeil(m_lineHeight)};
}

void WidgetOrderItemPriceCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_font);
    // Right-aligned: the sign at the right edge, the amount before it.
    const double signLeft = width() - m_signWidth;
    const QRectF line(0, 0, width(), height());
    painter.setPen(m_amountColor);
    // In a cell 77 wide, a sign of 15.2 starts at 61.8 and an amount of 61.3 at 0.5; spare width
    // gathers on the left.
    painter.drawText(QRectF(signLeft - m_amountWidth, line.top(), m_amountWidth, line.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, m_amount);
    painter.setPen(m_signColor);
    painter.drawText(QRectF(signLeft, line.top(), m_signWidth, line.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, currencySign());
}
