#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

#include <optional>

// A line between parts of a screen: full width and `thickness` high, or, when
// vertical, full height and `thickness` wide, inside the given margin.
// Without a colour it takes the preset's divider colour (the contrast flag
// picks the darker one of the modern preset, used between order items);
// without a thickness it takes dividerSize(). The line is snapped to whole
// device pixels so that 1.5 stays one crisp line instead of a blurred two.
class WidgetAppDivider final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QMargins margin = {};
        std::optional<QColor> color = {};
        std::optional<double> thickness = {};
        bool isVertical = false;
        bool isContrast = false;
    };

    explicit WidgetAppDivider(QWidget *parent = nullptr);
    WidgetAppDivider(Options options, QWidget *parent = nullptr);

    const Options &options() const { return m_options; }
    void setOptions(Options options);
    void setColor(std::optional<QColor> color);

    // The colour and thickness drawn now.
    QColor color() const;
    double thickness() const;

    Q_INVOKABLE void rebuild();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The thickness rounded to whole device pixels, at least one.
    double drawnThickness() const;

    Options m_options;
};
