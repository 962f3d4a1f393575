/*
 * Lays out four rows (cost, discount, points, total) with dividers between them and fills them
 * from the order last set. setOrder() stores a copy and runs rebuild(), which reads design, texts
 * and amounts into the widgets the constructor made, so a new design and a new order take the same
 * path. Text colours are chosen by preset and then passed through OrderStyle::readableOn() against
 * ground(). The total's amount is set before fitTotal() sizes it to the room beside its label,
 * which happens again on each resize.
 */
#include "views/order/widget_order_summary.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/models/design_preset.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/tools/tools_mapper.h"
#include "views/order/order_style.h"
#include "views/order/widget_order_item_price_cell.h"
#include "views/order/widget_order_text.h"
#include "views/widgets/designed/widget_animated_counter.h"
#include "views/widgets/designed/widget_app_divider.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

constexpr double kRowGap = 8;    // .h between a row and a divider
constexpr double kValueGap = 12; // .w between a label and its value

// The classic column is dark and the summary's texts are the dark role of
// its palette, so they lie on a panel of the light role there; the other
// presets draw them straight on the column.
QColor panelColor()
{
    // The invalid colour stands for "no panel": ground() then falls back to the column's
    // background and paintEvent() draws nothing.
    return configSwitch(
        QColor(), [](const DesignConfigClassic &c) { return c.colorBasicF8F8F8; }, QColor());
}

// What the summary's texts lie on.
QColor ground()
{
    const QColor panel = panelColor();
    return panel.isValid() ? panel : OrderStyle::background();
}

QColor labelColor()
{
    return configSwitch(&DesignConfigBasic::colorPlain000000, &DesignConfigClassic::colorBasic080808,
                        &DesignConfigModern::colorBasicF0F0F0);
}

QColor costColor()
{
    // Differs from the label colour on the basic preset only.
    return configSwitch(&DesignConfigBasic::colorGeneralFF1E1E, &DesignConfigClassic::colorBasic080808,
                        &DesignConfigModern::colorBasicF0F0F0);
}

// A discount or points value: lit above zero, muted otherwise.
QColor reductionColor(bool positive)
{
    // The dark modern design gives the same colour in both cases; there a discount is told from
    // none by the dash rebuild() puts before it.
    if (positive)
        return configSwitch(
            &DesignConfigBasic::colorGreen43AF00, &DesignConfigClassic::colorSecondary625225,
            [](const DesignConfigModern &c) { return isDark() ? c.colorBasicF0F0F0 : c.colorSecondaryFFDC60; });
    return configSwitch(&DesignConfigBasic::colorBasicD8D8D8, &DesignConfigClassic::colorBasic080808,
                        [](const DesignConfigModern &c) { return isDark() ? c.colorBasicF0F0F0 : c.colorDark583030; });
}

QColor presetTotalColor()
{
    return configSwitch(
        &DesignConfigBasic::colorPlain000000, &DesignConfigClassic::colorSecondary625225,
        [](const DesignConfigModern &c) { return isDark() ? c.colorBasicF0F0F0 : c.colorSecondaryFFDC60; });
}

QColor dividerColor()
{
    return configSwitch(&DesignConfigBasic::colorBasicD8D8D8, &DesignConfigClassic::colorSecondary625225,
                        [](const DesignConfigModern &c) { return isDark() ? c.colorBasicF0F0F0 : c.colorBasic202020; });
}

TextStyle valueStyle()
{
    // The same style as the row labels, so label, amount and sign match in height; only the total
    // has styles of its own.
    return OrderStyle::rowStyle();
}

TextStyle totalStyle()
{
    return textSwitch(&DesignConfigBasic::styleBasic60, &DesignConfigClassic::styleBasic60,
                      &DesignConfigModern::styleBasic60);
}

WidgetOrderText *fixedText(const QString &name, QWidget *parent)
{
    auto *text = new WidgetOrderText(parent);
    text->setObjectName(name);
    // Keeps an amount and its sign at their own size, side by side. For labels addRow() replaces
    // the horizontal policy.
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return text;
}

} // namespace

