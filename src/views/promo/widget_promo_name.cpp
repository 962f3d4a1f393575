/*
 * Sets a promotion's name in the largest font size found to fit its box, puts rounded highlight
 * boxes behind marked runs and paints the result from a cached pixmap. Content goes from
 * setPromotion through rebuild, which picks style, runs and plain text, to _relayout, which fits
 * the size and computes lines and boxes. The box comes from layoutFor, and nothing is laid out or
 * painted until it has given a positive width. Each relayout drops the pixmap, and _drawn makes it
 * again on demand.
 */
#include "views/promo/widget_promo_name.h"

#include "app/libs/ornelo_core/models/design_preset.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/libs/ornelo_core/tools/tools_rich_text.h"
#include "support/utils/utils_contrast.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Families whose line box stands much taller than their capitals: the
// highlight is pulled in to hug the letters.
bool isTallLineFamily(const QString &family)
{
    // The comparison is exact, so a family name spelt differently keeps the full line box.
    return family == "Pragmatica"_L1 || family == "Helsa Display"_L1;
}

// The run's own colour, unless its highlight box is so close to it that the
// letters vanish (the modern name is drawn in the same secondary colour the
// SECONDARY box uses): then the same hue made lighter or darker until it
// reads on the box, black or white only where no lightness of it does. The
// letters are large, and the box only marks the run: 2.5:1 is enough there.
QColor readableOnBox(const QColor &text, const QColor &box)
{
    // A transparent box marks a run without a highlight, so there is nothing to contrast with and
    // the style's colour stays.
    if (box.alpha() == 0)
        return text;
    return UtilsContrast::readable(text, box, 2.5);
}

} // namespace

WidgetPromoName::WidgetPromoName(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetPromoName"_s);
    // Mouse events pass through to whatever lies under the name.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Defined here, where QTextLayout is a complete type, which the unique_ptr's deleter needs.
WidgetPromoName::~WidgetPromoName() = default;

int WidgetPromoName::maxLinesForPreset()
{
    return configSwitch(3, 3, 2);
}

void WidgetPromoName::setPromotion(const Promotion &promotion, int maxLines)
{
    // An unchanged promotion keeps its layout. Theme colours are read only in rebuild(), so after
    // a theme switch that has to be called; setting the same promotion again does not refresh
    // them.
    if (promotion == m_promotion && maxLines == m_maxLines && m_layout)
        return;
    // Both fields are stored before rebuild(), which reads the name's length and the line limit
    // from them.
    m_promotion = promotion;
    m_maxLines = maxLines;
    rebuild();
}

void WidgetPromoName::setCentred(bool centred, bool verticallyCentred)
{
    if (centred == m_centred && verticallyCentred == m_verticallyCentred)
        return;
    m_centred = centred;
    m_verticallyCentred = verticallyCentred;
    // Centring moves the lines, the top offset and the highlight boxes, so all of them are
    // computed again.
    _relayout();
}

// Returns the height the name takes, without the offset of vertical centring. Repeating the call
// with the same box costs nothing once a layout exists.
double WidgetPromoName::layoutFor(double width, double maxHeight)
{
    width = std::max(0.0, width);
    maxHeight = std::max(0.0, maxHeight);
    if (width != m_boxWidth || maxHeight != m_boxHeight || !m_layout) {
        m_boxWidth = width;
        m_boxHeight = maxHeight;
        _relayout();
    }
    return m_height;
}

TextStyle WidgetPromoName::_baseStyle() const
{
    TextStyle style = textSwitch(
        [](const DesignConfigBasic &c) {
            TextStyle s = c.styleBasic60;
            s.color = isDark() ? c.color101010 : c.colorPlainFFFFFF;
            return s;
        },
        [](const DesignConfigClassic &c) {
            TextStyle s = c.styleTitle70;
            s.color = isLight() ? c.colorBasic080808 : c.colorBasicD8D8D8;
            return s;
        },
        [this](const DesignConfigModern &c) {
            // With the size unset, a name of 8 characters stays at 60 and one of 9 starts at 58.
            TextStyle s = c.styleBasic60;
            s.color = c.colorSecondaryFFDC60;
            // Long names start a little smaller, before fitting.
            if (m_promotion.name.size() > 8)
                s.fontSize = s.fontSize.value_or(60) - 2;
            return s;
        });
    return style;
}

QList<WidgetPromoName::Run> WidgetPromoName::_buildRuns() const
{
    const QList<TextItem> items = m_promotion.getNameTextItems(m_maxLines);
    const QList<TextSpan> spans =
        ToolsRichText::buildSpans(items, m_style, DesignedDetail::designConfig().isDefaultUpperCase());
    QList<Run> runs;
    runs.reserve(spans.size());
    for (const TextSpan &span : spans) {
        // Full transparency stands for "no highlight"; _relayout tests the same alpha to skip the
        // run.
        const QColor highlight = isColorType(span.type) ? ToolsRichText::getColor(span.type) : QColor(Qt::transparent);
        runs.append(Run{span.text, readableOnBox(span.style.color.value_or(Qt::white), highlight), highlight});
    }
    return runs;
}

void WidgetPromoName::rebuild()
{
    // The order matters: the runs are built from m_style, and m_plain is the runs joined, so a
    // run's offset in it is the summed length of those before.
    m_style = _baseStyle();
    m_runs = _buildRuns();
    m_plain.clear();
    for (const Run &run : std::as_const(m_runs))
        m_plain += run.text;
    _relayout();
}

std::unique_ptr<QTextLayout> WidgetPromoName::_layout(double pixelSize, double width, Measure *measure) const
{
    TextStyle style = m_style;
    style.fontSize = pixelSize;
    QFont font = textStyleFont(style);
    // The swap below is one character for one, so offsets into the layout and into m_plain stay
    // the same.
    QString text = m_plain;
    // Breaks the markup wrote are hard line breaks of the layout.
    text.replace(u'\n', QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option(m_centred ? Qt::AlignHCenter : Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    // Each run's range starts where the last one ended, giving every run its own colour within one
    // layout that wraps as a whole.
    int at = 0;
    for (const Run &run : m_runs) {
        QTextLayout::FormatRange range;
        range.start = at;
        range.length = int(run.text.size());
        range.format.setForeground(run.color);
        formats.append(range);
        at += range.length;
    }
    layout->setFormats(formats);
    const double step = DesignedDetail::lineHeight(style, font);
    layout->beginLayout();
    int lines = 0;
    double widest = 0;
    // One line past the limit tells that the name does not fit.
    while (lines <= m_maxLines) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, lines * step));
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
    }
    layout->endLayout();
    if (measure) {
        // With a limit of 3 the count stops at 4, which is enough to tell that the name is too
        // long.
        measure->lines = lines;
        measure->height = lines * step;
        measure->width = widest;
    }
    return layout;
}

