#pragma once

#include "app/libs/ornelo_core/models/design_config.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// The price of one row of the order list: the amount ("1 234.50", "+ 45")
// in the amount's colour followed by the currency sign " ₽" as a text of its
// own, right-aligned in a cell at least as wide as the widest price of the
// list, so that the prices stand in one column.
class WidgetOrderItemPriceCell final : public QWidget
{
    Q_OBJECT
public:
    explicit WidgetOrderItemPriceCell(QWidget *parent = nullptr);

    // " ₽", through the upper-casing rule (which leaves it as it is).
    static QString currencySign();
    // The width the amount and the sign take in `style`, in logical pixels;
    // the cell draws exactly this, so a width worked out here before layout
    // is the width the cell asks for.
    static double textWidth(const QString &amount, const TextStyle &style);

    void set(const QString &amount, const TextStyle &style, const QColor &amountColor, const QColor &signColor);
    // The least width of the cell, in logical pixels.
    void setCellWidth(double width);

    QString amount() const { return m_amount; }
    // What the guest reads: the amount and the sign.
    QString text() const { return m_amount + currencySign(); }
    QColor amountColor() const { return m_amountColor; }
    QColor signColor() const { return m_signColor; }
    double cellWidth() const { return m_cellWidth; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_amount;
    TextStyle m_style;
    QFont m_font;
    QColor m_amountColor;
    QColor m_signColor;
    double m_amountWidth = 0;
    double m_signWidth = 0;
    double m_lineHeight = 0;
    double m_cellWidth = 0;
};
