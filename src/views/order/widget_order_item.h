#pragma once

#include "app/models/app_context.h"

#include <QList>
#include <QString>
#include <QWidget>

class QVBoxLayout;
class QVariantAnimation;
class WidgetAppDivider;
class WidgetOrderItemPriceWidthController;

// One price cell of a position as it will be drawn: the amount text and
// whether it is a modifier's (drawn in the smaller modifier style).
struct OrderItemPriceText {
    QString amount;
    bool isModifier = false;
    bool operator==(const OrderItemPriceText &) const = default;
};

// One position of the order list: the product with its quantity and price,
// the modifiers under it, and, for a position made of two products (a pizza
// of two halves), both products with their own modifiers, indented.
//
// The widget is reused from order to order: setItem() updates the rows in
// place and creates rows only when a position has more modifiers than it
// ever had.
//
// A position the cashier just added or changed is highlighted: flash() sets
// `highlight` to 1 and lets it fall to 0 over kHighlightMs. The list behind
// the rows paints the band from it; the rows themselves are not laid out
// again while it fades.
class WidgetOrderItem final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double highlight READ highlight WRITE setHighlight)
public:
    // Indent of modifier blocks and of the two products' block (.w).
    static constexpr double kIndent = 16;
    static constexpr int kHighlightMs = 1500;

    WidgetOrderItem(OrderItem item, WidgetOrderItemPriceWidthController *controller, bool isFirst, bool isLast,
                    QWidget *parent = nullptr);
    ~WidgetOrderItem() override;

    void setItem(const OrderItem &item, bool isFirst, bool isLast);
    const OrderItem &item() const { return m_item; }
    bool isFirst() const { return m_isFirst; }
    bool isLast() const { return m_isLast; }

    // Gives every price cell the controller's column width.
    void applyCellWidth();

    // 1 right after a change, falling to 0 as the highlight fades.
    double highlight() const { return m_highlight; }
    void setHighlight(double value);
    // Starts the highlight, or goes on with one that ran `elapsedMs` already
    // (the position moved to this row).
    void flash(int elapsedMs = 0);
    // How long the running highlight has run; -1 when none runs.
    int highlightElapsed() const;
    void stopHighlight();

    // Re-reads the design and the texts into the rows in place.
    Q_INVOKABLE void rebuild();

    // Where the list may start its visible part without cutting a line in
    // two: the position's own top and the top of each product, modifier and
    // modifier heading row in it, in this widget's coordinates, ascending.
    QList<int> rowTops() const;

    // A second product that is present and not a placeholder.
    static bool hasSecondProduct(const OrderItem &item);
    // The modifiers listed right under the first row: the position's own,
    // then the primary product's when there is no second product.
    static QList<ModifierItem> itemLevelModifiers(const OrderItem &item);
    // Every price cell the position draws, top to bottom.
    static QList<OrderItemPriceText> priceTexts(const OrderItem &item);

    // Nothing for exactly one of a product; the amount text otherwise (2,
    // 0.50). A modifier always shows its quantity.
    static QString productQuantityText(const Decimal &quantity);
    // "+ 45" for a modifier that costs something, "0" for a free one.
    static QString modifierAmountText(const ModifierItem &modifier);

    class ProductRow;
    class ModifierRow;
    class ModifierBlock;

private:
    QVBoxLayout *m_layout = nullptr;
    WidgetOrderItemPriceWidthController *m_controller = nullptr;
    OrderItem m_item;
    bool m_isFirst = false;
    bool m_isLast = false;
    double m_highlight = 0;
    QVariantAnimation *m_fade = nullptr;

    ProductRow *m_firstRow = nullptr;
    ModifierBlock *m_itemModifiers = nullptr;
    // The two products' block, made when a position first needs it.
    QWidget *m_pair = nullptr;
    WidgetAppDivider *m_pairDividerTop = nullptr;
    ProductRow *m_primaryRow = nullptr;
    ModifierBlock *m_primaryModifiers = nullptr;
    WidgetAppDivider *m_pairDividerMiddle = nullptr;
    ProductRow *m_secondRow = nullptr;
    ModifierBlock *m_secondModifiers = nullptr;
};
