#pragma once

#include "app/libs/ornelo_core/models/design_config.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

// A text in a design text style, as the alert and the staff dialogs draw it:
// broken at "\n" and at the line separator the texts carry, word-wrapped to
// the width (never wider than the maximum width, even when a layout asks at
// a larger one), cut with "…" after `maxLines` lines (0: no limit), and as
// wide by itself as its longest unwrapped line.
class WidgetDesignText final : public QWidget
{
    Q_OBJECT
public:
    // How far apart the lines are.
    enum class LineHeight {
        // The style's own line box.
        Style,
        // The style's line box, but never less than the font's ascent plus
        // descent, so that a tight line height does not clip Cyrillic capitals.
        Uncut,
    };

    WidgetDesignText(const QString &objectName, LineHeight lineHeight, QWidget *parent = nullptr);

    void set(const QString &text, const TextStyle &style, const QColor &color,
             std::optional<int> weight = std::nullopt);
    void setMaxLines(int maxLines);
    void setAlignment(Qt::Alignment alignment);

    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    Qt::Alignment alignment() const { return m_alignment; }
    // The lines drawn at the current width.
    QStringList lines() const { return linesFor(width()); }
    // The width of the longest line without wrapping.
    int naturalWidth() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QStringList &linesFor(int width) const;

    const LineHeight m_lineHeightKind;
    QString m_text;
    // The text with every "\n" made the line separator, the one break the
    // layout knows.
    QString m_laidText;
    QColor m_color;
    double m_lineHeight = 0;
    int m_maxLines = 0;
    Qt::Alignment m_alignment = Qt::AlignHCenter;
    mutable int m_cacheWidth = -1;
    mutable QStringList m_cache;
};
