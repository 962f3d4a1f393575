#pragma once

#include "app/libs/ornelo_core/models/design_config.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

// A text of the staff dialogs in a design text style: broken at "\n" and the
// line separator the texts carry, word-wrapped to the width, cut with "…"
// after `maxLines` lines (0: no limit). Lines are never shorter than the
// font's ascent plus descent, so Cyrillic capitals are not clipped.
class ServiceDialogText final : public QWidget
{
    Q_OBJECT
public:
    explicit ServiceDialogText(const QString &objectName, QWidget *parent = nullptr);

    void set(const QString &text, const TextStyle &style, const QColor &color,
             std::optional<int> weight = std::nullopt);
    void setMaxLines(int maxLines);
    void setAlignment(Qt::Alignment alignment);

    QString text() const { return m_text; }
    QColor color() const { return m_color; }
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

    QString m_text;
    QColor m_color;
    double m_lineHeight = 0;
    int m_maxLines = 0;
    Qt::Alignment m_alignment = Qt::AlignHCenter;
    mutable int m_cacheWidth = -1;
    mutable QStringList m_cache;
};

// The looks the three staff dialogs share, per preset.
namespace ServiceDialogStyle {

// The dialog title: as the alert's.
TextStyle titleStyle();
QColor titleColor();
std::optional<int> titleWeight();
// Explanations under the title.
TextStyle messageStyle();
QColor textColor();
// The error line under a code.
TextStyle errorStyle();
QColor errorColor();
// The code field's hint and its line at rest.
QColor hintColor();
QColor lineColor();

} // namespace ServiceDialogStyle
