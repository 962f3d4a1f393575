#pragma once

#include <QColor>
#include <QWidget>

class QPainter;
class QRectF;

// The classic preset's tone over a promotion's cover, so the name stays
// readable on any picture: the base colour at 30 % over all of it, and the
// gradient colour rising from 60 % at the bottom to nothing at the top.
class WidgetPromoImageToneClassic final : public QWidget
{
    Q_OBJECT
public:
    explicit WidgetPromoImageToneClassic(QWidget *parent = nullptr);

    // Light theme: both light; otherwise black and the near-black.
    static QColor baseColor();
    static QColor gradientColor();
    static void paintTone(QPainter &painter, const QRectF &box);

protected:
    void paintEvent(QPaintEvent *event) override;
};
