/*
 * Lays out and paints a block of wrapped text, with one line-breaking routine behind both its
 * measuring and its painting, so the reported height matches the lines drawn. Setting the text or
 * the line limit empties a one-entry cache and asks the parent layout to measure again. Size
 * queries and painting then refill that cache for the width they need.
 */
#include "views/widgets/widget_design_text.h"

#include "app/libs/ornelo_core/models/design_preset.h"
#include "support/utils/utils_accessible.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

WidgetDesignText::WidgetDesignText(const QString &objectName, LineHeight lineHeight, QWidget *parent)
    : QWidget(parent), m_lineHeightKind(lineHeight)
{
    setObjectName(objectName);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag on the policy, layouts would not ask for a height that follows the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The weight goes into the font before the line height is worked out, because that height depends
// on the final font.
void WidgetDesignText::set(const QString &text, const TextStyle &style, const QColor &color, std::optional<int> weight)
{
    QFont font = textStyleFont(style);
    if (weight)
        font.setWeight(QFont::Weight(*weight));
    m_text = text;
    m_laidText = text;
    // One character replaces one, and QTextLayout breaks at the separator but not at a plain "\n".
    m_laidText.replace(u'\n', QChar::LineSeparator);
    m_color = color;
    m_lineHeight = m_lineHeightKind == LineHeight::Uncut ? DesignedDetail::paintedLineHeight(style, font)
                                                         : DesignedDetail::lineHeight(style, font);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
    UtilsAccessible::setName(this, text);
    // No real width is -1, so the next query has to lay the text out again.
    m_cacheWidth = -1;
    updateGeometry();
    update();
}

void WidgetDesignText::setMaxLines(int maxLines)
{
    if (maxLines == m_maxLines)
        return;
    m_maxLines = maxLines;
    m_cacheWidth = -1;
    updateGeometry();
    update();
}

// Alignment moves lines only while painting, so the cached breaks and the size stay valid.
void WidgetDesignText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

int WidgetDesignText::naturalWidth() const
{
    const QFontMetricsF metrics(font());
    double widest = 0;
    for (const QString &line : m_laidText.split(QChar::LineSeparator))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Rounding up plus one spare pixel keeps the longest line from wrapping at its own width:
    // 120.3 gives 122.
    return int(std::ceil(widest)) + 1;
}

// Only the total is rounded up: 3 lines of 22.4 give 67.2, so 68.
int WidgetDesignText::heightForWidth(int width) const
{
    if (m_text.isEmpty())
        return 0;
    // A layout wider than the box (a long line elsewhere in the dialog) asks
    // at its own width; the text still wraps at the box's.
    return int(std::ceil(double(linesFor(std::min(width, maximumWidth())).size()) * m_lineHeight));
}

QSize WidgetDesignText::sizeHint() const
{
    // A box narrower than the text (a fixed message width, a capped title)
    // is as tall as the lines it wraps to there.
    const int width = std::min(naturalWidth(), maximumWidth());
    return {width, heightForWidth(width)};
}

// Width 0 lets a layout squeeze the text and make it wrap; one line of height is always asked for
// unless the text is empty.
QSize WidgetDesignText::minimumSizeHint() const
{
    return {0, m_text.isEmpty() ? 0 : int(std::ceil(m_lineHeight))};
}

void WidgetDesignText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    double y = 0;
    for (const QString &line : linesFor(width())) {
        painter.drawText(QRectF(0, y, width(), m_lineHeight), int(m_alignment | Qt::AlignVCenter), line);
        y += m_lineHeight;
    }
}

// The returned reference is to the cache, so a call with another width overwrites its contents.
const QStringList &WidgetDesignText::linesFor(int width) const
{
    if (width == m_cacheWidth)
        return m_cache;
    m_cacheWidth = width;
    m_cache.clear();
    if (m_laidText.isEmpty())
        return m_cache;
    QTextLayout layout(m_laidText, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(std::max(1, width));
    layout.endLayout();
    const int count = layout.lineCount();
    // With 5 lines and a limit of 2, two are kept and the second is built from all the remaining
    // text, getting "…" only if that is too wide.
    const int shown = m_maxLines > 0 ? std::min(count, m_maxLines) : count;
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (i == shown - 1 && shown < count) {
            // The line separator counts as white space: the rest reads as one line.
            const QString rest = m_laidText.mid(line.textStart()).simplified();
            m_cache << QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
        } else {
            // trimmed() takes the line separator that ends the line as well.
            m_cache << m_laidText.mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    return m_cache;
}
