/*
 * Draws one position of the order column and keeps the same widgets alive when the position's data
 * changes. The static helpers turn an order item into texts and modifier lists; the list measures
 * the price texts through a shared width controller, and the rows draw the same texts in cells of
 * that width. Data enters through the constructor or setItem(), and both end in rebuild(), which
 * refills the rows and hides those not needed. A later width change goes through applyCellWidth()
 * and leaves the texts alone. The highlight is separate from the data: an animation here drives
 * its strength, while the parent list paints the band.
 */
#include "views/order/widget_order_item.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "support/tools/tools_mapper.h"
#include "views/order/order_style.h"
#include "views/order/widget_order_item_price_cell.h"
#include "views/order/widget_order_item_price_width_controller.h"
#include "views/order/widget_order_text.h"
#include "views/widgets/designed/widget_app_divider.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

constexpr double kColumnGap = 12; // .w between name, quantity and price
constexpr double kRowGap = 6;     // .h between the rows of a position
constexpr double kEdge = 14;      // .h above and below a position
constexpr double kListEdge = 18;  // .h above the first and below the last position

QHBoxLayout *rowLayout(QWidget *row)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// A row of the order column: a name filling the free width (wrapped), then a
// quantity and a price in the shared price column.
class PricedRow : public QWidget
{
public:
    // Only the name has a stretch, so it takes the free width and pushes the quantity and price to
    // the right edge. Those two are aligned to the top so that they stay beside the first line of
    // a name that wraps.
    PricedRow(QWidget *parent, const QString &nameObject, const QString &quantityObject) : QWidget(parent)
    {
        m_name = new WidgetOrderText(this);
        m_name->setObjectName(nameObject);
        m_name->setMaxLines(0);
        m_quantity = new WidgetOrderText(this);
        m_quantity->setObjectName(quantityObject);
        m_quantity->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_price = new WidgetOrderItemPriceCell(this);
        m_layout = rowLayout(this);
        m_layout->addWidget(m_name, 1);
        m_layout->addWidget(m_quantity, 0, Qt::AlignTop);
        m_layout->addWidget(m_price, 0, Qt::AlignTop);
    }

    void setCellWidth(double width) { m_price->setCellWidth(width); }

protected:
    QHBoxLayout *m_layout = nullptr;
    WidgetOrderText *m_name = nullptr;
    WidgetOrderText *m_quantity = nullptr;
    WidgetOrderItemPriceCell *m_price = nullptr;
};

} // namespace

// A product: its name filling the free width, then its quantity and price;
// or the name alone, as the head of a position of two products.
class WidgetOrderItem::ProductRow final : public PricedRow
{
public:
    explicit ProductRow(QWidget *parent) : PricedRow(parent, u"WidgetOrderItem_name"_s, u"WidgetOrderItem_quantity"_s)
    {}

    // With nameOnly the price cell keeps its earlier text and is hidden. Its width is still set,
    // so the cell already fits the column if the row later shows a price.
    void set(const ProductItem &product, bool nameOnly, double cellWidth)
    {
        const TextStyle style = OrderStyle::rowStyle();
        const QColor text = OrderStyle::text();
        m_layout->setSpacing(qRound(w(kColumnGap)));
        m_name->set(OrderStyle::productName(product.name), style, text);
        const QString quantity = nameOnly ? QString() : WidgetOrderItem::productQuantityText(product.quantity);
        m_quantity->set(quantity, style, text);
        // An empty quantity is hidden, not just left blank, because a visible empty widget would
        // still take the layout's spacing.
        m_quantity->setVisible(!quantity.isEmpty());
        if (!nameOnly)
            m_price->set(ToolsMapper::roundPrice_optionalDot(product.getDishTotalPrice()), style,
                         OrderStyle::productAmount(), text);
        m_price->setCellWidth(cellWidth);
        m_price->setVisible(!nameOnly);
    }
};

// A modifier: its name, and only when some of it was ordered, its quantity
// and price.
class WidgetOrderItem::ModifierRow final : public PricedRow
{
public:
    explicit ModifierRow(QWidget *parent)
        : PricedRow(parent, u"WidgetOrderItem_modifierName"_s, u"WidgetOrderItem_modifierQuantity"_s)
    {}

