#pragma once

#include "app/models/app_context.h"
#include "support/utils/decimal.h"

#include <QList>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QSpacerItem;
class QVBoxLayout;
class WidgetAnimatedCounter;
class WidgetAppDivider;
class WidgetOrderText;

// The foot of the order column: the cost of the positions, the discount, the
// points spent and the total to pay.
//
// Amounts stay exact decimals until they are written: the total is the cost
// less the discount less the points (taken to two decimal places), all in
// decimal arithmetic. The discount and the total count from the old amount to
// the new one in whole numbers and come to rest on the exact amount
// ("1 234.56 ₽"), so the guest sees to the kopeck what they pay. The cost
// and the total are always drawn in a colour that reads on the summary, even
// where a brand colour made the preset's choice unreadable.
class WidgetOrderSummary final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCountMs = 2000;

    explicit WidgetOrderSummary(QWidget *parent = nullptr);
    ~WidgetOrderSummary() override;

    void setOrder(const Order &order);
    const Order &order() const { return m_order; }
    // Re-reads the design and the texts for the order last set.
    Q_INVOKABLE void rebuild();

    // The points spent as the order counts them: their two-decimal text read
    // back as a decimal, so 0.005 counts as 0.01.
    static Decimal pointsSpent(double points);
    // Cost - discount - points spent.
    static Decimal total(const Order &order);

    // What the guest reads in each row once the counters rest, sign included.
    QString costText() const;
    QString discountText() const;
    QString pointsText() const;
    QString totalText() const;

    // The colour the total is drawn in and what the summary lies on.
    QColor totalColor() const { return m_totalInk; }
    QColor groundColor() const;

    WidgetAnimatedCounter *discountCounter() const { return m_discount; }
    WidgetAnimatedCounter *totalCounter() const { return m_total; }
    WidgetOrderText *costValue() const { return m_cost; }
    WidgetOrderText *pointsValue() const { return m_points; }
    WidgetOrderText *discountSign() const { return m_discountSign; }
    WidgetOrderText *totalSign() const { return m_totalSign; }
    QList<WidgetAppDivider *> dividers() const { return m_dividers; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The total's size: the preset's large style, made smaller only when the
    // amount would not fit beside its label.
    void fitTotal();

    Order m_order;
    QVBoxLayout *m_layout = nullptr;
    QList<QHBoxLayout *> m_rows;
    QList<QSpacerItem *> m_gaps;
    QList<WidgetAppDivider *> m_dividers;
    WidgetOrderText *m_costLabel = nullptr;
    WidgetOrderText *m_cost = nullptr;
    WidgetOrderText *m_costSign = nullptr;
    WidgetOrderText *m_discountLabel = nullptr;
    WidgetAnimatedCounter *m_discount = nullptr;
    WidgetOrderText *m_discountSign = nullptr;
    WidgetOrderText *m_pointsLabel = nullptr;
    WidgetOrderText *m_points = nullptr;
    WidgetOrderText *m_totalLabel = nullptr;
    WidgetAnimatedCounter *m_total = nullptr;
    WidgetOrderText *m_totalSign = nullptr;
    QColor m_panel;
    QColor m_totalInk;
    double m_fittedSize = 0;
};
