/*
 * Draws a text in a design style, wrapped to the widget's width and cut after an optional number
 * of lines, and defines the shared looks of the staff dialogs. Height queries and painting both go
 * through linesFor(), so the height reported to the layout matches the lines drawn. That function
 * caches the lines of one width; whatever changes the text, the font or the line limit has to set
 * m_cacheWidth to -1, or old lines are drawn. Alignment affects painting only and leaves the cache
 * alone.
 */
#include "views/service/service_dialog_text.h"

#include "app/libs/ornelo_core/models/design_preset.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/utils/utils_accessible.h"
#include "views/order/order_style.h"
#include "views/widgets/designed/widget_extensions.h"
#include "views/widgets/widget_general_dialog.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

using namespace Qt::StringLiterals;

ServiceDialogText::ServiceDialogText(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells layouts that the height depends on the width, so a narrower dialog gives the text more
    // lines instead of clipping it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Clicks pass through to whatever lies beneath the text.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ServiceDialogText::set(const QString &text, const TextStyle &style, const QColor &color, std::optional<int> weight)
{
    QFont font = textStyleFont(style);
    if (weight)
        font.setWeight(QFont::Weight(*weight));
    m_text = text;
    // QTextLayout breaks at the line separator but not at "\n". The accessible name below gets the
    // text as it was passed in, while text() returns it with separators.
    m_text.replace(u'\n', QChar::LineSeparator);
    m_color = color;
    // Computed after the weight is applied, because the height depends on the final font.
    m_lineHeight = DesignedDetail::paintedLineHeight(style, font);
    setFont(font);
    UtilsAccessible::setName(this, text);
    m_cacheWidth = -1;
    updateGeometry();
    update();
}

void ServiceDialogText::setMaxLines(int maxLines)
{
    m_maxLines = maxLines;
    m_cacheWidth = -1;
    updateGeometry();
}

void ServiceDialogText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

// Rounds up and adds one pixel, so that wrapping at exactly this width does not break a line
// through rounding: 120.3 becomes 122.
int ServiceDialogText::naturalWidth() const
{
    const QFontMetricsF metrics(font());
    double widest = 0;
    for (const QString &line : m_text.split(QChar::LineSeparator))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return int(std::ceil(widest)) + 1;
}

// The line height may be fractional, so only the total is rounded up: three lines of 24.4 make
// 73.2, hence 74. An empty text takes no height.
int ServiceDialogText::heightForWidth(int width) const
{
    if (m_text.isEmpty())
        return 0;
    return int(std::ceil(double(linesFor(width).size()) * m_lineHeight));
}

QSize ServiceDialogText::sizeHint() const
{
    const int width = naturalWidth();
    return {width, heightForWidth(width)};
}

// Zero width lets a layout squeeze the text and wrap it; the height still keeps room for one line.
QSize ServiceDialogText::minimumSizeHint() const
{
    return {0, m_text.isEmpty() ? 0 : int(std::ceil(m_lineHeight))};
}

void ServiceDialogText::paintEvent(QPaintEvent *)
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

// Returns a reference to the cache, valid only until the next call with another width or after a
// reset. It is const for the painting and sizing code, hence the mutable members.
const QStringList &ServiceDialogText::linesFor(int width) const
{
    if (width == m_cacheWidth)
        return m_cache;
    m_cacheWidth = width;
    m_cache.clear();
    if (m_text.isEmpty())
        return m_cache;
    QTextLayout layout(m_text, font());
    QTextOption option;
    // A word wider than the widget is broken inside rather than running over the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Each line needs its width before the next is created, since that decides where the next one
    // starts. The minimum of 1 covers a widget that has no width yet.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(std::max(1, width));
    layout.endLayout();
    const int count = layout.lineCount();
    const int shown = m_maxLines > 0 ? std::min(count, m_maxLines) : count;
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        // The last line shown takes all the remaining text, not just its own part, so that eliding
        // has something to cut. With "a", "b", "c" on separate lines and a limit of 2, the result
        // is "a" and "b c"; the ellipsis appears only if the joined rest is too wide.
        if (i == shown - 1 && shown < count) {
            QString rest = m_text.mid(line.textStart());
            rest.replace(QChar::LineSeparator, u' ');
            m_cache << QFontMetrics(font()).elidedText(rest.simplified(), Qt::ElideRight, width);
        } else {
            QString part = m_text.mid(line.textStart(), line.textLength());
            // The separator counts towards the line's length and is not to be drawn; trimming the
            // blanks at the ends keeps centred lines centred.
            part.remove(QChar::LineSeparator);
            m_cache << part.trimmed();
        }
    }
    return m_cache;
}

namespace ServiceDialogStyle {

TextStyle titleStyle()
{
    return textSwitch(&DesignConfigBasic::styleName40, &DesignConfigClassic::styleName50,
                      &DesignConfigModern::styleName42);
}

QColor titleColor()
{
    return textColor();
}

// An empty optional leaves the font's weight untouched in ServiceDialogText::set().
std::optional<int> titleWeight()
{
    return configSwitch(std::optional<int>(500), std::optional<int>(), std::optional<int>(800));
}

TextStyle messageStyle()
{
    return textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleMedium20,
                      &DesignConfigModern::styleMedium20);
}

// titleColor() returns this as well, so a change here recolours titles and explanations together.
QColor textColor()
{
    return configSwitch(
        [](const DesignConfigBasic &c) { return c.color101010; },
        [](const DesignConfigClassic &c) { return c.colorBasicD8D8D8; },
        [](const DesignConfigModern &c) { return isLight() ? c.colorBasicF0F0F0 : c.colorBasic202020; });
}

TextStyle errorStyle()
{
    return textSwitch(&DesignConfigBasic::styleSmall14, &DesignConfigClassic::styleSmall14,
                      &DesignConfigModern::styleSmall14);
}

// Depends on the dialog surface as well as the preset, so it has to be asked for again when either
// changes.
QColor errorColor()
{
    const QColor preset = configSwitch(&DesignConfigBasic::colorErrorFF1E1E, &DesignConfigClassic::colorErrorD15555,
                                       [](const DesignConfigModern &c) {
                                           // The dark red of the preset disappears on the dark
                                           // surface of its light theme.
                                           return isLight() ? c.colorGeneralFF6060 : c.colorError7F0000;
                                       });
    // A red too light for the surface is made darker (or lighter) until it
    // reads: the line under the code still says in red what went wrong.
    return OrderStyle::readableOn(WidgetGeneralDialog::surfaceColor(), preset, OrderStyle::designPixels(errorStyle()));
}

QColor hintColor()
{
    return configSwitch(&DesignConfigBasic::colorDark606060, &DesignConfigClassic::colorDark808080,
                        &DesignConfigModern::colorBasicD0D0D0);
}

QColor lineColor()
{
    return configSwitch(&DesignConfigBasic::colorBasicD8D8D8, &DesignConfigClassic::colorDark686868,
                        &DesignConfigModern::colorBasicD0D0D0);
}

} // namespace ServiceDialogStyle