    void set(const ModifierItem &modifier, double cellWidth)
    {
        const TextStyle style = OrderStyle::modifierStyle();
        const QColor text = OrderStyle::text();
        m_layout->setSpacing(qRound(w(kColumnGap)));
        m_name->set(AppTranslatesText::toUpperCaseIfDefault(modifier.name), style, text);
        // A modifier with quantity zero or less shows its name alone. Its quantity and price keep
        // their old texts, which is why both must be hidden below. priceTexts() applies the same
        // test, so what is measured matches what is drawn.
        const bool ordered = modifier.quantity.sign() > 0;
        if (ordered) {
            m_quantity->set(ToolsMapper::roundPrice_optionalDot(modifier.quantity), style, text);
            // The colour depends on the product of both: quantity 2 at price 0 gives 0, which is
            // not positive and is drawn as a free modifier.
            const bool positive = (modifier.quantity * modifier.price).sign() > 0;
            m_price->set(WidgetOrderItem::modifierAmountText(modifier), style, OrderStyle::modifierAmount(positive),
                         text);
        }
        m_price->setCellWidth(cellWidth);
        m_quantity->setVisible(ordered);
        m_price->setVisible(ordered);
    }
};

// The modifiers of a product or a position, indented under it: a heading
// with a line to the right edge, then one row per modifier.
class WidgetOrderItem::ModifierBlock final : public QWidget
{
public:
    explicit ModifierBlock(QWidget *parent) : QWidget(parent)
    {
        m_layout = new QVBoxLayout(this);
        auto *heading = new QWidget(this);
        m_headingLayout = rowLayout(heading);
        m_title = new WidgetOrderText(heading);
        m_title->setObjectName(u"WidgetOrderItem_modifiersTitle"_s);
        m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_line = new WidgetAppDivider(heading);
        m_headingLayout->addWidget(m_title);
        m_headingLayout->addWidget(m_line, 1, Qt::AlignVCenter);
        m_layout->addWidget(heading);
    }

    // The heading is filled even for an empty list, so the caller has to hide the whole block when
    // there are no modifiers.
    void set(const QList<ModifierItem> &modifiers, double cellWidth)
    {
        m_layout->setContentsMargins(qRound(w(WidgetOrderItem::kIndent)), 0, 0, 0);
        m_layout->setSpacing(qRound(h(kRowGap)));
        m_headingLayout->setSpacing(qRound(w(8)));
        m_title->set(AppTranslatesText::toString(AppTranslates::orderModifiersTitle), OrderStyle::modifierStyle(),
                     OrderStyle::text());
        m_line->rebuild();
        // Rows are added but never removed. Going from three modifiers to one leaves three rows,
        // with rows 1 and 2 hidden until a longer list needs them.
        while (m_rows.size() < modifiers.size()) {
            auto *row = new ModifierRow(this);
            m_layout->addWidget(row);
            m_rows.append(row);
        }
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            const bool used = i < modifiers.size();
            // A surplus row has no modifier to read: indexing past the end of the list would be
            // invalid, so such a row is only hidden.
            if (used)
                m_rows[i]->set(modifiers[i], cellWidth);
            m_rows[i]->setVisible(used);
        }
    }

    void setCellWidth(double width)
    {
        for (ModifierRow *row : std::as_const(m_rows))
            row->setCellWidth(width);
    }

private:
    QVBoxLayout *m_layout = nullptr;
    QHBoxLayout *m_headingLayout = nullptr;
    WidgetOrderText *m_title = nullptr;
    WidgetAppDivider *m_line = nullptr;
    QList<ModifierRow *> m_rows;
};

// The controller is kept as a plain pointer and may be null; otherwise it has to outlive this
// widget. The first row and the modifier block must exist before rebuild(), which uses both
// without a check.
WidgetOrderItem::WidgetOrderItem(OrderItem item, WidgetOrderItemPriceWidthController *controller, bool isFirst,
                                 bool isLast, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_item(std::move(item)), m_isFirst(isFirst), m_isLast(isLast)
{
    setObjectName(u"WidgetOrderItem"_s);
    m_layout = new QVBoxLayout(this);
    m_firstRow = new ProductRow(this);
    m_itemModifiers = new ModifierBlock(this);
    m_layout->addWidget(m_firstRow);
    m_layout->addWidget(m_itemModifiers);
    rebuild();
}

WidgetOrderItem::~WidgetOrderItem() = default;

// The highlight is left as it was. WidgetOrder::rebuild() settles it afterwards with flash() or
// stopHighlight(), since a reused row may now show another position.
void WidgetOrderItem::setItem(const OrderItem &item, bool isFirst, bool isLast)
{
    m_item = item;
    m_isFirst = isFirst;
    m_isLast = isLast;
    rebuild();
}

void WidgetOrderItem::setHighlight(double value)
{
    // qFuzzyCompare compares relative to the size of its arguments and is of no use next to zero,
    // so both sides are shifted by 1.
    if (qFuzzyCompare(1 + value, 1 + m_highlight))
        return;
    m_highlight = value;
    // The band is the list's to paint, full width behind this row.
    if (QWidget *list = parentWidget())
        list->update(0, y(), list->width(), height());
}

// Starts the fade from full strength, or from elapsedMs when a fade already running has to go on
// in another row. The animation is made on first use and then reused. With the cubic curve the
// highlight is still 0.875 halfway through (1 - 0.5 * 0.5 * 0.5).
void WidgetOrderItem::flash(int elapsedMs)
{
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(kHighlightMs);
        m_fade->setStartValue(1.0);
        m_fade->setEndValue(0.0);
        // Stays strong long enough to be noticed, then goes quickly.
        m_fade->setEasingCurve(QEasingCurve::InCubic);
        connect(m_fade, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { setHighlight(value.toDouble()); });
        connect(m_fade, &QVariantAnimation::finished, this, [this] { setHighlight(0); });
    }
    // start() does nothing on a running animation, so it is stopped first to begin again from time
    // zero.
    m_fade->stop();
    m_fade->start();
    // This has to follow start(), which would set the time back to zero.
    if (elapsedMs > 0)
        m_fade->setCurrentTime(elapsedMs);
    // The animation signals a value only when it differs from its last one, so a restart at the
    // start value may signal nothing. Setting the highlight here makes it right at once.
    setHighlight(m_fade->currentValue().toDouble());
}