WidgetOrderSummary::WidgetOrderSummary(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetOrderSummary"_s);
    m_layout = new QVBoxLayout(this);

    const auto addRow = [this](WidgetOrderText *label, const QList<QWidget *> &values) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        // Ignored lets the label shrink below its text, so a long translation cannot push the
        // amount out of the row or widen the column. With stretch 1 it also takes the spare width,
        // which moves the amounts to the right edge.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(label, 1, Qt::AlignVCenter);
        auto *gap = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        row->addSpacerItem(gap);
        // Kept because the gap follows the design scale: it is made with width 0 here and gets its
        // real width in rebuild().
        m_gaps.append(gap);
        for (QWidget *value : values)
            row->addWidget(value, 0, Qt::AlignVCenter);
        m_layout->addLayout(row);
        m_rows.append(row);
    };
    const auto addDivider = [this] {
        auto *divider = new WidgetAppDivider(this);
        m_layout->addWidget(divider);
        m_dividers.append(divider);
    };

    m_costLabel = fixedText(u"WidgetOrderSummary_costLabel"_s, this);
    m_cost = fixedText(u"WidgetOrderSummary_cost"_s, this);
    m_costSign = fixedText(u"WidgetOrderSummary_costSign"_s, this);
    addRow(m_costLabel, {m_cost, m_costSign});
    addDivider();

    m_discountLabel = fixedText(u"WidgetOrderSummary_discountLabel"_s, this);
    m_discount = new WidgetAnimatedCounter(0, valueStyle(), {}, {}, kCountMs, this);
    m_discount->setObjectName(u"WidgetOrderSummary_discount"_s);
    m_discountSign = fixedText(u"WidgetOrderSummary_discountSign"_s, this);
    addRow(m_discountLabel, {m_discount, m_discountSign});
    addDivider();

    m_pointsLabel = fixedText(u"WidgetOrderSummary_pointsLabel"_s, this);
    m_points = fixedText(u"WidgetOrderSummary_points"_s, this);
    addRow(m_pointsLabel, {m_points});
    addDivider();

    m_totalLabel = fixedText(u"WidgetOrderSummary_totalLabel"_s, this);
    m_total = new WidgetAnimatedCounter(0, totalStyle(), {}, {}, kCountMs, this);
    m_total->setObjectName(u"WidgetOrderSummary_total"_s);
    m_totalSign = fixedText(u"WidgetOrderSummary_totalSign"_s, this);
    addRow(m_totalLabel, {m_total, m_totalSign});

    // Has to come last: rebuild() uses every label, value, spacer and divider created above.
    rebuild();
}

WidgetOrderSummary::~WidgetOrderSummary() = default;

Decimal WidgetOrderSummary::pointsSpent(double points)
{
    // Goes through text to drop the binary tail of the double: 12.3456 becomes "12.35" and then
    // exactly 12.35. Text that does not parse counts as a default Decimal.
    return Decimal::tryParse(QString::number(points, 'f', 2)).value_or(Decimal());
}

Decimal WidgetOrderSummary::total(const Order &order)
{
    // For example, a cost of 500 with a discount of 50 and 20.5 points spent leaves 429.5.
    return order.getTotalPrice() - order.discountAmount - pointsSpent(order.loyalty.orderPointsSpent);
}

void WidgetOrderSummary::setOrder(const Order &order)
{
    m_order = order;
    rebuild();
}

void WidgetOrderSummary::rebuild()
{
    const int side = qRound(OrderStyle::sidePadding());
    m_layout->setContentsMargins(side, qRound(h(10)), side, qRound(h(14)));
    m_layout->setSpacing(qRound(h(kRowGap)));
    const int gap = qRound(w(kValueGap));
    for (QSpacerItem *spacer : std::as_const(m_gaps))
        spacer->changeSize(gap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // A layout does not notice changeSize() on a spacer it already holds; without invalidate() the
    // rows would keep the old gap.
    for (QHBoxLayout *row : std::as_const(m_rows))
        row->invalidate();

    const QColor label = OrderStyle::readableOn(ground(), labelColor(), 0);
    const TextStyle labelStyle = OrderStyle::rowStyle();
    const TextStyle value = valueStyle();
    const QString sign = WidgetOrderItemPriceCell::currencySign();

    // Cost
    const Decimal cost = m_order.getTotalPrice();
    m_costLabel->set(AppTranslatesText::toUpperCaseIfDefault(AppTranslates::orderSummaryName), labelStyle, label);
    m_cost->set(ToolsMapper::roundPrice_optionalDot(cost), value,
                OrderStyle::readableOn(ground(), costColor(), OrderStyle::designPixels(value)));
    m_costSign->set(sign, value, label);

    // Discount
    const Decimal &discount = m_order.discountAmount;
    // The order holds the discount as a positive amount to subtract, so a discount of 50 is shown
    // as 50 with a dash before it. At zero or below there is no dash and the muted colour is used.
    const bool discounted = discount.sign() > 0;
    m_discountLabel->set(AppTranslatesText::toUpperCaseIfDefault(AppTranslates::orderSummaryDiscount), labelStyle,
                         label);
    // Muted or lit, a value must still read on the panel: where the preset's
    // role does not, it is made darker or lighter, muted and lit apart still.
    const double valueSize = OrderStyle::designPixels(value);
    const auto reduction = [&](bool positive) {
        return OrderStyle::readableOn(ground(), reductionColor(positive), valueSize);
    };
    m_discount->setTextStyle(OrderStyle::withColor(value, reduction(discounted)));
    m_discount->setPrefix(discounted ? u"—"_s : QString());
    m_discount->setValue(discount.toDouble(), ToolsMapper::roundPrice_optionalDot(discount));
    // With no discount the sign is muted along with its amount; otherwise it takes the label
    // colour, like the sign of the cost.
    m_discountSign->set(sign, value, discounted ? label : reduction(false));

    // Points
    const double spent = m_order.loyalty.orderPointsSpent;
    m_pointsLabel->set(AppTranslatesText::toUpperCaseIfDefault(AppTranslates::orderSummaryPoints), labelStyle, label);
    // Points are not money, so this row has no currency sign, and its number changes at once
    // instead of counting.
    m_points->set(ToolsMapper::roundPrice_optionalDot(spent), value, reduction(spent > 0));

    // Total
    const Decimal sum = total(m_order);
    const TextStyle totalLabelStyle = textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleMedium20,
                                                 &DesignConfigModern::styleMedium20);
    m_totalLabel->set(AppTranslatesText::toUpperCaseIfDefault(AppTranslates::orderSummaryTotal), totalLabelStyle,
                      label);
    // Forces fitTotal() to apply the style again. The fitted size is often the same as before
    // while the colour or the font has changed, and its early return would then leave the old look
    // in place.
    m_fittedSize = 0;
    // The label and the new amount must both be set before fitTotal(), which measures the label's
    // size hint and the counter's texts.
    m_total->setValue(sum.toDouble(), ToolsMapper::roundPrice_optionalDot(sum));
    fitTotal();

    for (WidgetAppDivider *divider : std::as_const(m_dividers))
        divider->setOptions({.color = dividerColor()});

    m_panel = panelColor();
    update();
}