double WidgetPromoName::fitFontSize(double size, const std::function<bool(double)> &fits)
{
    if (fits(size))
        return size;
    // Bisects whole sizes from half the wanted size up, taking it that a size below a fitting one
    // fits too. From 60, if 41 is the largest fit, it tries 45, 37, 41, 43 and 42, and returns 41.
    // If none fits, hi ends at 29 and the result is 30.
    int lo = int(std::floor(size / 2));
    int hi = int(std::ceil(size));
    bool fitted = false;
    while (hi >= lo) {
        const int mid = lo + (hi - lo) / 2;
        if (fits(mid)) {
            fitted = true;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return fitted ? hi : hi + 1;
}

bool WidgetPromoName::_checkTextFits(double pixelSize, double width, double maxHeight, int maxLines) const
{
    Measure measure;
    _layout(pixelSize, width, &measure);
    // Word wrap never splits a word, so a single long word shows up as too wide rather than as
    // another line. Half a pixel of slack absorbs rounding.
    return measure.lines <= maxLines && measure.height <= maxHeight + 0.5 && measure.width <= width + 0.5;
}

void WidgetPromoName::_relayout()
{
    // Everything derived is cleared before the width check, so a box without width leaves no
    // layout, height 0 and nothing to paint.
    m_drawn = {};
    m_layout.reset();
    m_highlights.clear();
    m_highlightRanges.clear();
    m_highlightColors.clear();
    m_lines = 0;
    m_height = 0;
    if (m_boxWidth <= 0) {
        update();
        return;
    }
    const double size = m_style.fontSize.value_or(60);
    const double width = m_boxWidth;
    const double maxHeight = m_boxHeight;
    const int maxLines = m_maxLines;
    m_fitted = fitFontSize(size, [this, width, maxHeight, maxLines](double px) {
        return _checkTextFits(px, width, maxHeight, maxLines);
    });
    Measure measure;
    // The layouts tried while fitting were thrown away; this one is kept for drawing.
    m_layout = _layout(m_fitted, width, &measure);
    TextStyle style = m_style;
    style.fontSize = m_fitted;
    const QFont font = textStyleFont(style);
    m_lineStep = DesignedDetail::lineHeight(style, font);
    // The line limit cuts what does not fit even at half the size.
    m_lines = std::min(measure.lines, std::max(1, maxLines));
    // A tight line height lets the last line's descenders reach below its
    // step: the box takes them in.
    const double lastLine = m_lines > 0 ? m_layout->lineAt(m_lines - 1).height() : 0;
    m_height = m_lines > 0 ? (m_lines - 1) * m_lineStep + std::max(m_lineStep, lastLine) : 0;
    // A name 110 high in a box of 200 starts at 45; one taller than the box starts at 0.
    m_top = m_verticallyCentred ? std::max(0.0, (maxHeight - m_height) / 2) : 0;

    const bool tall = isTallLineFamily(m_style.fontFamily);
    int at = 0;
    for (const Run &run : std::as_const(m_runs)) {
        const int start = at;
        const int end = at + int(run.text.size());
        at = end;
        if (run.highlight.alpha() == 0 || start == end)
            continue;
        // A run broken across lines gets a box on each. A run over 4 to 14, with a line ending at
        // 9 after a space, gives 4 to 8 and 9 to 14.
        for (int i = 0; i < m_lines; ++i) {
            const QTextLine line = m_layout->lineAt(i);
            const int lineStart = line.textStart();
            const int lineEnd = lineStart + line.textLength();
            const int from = std::max(start, lineStart);
            int to = std::min(end, lineEnd);
            // A box does not reach over the space a line was broken at.
            while (to > from && m_plain.at(to - 1).isSpace())
                --to;
            if (from >= to)
                continue;
            const double x1 = line.cursorToX(from);
            const double x2 = line.cursorToX(to);
            // In right-to-left letters x2 can lie left of x1, hence the minimum and the absolute
            // value. kOverhang and m_top match the origin _draw gives the text, so boxes and
            // letters move together.
            QRectF box(kOverhang + std::min(x1, x2) - kHighlightLead, m_top + line.y(),
                       std::abs(x2 - x1) + 2 * kHighlightLead, line.height());
            if (tall)
                box.adjust(0, 11, 0, 11 - 18);
            m_highlights.append(box);
            m_highlightRanges.append({from, to});
            m_highlightColors.append(run.highlight);
        }
    }
    update();
}

void WidgetPromoName::prepare()
{
    // Draws the pixmap ahead of time, so the next paint only has to copy it.
    if (m_layout)
        _drawn();
}

const QPixmap &WidgetPromoName::_drawn()
{
    const qreal ratio = devicePixelRatioF();
    // Only as tall as the lines and their descenders, not the whole box.
    const double bottom = m_top + m_height + m_lineStep / 2;
    const QSize logical(width(), std::min(height(), int(std::ceil(bottom))));
    const QSize pixels = (QSizeF(logical) * ratio).toSize();
    // The pixmap is reused only while its pixel size and the screen's ratio both match; a resize
    // or a move to another screen draws it anew.
    if (!m_drawn.isNull() && m_drawn.size() == pixels && m_drawn.devicePixelRatio() == ratio)
        return m_drawn;
    m_drawn = {};
    if (pixels.isEmpty())
        return m_drawn;
    m_drawn = QPixmap(pixels);
    m_drawn.setDevicePixelRatio(ratio);
    m_drawn.fill(Qt::transparent);
    QPainter painter(&m_drawn);
    _draw(painter);
    return m_drawn;
}

void WidgetPromoName::paintEvent(QPaintEvent *)
{
    if (!m_layout)
        return;
    const QPixmap &drawn = _drawn();
    // The pixmap is null when the widget has no area.
    if (drawn.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(QPointF(0, 0), drawn);
}

void WidgetPromoName::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Out of view: drawn again when shown.
    m_drawn = {};
}

void WidgetPromoName::_draw(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Boxes go first so the letters lie over them.
    for (qsizetype i = 0; i < m_highlights.size(); ++i) {
        painter.setBrush(m_highlightColors[i]);
        painter.drawRoundedRect(m_highlights[i], kHighlightRadius, kHighlightRadius);
    }
    // The pen colours only text without a format of its own; the runs' foregrounds take
    // precedence.
    painter.setPen(m_style.color.value_or(Qt::white));
    const QPointF origin(kOverhang, m_top);
    // Stops at m_lines, since the layout may hold one line past the limit.
    for (int i = 0; i < m_lines; ++i)
        m_layout->lineAt(i).draw(&painter, origin);
}
