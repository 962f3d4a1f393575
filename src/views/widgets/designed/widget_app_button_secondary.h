#pragma once

#include "views/widgets/designed/widget_app_button_base.h"

#include <QColor>
#include <QString>

// The outlined button: a 1-pixel border in the given colour, no fill, the
// label on one line in the given colour. The host picks both colours through
// the design service. Taps, keys and the busy flag work as on
// WidgetAppButton; there is no disabled state.
class WidgetAppButtonSecondary final : public WidgetAppButtonBase
{
    Q_OBJECT
public:
    WidgetAppButtonSecondary(const QString &text, const QColor &borderColor, const QColor &textColor, double height,
                             TapAction onTap = {}, QWidget *parent = nullptr);
    ~WidgetAppButtonSecondary() override;

    void setText(const QString &text);
    QString displayedText() const;
    // The host's colours; set again on each of the host's rebuilds.
    void setColors(const QColor &borderColor, const QColor &textColor);
    QColor borderColor() const { return m_borderColor; }
    QColor textColor() const { return m_textColor; }
    void setButtonHeight(double height);
    Q_INVOKABLE void rebuild();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    friend class WidgetAppButtonSecondarySurface;
    void paintSurface(QPainter &painter, const QRectF &box) const;

    QColor m_borderColor;
    QColor m_textColor;
};