// Returns -1 when no fade is running, because 0 is a real elapsed time. WidgetOrder::rebuild()
// reads this before it changes the rows and hands it to flash() of the row that takes over the
// position.
int WidgetOrderItem::highlightElapsed() const
{
    return m_fade && m_fade->state() == QAbstractAnimation::Running ? m_fade->currentTime() : -1;
}

void WidgetOrderItem::stopHighlight()
{
    if (m_fade)
        m_fade->stop();
    // Stopping the animation leaves its last value in place, so the highlight is cleared
    // separately.
    setHighlight(0);
}

// A second product that is present but empty counts as none, and the position is then drawn as a
// single product. Code that dereferences secondary relies on this test having passed.
bool WidgetOrderItem::hasSecondProduct(const OrderItem &item)
{
    return item.secondary && !item.secondary->isEmpty();
}

// A single product has one modifier block, so its own modifiers follow those of the position. In a
// pair they are left out here and shown under the product's own row; adding them would show them
// twice.
QList<ModifierItem> WidgetOrderItem::itemLevelModifiers(const OrderItem &item)
{
    QList<ModifierItem> list = item.modifiers;
    if (!hasSecondProduct(item))
        list += item.primary.modifiers;
    return list;
}

QString WidgetOrderItem::productQuantityText(const Decimal &quantity)
{
    return quantity == Decimal(1) ? QString() : ToolsMapper::roundPrice_optionalDot(quantity);
}

// Only an amount above zero gets the plus: quantity 2 at price 1.5 gives 3 and is prefixed, while
// a zero amount is not.
QString WidgetOrderItem::modifierAmountText(const ModifierItem &modifier)
{
    const Decimal amount = modifier.quantity * modifier.price;
    const QString text = ToolsMapper::roundPrice_optionalDot(amount);
    return amount.sign() > 0 ? u"+ "_s + text : text;
}

// Must yield exactly the prices that rebuild() shows, as WidgetOrder::rebuild() measures these
// texts and takes their number as the expected count. A pair with one ordered modifier on the
// position, one on the first product and one of quantity 0 on the second gives 1 + 1 + 1 + 1 + 0 =
// 4 texts.
QList<OrderItemPriceText> WidgetOrderItem::priceTexts(const OrderItem &item)
{
    QList<OrderItemPriceText> out;
    const auto addModifiers = [&out](const QList<ModifierItem> &modifiers) {
        for (const ModifierItem &modifier : modifiers) {
            if (modifier.quantity.sign() > 0)
                out.append({modifierAmountText(modifier), true});
        }
    };
    // The head of a pair shows a name without a price, so the first product's price is added here
    // only for a single product; a pair adds it further down.
    const bool pair = hasSecondProduct(item);
    if (!pair)
        out.append({ToolsMapper::roundPrice_optionalDot(item.primary.getDishTotalPrice()), false});
    addModifiers(itemLevelModifiers(item));
    if (pair) {
        out.append({ToolsMapper::roundPrice_optionalDot(item.primary.getDishTotalPrice()), false});
        addModifiers(item.primary.modifiers);
        out.append({ToolsMapper::roundPrice_optionalDot(item.secondary->getDishTotalPrice()), false});
        addModifiers(item.secondary->modifiers);
    }
    return out;
}

