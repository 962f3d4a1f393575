/*
 * Measures a text once and breaks it into lines only when a width asks for them. set() stores the
 * numbers the size hints answer from, while linesFor() elides or wraps for one width and keeps
 * that result. The setters that change the breaking put m_linesWidth back to -1, which no real
 * width equals, so the next call breaks the text afresh. heightForWidth() and paintEvent() share
 * this one cached result, so asking about another width makes the next paint break the lines
 * again.
 */
#include "views/order/widget_order_text.h"

#include "app/libs/ornelo_core/models/design_preset.h"
#include "support/utils/utils_accessible.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

using namespace Qt::StringLiterals;

WidgetOrderText::WidgetOrderText(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WidgetOrderText::set(const QString &text, const TextStyle &style, const QColor &color)
{
    // A line step of 0 marks a text never measured. Without that test, a first call with values
    // equal to the defaults would return before the font is made.
    if (text == m_text && style == m_style && color == m_color && m_lineStep > 0)
        return;
    const bool relayout = text != m_text || !(style == m_style) || m_lineStep <= 0;
    m_text = text;
    m_style = style;
    m_color = color;
    // A new colour alone moves nothing, so it skips the measuring and the parent's layout pass and
    // ends in a plain repaint.
    if (relayout) {
        m_font = textStyleFont(style);
        m_lineStep = DesignedDetail::paintedLineHeight(style, m_font);
        const QFontMetricsF metrics(m_font);
        QString broken = text;
        broken.replace(QChar::LineSeparator, u'\n');
        const QStringList own = broken.split(u'\n');
        m_breakLines = int(own.size());
        m_flatText = broken.replace(u'\n', u' ');
        m_singleWidth = metrics.horizontalAdvance(m_flatText);
        m_widestLine = 0;
        for (const QString &line : own)
            m_widestLine = std::max(m_widestLine, metrics.horizontalAdvance(line));
        m_linesWidth = -1;
        UtilsAccessible::setName(this, text);
        updateGeometry();
    }
    update();
}

void WidgetOrderText::setMaxLines(int maxLines)
{
    if (maxLines == m_maxLines)
        return;
    m_maxLines = std::max(0, maxLines);
    m_linesWidth = -1;
    // A wrapped text is as tall as its lines at the width it gets.
    QSizePolicy policy(QSizePolicy::Preferred, m_maxLines == 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    policy.setHeightForWidth(m_maxLines != 1);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void WidgetOrderText::setShrinkToFit(bool shrink)
{
    // The size hints keep asking for the full-size width, so only the drawing changes and no
    // updateGeometry() is needed.
    m_shrinkToFit = shrink;
    m_linesWidth = -1;
    update();
}

QFont WidgetOrderText::drawnFont() const
{
    if (!m_shrinkToFit || m_maxLines != 1 || m_singleWidth <= width() || width() <= 0)
        return m_font;
    QFont font = m_font;
    // At 20 px, a text 160 wide in a widget 100 wide gives 20 * 100 / 160 = 12.5, floored to 12.
    // At 300 wide it would give 6, but half the size, rounded up, holds it at 10 and linesFor()
    // then cuts the text.
    const int size = std::max(1, int(std::floor(m_font.pixelSize() * width() / m_singleWidth)));
    font.setPixelSize(std::max(size, (m_font.pixelSize() + 1) / 2));
    return font;
}

void WidgetOrderText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

const QStringList &WidgetOrderText::linesFor(double width) const
{
    if (width == m_linesWidth)
        return m_lines;
    m_linesWidth = width;
    m_lines.clear();
    if (m_text.isEmpty())
        return m_lines;
    // drawnFont() goes by the widget's own width, not by the argument. That agrees because
    // heightForWidth() answers a single line before it gets here, and the other callers pass
    // width().
    const QFontMetricsF metrics(m_maxLines == 1 ? drawnFont() : m_font);
    if (m_maxLines == 1 || (m_breakLines == 1 && m_singleWidth <= width)) {
        m_lines << metrics.elidedText(m_flatText, Qt::ElideRight, width);
        return m_lines;
    }
    // The layout breaks at the line separator, not at "\n".
    QString laid = m_text;
    laid.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laid, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // On the last permitted line the whole remainder is taken, not just what the layout would
        // put there, so that eliding shows something was cut. With a limit of 2 this happens once
        // one line is stored; simplified() turns the remaining breaks into spaces.
        if (m_maxLines > 0 && m_lines.size() == m_maxLines - 1) {
            m_lines << metrics.elidedText(laid.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        m_lines << laid.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return m_lines;
}

QStringList WidgetOrderText::lines() const
{
    return linesFor(width());
}

QSize WidgetOrderText::sizeHint() const
{
    if (m_text.isEmpty())
        return {0, 0};
    if (m_maxLines == 1)
        return {qCeil(m_singleWidth), qCeil(m_lineStep)};
    // Counts just the text's own breaks, as no width is known yet; the extra lines from wrapping
    // come in through heightForWidth().
    const int lines = m_maxLines > 0 ? std::min(m_breakLines, m_maxLines) : m_breakLines;
    return {qCeil(m_widestLine), qCeil(m_lineStep * lines)};
}

QSize WidgetOrderText::minimumSizeHint() const
{
    // A wrapping text gives way to its neighbours down to a short word; a
    // single line down to its "…".
    const QFontMetricsF metrics(m_font);
    const int least = qCeil(std::min(m_maxLines == 1 ? m_singleWidth : m_widestLine,
                                     metrics.horizontalAdvance(u"ШШШ…"_s)));
    return {least, m_text.isEmpty() ? 0 : qCeil(m_lineStep)};
}

int WidgetOrderText::heightForWidth(int width) const
{
    if (m_text.isEmpty())
        return 0;
    if (m_maxLines == 1)
        return qCeil(m_lineStep);
    return qCeil(m_lineStep * double(std::max<qsizetype>(1, linesFor(width).size())));
}

void WidgetOrderText::paintEvent(QPaintEvent *)
{
    const QStringList &lines = linesFor(width());
    if (lines.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_maxLines == 1 ? drawnFont() : m_font);
    painter.setPen(m_color);
    // A block taller than the widget gives a negative top when centred: three lines of 20 in a
    // height of 50 start at -5, losing 5 at either end.
    const double block = m_lineStep * double(lines.size());
    double top = 0;
    if (m_alignment & Qt::AlignVCenter)
        top = (height() - block) / 2;
    else if (m_alignment & Qt::AlignBottom)
        top = height() - block;
    const int horizontal = int(m_alignment & Qt::AlignHorizontal_Mask);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRectF box(0, top + m_lineStep * double(i), width(), m_lineStep);
        painter.drawText(box, horizontal | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
    }
}
