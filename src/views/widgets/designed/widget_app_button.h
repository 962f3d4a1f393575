#pragma once

#include "views/widgets/designed/widget_app_button_base.h"

#include <QColor>
#include <QString>

class QVariantAnimation;

// The primary action button, drawn in the active design preset.
//
//     auto *ok = new WidgetAppButton(AppTranslatesText::toString(AppTranslates::alertAccept), h(50),
//                                    [this]() -> QCoro::Task<void> { return accept(); }, this);
//
// The tap action is asynchronous; while it runs the button is busy and further
// taps do nothing, so a double tap never starts the action twice. A disabled
// button (QWidget::setEnabled(false)) ignores taps and keys entirely and, in
// the modern preset, is veiled. Enter, Return and Space activate a focused
// button like a tap. An action that throws frees the button again; the error
// goes on to the unhandled-error hook.
//
// Sizes are logical pixels as the host works them out (h(50)); rebuild()
// re-reads the design and the upper-casing rule, and the host calls it, with
// setButtonHeight() when the scale changed, on every rebuild of its own.
class WidgetAppButton final : public WidgetAppButtonBase
{
    Q_OBJECT
public:
    static constexpr int kColorChangeMs = 200;
    // The surface holding the label; tests and automation find it by name.
    static constexpr QLatin1StringView kSurfaceName{"entrance"};

    WidgetAppButton(const QString &text, double height, TapAction onTap = {}, QWidget *parent = nullptr);
    ~WidgetAppButton() override;

    void setText(const QString &text);
    // The label as drawn: upper-cased if that is the design's default.
    QString displayedText() const;

    void setButtonHeight(double height);

    Q_INVOKABLE void rebuild();

    // What is drawn, for hosts and tests: the fill as painted right now (it
    // moves for 200 ms after a change), the fill the design asks for, the
    // label colour and whether the disabled veil covers the button.
    QColor fillColor() const { return m_shownFill; }
    QColor targetFillColor() const;
    QColor textColor() const;
    bool isVeiled() const;
    // The corner radius of both buttons: the design's button_border_radius,
    // else 4 (basic) or 0 (classic, modern). Logical pixels.
    static double cornerRadius();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // A disabled button ignores taps and keys.
    bool acceptsTaps() const override { return isEnabled(); }
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class WidgetAppButtonSurface;
    void paintSurface(QPainter &painter, const QRectF &box) const;

    QColor m_shownFill;
    QVariantAnimation *m_fillAnimation = nullptr;
};