void WidgetOrderItem::applyCellWidth()
{
    const double width =
        m_controller ? m_controller->cellWidth() : w(WidgetOrderItemPriceWidthController::kMinCellWidth);
    m_firstRow->setCellWidth(width);
    m_itemModifiers->setCellWidth(width);
    // The parts of the pair are created together with m_pair, so this one check covers all four.
    // They are updated even while hidden.
    if (m_pair) {
        m_primaryRow->setCellWidth(width);
        m_primaryModifiers->setCellWidth(width);
        m_secondRow->setCellWidth(width);
        m_secondModifiers->setCellWidth(width);
    }
}

// Gives the tops in this widget's coordinates, ascending and without duplicates. The leading 0 is
// the position's own top edge, which lies above its first row by the top margin.
QList<int> WidgetOrderItem::rowTops() const
{
    QList<int> tops{0};
    const auto children = findChildren<QWidget *>();
    for (const QWidget *child : children) {
        // PricedRow does not declare Q_OBJECT, so qobject_cast cannot find it. The heading of a
        // modifier block is a plain widget and is recognised by its title's object name.
        const bool row = dynamic_cast<const PricedRow *>(child) != nullptr ||
                         child->objectName() == "WidgetOrderItem_modifiersTitle"_L1;
        // Visibility is asked relative to this widget, which leaves out rows inside a hidden block
        // or pair, yet works while the order itself is not on screen.
        if (row && child->isVisibleTo(this))
            tops.append(child->mapTo(this, QPoint(0, 0)).y());
    }
    // The children come in the order of the object tree, not from top to bottom.
    std::sort(tops.begin(), tops.end());
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    return tops;
}

void WidgetOrderItem::rebuild()
{
    const double cellWidth =
        m_controller ? m_controller->cellWidth() : w(WidgetOrderItemPriceWidthController::kMinCellWidth);
    const bool pair = hasSecondProduct(m_item);
    // A position that is alone in the list is both first and last, and gets the larger 18 on both
    // sides.
    m_layout->setContentsMargins(0, qRound(h(m_isFirst ? kListEdge : kEdge)), 0,
                                 qRound(h(m_isLast ? kListEdge : kEdge)));
    m_layout->setSpacing(qRound(h(kRowGap)));

    // For a pair this row is only the head, carrying the first product's name; the same product
    // appears again below with its quantity and price.
    m_firstRow->set(m_item.primary, pair, cellWidth);
    const QList<ModifierItem> modifiers = itemLevelModifiers(m_item);
    m_itemModifiers->set(modifiers, cellWidth);
    m_itemModifiers->setVisible(!modifiers.isEmpty());

    // Built the first time the position holds two products, then kept and hidden when it goes back
    // to one.
    if (pair && !m_pair) {
        m_pair = new QWidget(this);
        auto *layout = new QVBoxLayout(m_pair);
        m_pairDividerTop = new WidgetAppDivider(m_pair);
        m_primaryRow = new ProductRow(m_pair);
        m_primaryModifiers = new ModifierBlock(m_pair);
        m_pairDividerMiddle = new WidgetAppDivider(m_pair);
        m_secondRow = new ProductRow(m_pair);
        m_secondModifiers = new ModifierBlock(m_pair);
        // The order of this list is the order from top to bottom. The casts give its elements one
        // common type, which the braces need.
        for (QWidget *part : {static_cast<QWidget *>(m_pairDividerTop), static_cast<QWidget *>(m_primaryRow),
                              static_cast<QWidget *>(m_primaryModifiers), static_cast<QWidget *>(m_pairDividerMiddle),
                              static_cast<QWidget *>(m_secondRow), static_cast<QWidget *>(m_secondModifiers)})
            layout->addWidget(part);
        m_layout->addWidget(m_pair);
    }
    if (m_pair) {
        // The second product may be read only inside this branch. For a single product the hidden
        // parts keep their old content until the next pair refills them.
        if (pair) {
            auto *layout = static_cast<QVBoxLayout *>(m_pair->layout());
            layout->setContentsMargins(qRound(w(kIndent)), 0, 0, 0);
            layout->setSpacing(qRound(h(kRowGap)));
            m_pairDividerTop->rebuild();
            m_pairDividerMiddle->rebuild();
            m_primaryRow->set(m_item.primary, false, cellWidth);
            m_primaryModifiers->set(m_item.primary.modifiers, cellWidth);
            m_primaryModifiers->setVisible(!m_item.primary.modifiers.isEmpty());
            m_secondRow->set(*m_item.secondary, false, cellWidth);
            m_secondModifiers->set(m_item.secondary->modifiers, cellWidth);
            m_secondModifiers->setVisible(!m_item.secondary->modifiers.isEmpty());
        }
        m_pair->setVisible(pair);
    }
}
