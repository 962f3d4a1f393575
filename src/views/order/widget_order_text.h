#pragma once

#include "app/libs/ornelo_core/models/design_config.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

// A text of the order column drawn in a design text style and colour: on one
// line cut with "…", or word-wrapped onto as many lines as the width needs
// (up to a limit, the last one cut). A wrapped text also breaks at "\n" and at
// the line separator the texts carry ("Шеф\nрекомендует" reads on two lines);
// on one line they read as spaces. Lines are as tall as the style's line
// height, or as the font's ascent plus descent where a tight line height
// would cut Cyrillic capitals.
//
// Setting the same text, style and colour again does nothing, so a host can
// set every text on every rebuild.
class WidgetOrderText final : public QWidget
{
    Q_OBJECT
public:
    explicit WidgetOrderText(QWidget *parent = nullptr);

    // `maxLines` 1 keeps one line; 0 wraps without a limit.
    void set(const QString &text, const TextStyle &style, const QColor &color);
    void setMaxLines(int maxLines);
    void setAlignment(Qt::Alignment alignment);
    // A single line wider than the widget is drawn in a smaller font (down
    // to half the size) before it is cut.
    void setShrinkToFit(bool shrink);

    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    const TextStyle &textStyle() const { return m_style; }
    const QFont &textFont() const { return m_font; }
    int maxLines() const { return m_maxLines; }
    // The lines drawn at the current width.
    QStringList lines() const;
    // The font drawn at the current width.
    QFont drawnFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines != 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The text broken for `width`, kept until the width or the text changes.
    const QStringList &linesFor(double width) const;

    QString m_text;
    // The text with its line breaks as spaces, as one line draws it.
    QString m_flatText;
    // How many lines the text's own breaks make.
    int m_breakLines = 1;
    TextStyle m_style;
    QColor m_color;
    QFont m_font;
    double m_lineStep = 0;
    double m_singleWidth = 0;
    // The widest of the text's own lines.
    double m_widestLine = 0;
    int m_maxLines = 1;
    bool m_shrinkToFit = false;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    mutable double m_linesWidth = -1;
    mutable QStringList m_lines;
};
