#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QVariantAnimation;

// A loading placeholder: a box in the preset's muted colour over which a
// lighter band sweeps from left to right, again and again, until the picture
// it stands for arrives. Full width unless a width is given; heights and
// widths are logical pixels. The sweep runs only while it is visible.
class WidgetShimmerPlaceholder final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 1500;

    explicit WidgetShimmerPlaceholder(double height, std::optional<double> width = std::nullopt,
                                      QWidget *parent = nullptr);

    void setBoxSize(double height, std::optional<double> width = std::nullopt);

    // The preset colour at 30 % and at 60 %.
    static QColor baseColor();
    static QColor highlightColor();

    // Where the band is, 0..1 of the sweep.
    double phase() const { return m_phase; }
    // Puts the band somewhere until the next tick (the gallery shows it
    // halfway).
    void setPhase(double phase);
    bool isAnimating() const;

    Q_INVOKABLE void rebuild();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double m_height = 0;
    std::optional<double> m_width;
    double m_phase = 0;
    QVariantAnimation *m_animation = nullptr;
};