void WidgetOrderSummary::fitTotal()
{
    // Readability is judged at the preset's full size, even when the amount ends up drawn smaller.
    m_totalInk = OrderStyle::readableOn(ground(), presetTotalColor(), OrderStyle::designPixels(totalStyle()));
    TextStyle style = OrderStyle::withColor(totalStyle(), m_totalInk);
    const double full = style.fontSize.value_or(14);
    double size = full;
    // The width left for amount and sign together: a summary 400 wide with margins of 16, a label
    // of 80 and a gap of 12 leaves 276. Before the first layout this can be zero or less; the full
    // size is then kept until a resize brings a real width.
    const int available = contentsRect().width() - m_layout->contentsMargins().left() -
                          m_layout->contentsMargins().right() - m_totalLabel->sizeHint().width() - qRound(w(kValueGap));
    if (available > 0) {
        // The widest text the count shows: the exact amount at rest, the
        // whole numbers on the way from the amount it counts from.
        const QFontMetricsF metrics(textStyleFont(style));
        const QString rest = m_total->restText();
        double needed = std::max(metrics.horizontalAdvance(rest),
                                 metrics.horizontalAdvance(WidgetAnimatedCounter::formatWhole(m_total->value())));
        // The font size is not refitted as the count runs, so it has to suit the start as well:
        // counting down from 10 000 to 900, the old number is the wider one.
        if (m_total->isAnimating())
            needed =
                std::max(needed, metrics.horizontalAdvance(WidgetAnimatedCounter::formatWhole(m_total->shownValue())));
        needed += metrics.horizontalAdvance(WidgetOrderItemPriceCell::currencySign());
        // Scales the size by the shortage: at full size 60, a need of 345 against 276 available
        // gives 48. Rounding down keeps the text from growing past the room again, and the floor
        // of 1 keeps the font size positive.
        if (needed > available)
            size = std::max(1.0, std::floor(full * available / needed));
    }
    // Most resizes leave the size as it was; returning here spares the counter and the sign a new
    // style each time.
    if (size == m_fittedSize)
        return;
    m_fittedSize = size;
    style.fontSize = size;
    m_total->setTextStyle(style);
    // The sign shares the fitted size with the amount, since both were measured together, but
    // keeps the label colour.
    m_totalSign->set(WidgetOrderItemPriceCell::currencySign(), style,
                     OrderStyle::readableOn(ground(), labelColor(), OrderStyle::designPixels(totalStyle())));
}

QColor WidgetOrderSummary::groundColor() const
{
    // Worked out from the current design on each call, whereas the panel that paintEvent() fills
    // is the one stored by the last rebuild().
    return ground();
}

QString WidgetOrderSummary::costText() const
{
    return m_cost->text() + WidgetOrderItemPriceCell::currencySign();
}

QString WidgetOrderSummary::discountText() const
{
    return m_discount->text() + m_discountSign->text();
}

QString WidgetOrderSummary::pointsText() const
{
    return m_points->text();
}

QString WidgetOrderSummary::totalText() const
{
    return m_total->text() + m_totalSign->text();
}

void WidgetOrderSummary::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The room beside the total's label depends on the width, so the size found in rebuild() holds
    // only until the next resize.
    fitTotal();
}

void WidgetOrderSummary::paintEvent(QPaintEvent *)
{
    // Without a panel the widget leaves its background unpainted, and the texts lie straight on
    // the column.
    if (!m_panel.isValid())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_panel);
}
