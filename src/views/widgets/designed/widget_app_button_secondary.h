#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class HapticWidget;

// The outlined button: a 1-pixel border in the given colour, no fill, the
// label on one line in the given colour. The host picks both colours through
// the design service. Taps, keys and the busy flag work as on
// WidgetAppButton; there is no disabled state.
class WidgetAppButtonSecondary final : public QWidget
{
    Q_OBJECT
public:
    using TapAction = std::function<QCoro::Task<void>()>;

    WidgetAppButtonSecondary(const QString &text, const QColor &borderColor, const QColor &textColor, double height,
                             TapAction onTap = {}, QWidget *parent = nullptr);
    ~WidgetAppButtonSecondary() override;

    QString text() const { return m_text; }
    void setText(const QString &text);
    QString displayedText() const;
    // The host's colours; set again on each of the host's rebuilds.
    void setColors(const QColor &borderColor, const QColor &textColor);
    QColor borderColor() const { return m_borderColor; }
    QColor textColor() const { return m_textColor; }
    double buttonHeight() const { return m_height; }
    void setButtonHeight(double height);
    void setOnTap(TapAction onTap) { m_onTap = std::move(onTap); }
    bool isBusy() const { return m_busy; }

    void tap();
    Q_INVOKABLE void rebuild();

    HapticWidget *haptic() const { return m_haptic; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QCoro::Task<void> _handleTap();

Q_SIGNALS:
    void busyChanged(bool busy);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class WidgetAppButtonSecondarySurface;
    void setBusy(bool busy);
    void paintSurface(QPainter &painter, const QRectF &box) const;

    QString m_text;
    QColor m_borderColor;
    QColor m_textColor;
    double m_height = 0;
    TapAction m_onTap;
    bool m_busy = false;
    bool m_keyboardFocus = false;
    QWidget *m_surface = nullptr;
    HapticWidget *m_haptic = nullptr;
};
