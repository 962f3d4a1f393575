#pragma once

#include "app/libs/ornelo_core/models/design_config.h"

#include <QString>
#include <QWidget>

class QVariantAnimation;

// A number that counts to its new value when it changes: bonus points, the
// order's total and discount. It shows the value as a whole number with a
// space between thousands ("1 500"), between a prefix and a suffix ("+ ",
// " ₽"), in the given text style.
//
// The first value shows at once. A different value counts from the shown one
// over the duration, on an ease curve. At rest the host may show its own text
// instead of the whole number, so that an amount reads exactly ("1 234.50")
// once the count is over:
//
//     total->setValue(amount.toDouble(), ToolsMapper::roundPrice_optionalDot(amount));
//
// The count runs only while the widget is visible; hidden, it jumps to the
// end.
class WidgetAnimatedCounter final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 1000;

    WidgetAnimatedCounter(double value, const TextStyle &style, const QString &prefix = {}, const QString &suffix = {},
                          int durationMs = kDefaultDurationMs, QWidget *parent = nullptr);
    ~WidgetAnimatedCounter() override;

    // The value to show. `restText`, when not empty, is shown between prefix
    // and suffix once the count has stopped, instead of the whole number.
    void setValue(double value, const QString &restText = {});
    double value() const { return m_value; }
    QString restText() const { return m_restText; }

    void setTextStyle(const TextStyle &style);
    const TextStyle &textStyle() const { return m_style; }
    void setPrefix(const QString &prefix);
    void setSuffix(const QString &suffix);
    void setDuration(int durationMs) { m_durationMs = durationMs; }
    void setAlignment(Qt::Alignment alignment);

    // The number being shown now and the whole text drawn.
    double shownValue() const { return m_shown; }
    QString text() const;
    bool isAnimating() const;

    Q_INVOKABLE void rebuild();

    // 1500 -> "1 500", -1234567.6 -> "-1 234 568".
    static QString formatWhole(double value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QString textFor(double value, bool atRest) const;

    double m_value = 0;
    double m_shown = 0;
    QString m_restText;
    TextStyle m_style;
    QString m_prefix;
    QString m_suffix;
    int m_durationMs = kDefaultDurationMs;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QVariantAnimation *m_animation = nullptr;
    // The widest text of the count, so the layout does not twitch while it runs.
    int m_widest = 0;
};
