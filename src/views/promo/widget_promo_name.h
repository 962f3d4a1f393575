#pragma once

#include "app/libs/ornelo_core/models/design_config.h"
#include "app/models/app_context.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>

class QTextLayout;

// A promotion's name in large type: the markup's runs, the font shrunk
// until the whole name fits its box within the preset's line limit, and a
// rounded box in each colour run's highlight colour painted behind that
// run's own characters.
//
// The widget is wider than the text box by kOverhang on each side, so the
// highlight boxes, which reach past their runs, are not cut.
class WidgetPromoName final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kOverhang = 8;
    // A highlight box starts this far left of its run and is twice as much wider.
    static constexpr double kHighlightLead = 6;
    static constexpr double kHighlightRadius = 4;

    struct Run {
        QString text;
        QColor color;
        QColor highlight; // transparent: none
    };

    explicit WidgetPromoName(QWidget *parent = nullptr);
    ~WidgetPromoName() override;

    // 3 lines in basic and classic, 2 in modern.
    static int maxLinesForPreset();

    void setPromotion(const Promotion &promotion, int maxLines);
    // Lines centred (classic, modern) or left-aligned (basic); the text
    // block centred in the box's height (classic) or at its top.
    void setCentred(bool centred, bool verticallyCentred);
    // Lays the name out for a text box of `width` x `maxHeight` and gives
    // the height it takes.
    double layoutFor(double width, double maxHeight);

    // The largest whole size in [floor(S/2), ceil(S)] that `fits`, by
    // bisection; S when S itself fits; floor(S/2) when nothing does.
    static double fitFontSize(double size, const std::function<bool(double)> &fits);

    // The style the name is set in, before its size is fitted.
    const TextStyle &baseStyle() const { return m_style; }
    QColor textColor() const { return m_style.color.value_or(Qt::white); }
    double fontPixelSize() const { return m_fitted; }
    int lineCount() const { return m_lines; }
    int maxLines() const { return m_maxLines; }
    double textHeight() const { return m_height; }
    QString plainText() const { return m_plain; }
    const QList<Run> &runs() const { return m_runs; }
    // The highlight boxes, in widget coordinates, one per run and line.
    QList<QRectF> highlightRects() const { return m_highlights; }
    // The characters of the plain text each box stands behind.
    QList<QPair<int, int>> highlightRanges() const { return m_highlightRanges; }

    Q_INVOKABLE void rebuild();
    // Draws the name into the picture its paints copy, ahead of the first.
    void prepare();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Measure {
        int lines = 0;
        double height = 0;
        double width = 0;
    };
    TextStyle _baseStyle() const;
    QList<Run> _buildRuns() const;
    std::unique_ptr<QTextLayout> _layout(double pixelSize, double width, Measure *measure) const;
    // Whether the whole name, set at `pixelSize`, stays within `maxLines`
    // lines and the box of `width` x `maxHeight`.
    bool _checkTextFits(double pixelSize, double width, double maxHeight, int maxLines) const;
    void _relayout();
    // The name drawn once per layout: large glyphs are filled as outlines,
    // too costly to do again in every frame of a slide.
    const QPixmap &_drawn();
    void _draw(QPainter &painter) const;

    Promotion m_promotion;
    int m_maxLines = 3;
    bool m_centred = false;
    bool m_verticallyCentred = false;
    double m_boxWidth = 0;
    double m_boxHeight = 0;
    TextStyle m_style;
    QList<Run> m_runs;
    QString m_plain;
    double m_fitted = 0;
    int m_lines = 0;
    double m_height = 0;
    double m_lineStep = 0;
    double m_top = 0;
    std::unique_ptr<QTextLayout> m_layout;
    QList<QRectF> m_highlights;
    QList<QPair<int, int>> m_highlightRanges;
    QList<QColor> m_highlightColors;
    QPixmap m_drawn;
};
