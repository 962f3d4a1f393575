#pragma once

#include "app/libs/ornelo_core/models/design_config.h"
#include "app/models/app_context.h"

#include <QColor>
#include <QWidget>

class QHBoxLayout;
class WidgetAnimatedCounter;
class WidgetOrderText;

// A card of the order column: a caption at the top left and a number at the
// bottom right on a rounded background.
class WidgetOrderCard final : public QWidget
{
    Q_OBJECT
public:
    explicit WidgetOrderCard(QWidget *number, QWidget *parent = nullptr);

    void set(const QString &caption, const QColor &background, const QColor &text);
    QColor background() const { return m_background; }
    WidgetOrderText *caption() const { return m_caption; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WidgetOrderText *m_caption = nullptr;
    QColor m_background;
};

// The promotion block under the positions: how many promotions the order
// triggered and how many points it will earn, each card lit when its number
// is above zero. Nothing when the guest's loyalty programme is off; the
// points card only when the order earns points at all.
class WidgetOrderPromotions final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kCardHeight = 90; // .h
    static constexpr int kCountMs = 2000;

    explicit WidgetOrderPromotions(QWidget *parent = nullptr);

    void setOrder(const Order &order);
    // Re-reads the design into the cards for the order last set.
    Q_INVOKABLE void rebuild();

    WidgetOrderCard *promotionsCard() const { return m_promotions; }
    WidgetOrderCard *pointsCard() const { return m_points; }
    WidgetOrderText *promotionsCount() const { return m_promotionsCount; }
    WidgetAnimatedCounter *pointsCounter() const { return m_pointsCount; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitNumbers();

    Order m_order;
    QColor m_pointsInk;
    TextStyle m_pointsStyle;
    QHBoxLayout *m_layout = nullptr;
    WidgetOrderCard *m_promotions = nullptr;
    WidgetOrderCard *m_points = nullptr;
    WidgetOrderText *m_promotionsCount = nullptr;
    WidgetAnimatedCounter *m_pointsCount = nullptr;
};
