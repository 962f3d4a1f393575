/*
 * Shows the position in a paged view as a widget that sizes itself to its marks and paints them
 * from a cached pixmap. Changes to the page, the count or the over-picture flag end in rebuild(),
 * which drops the cache, fixes the new size and asks for a repaint. The mode follows from the page
 * count alone, and sizing, text and painting all branch on it. The geometry helpers add the halo
 * margin themselves, so layout and painting agree as long as both go through them.
 */
#include "views/widgets/designed/widget_slider_indicator.h"

#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/utils/utils_accessible.h"
#include "views/widgets/designed/widget_extensions.h"
#include "views/widgets/painted_once.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Bare numbers: logical pixels, as the indicator is drawn the same size on
// every display.
constexpr QSizeF kCounterBox{50, 20};
// Capped at half the box height when painted: a 20 px high box gets 10, and the full 12 applies
// only from 24 px up.
constexpr double kCounterRadius = 12;
// Room beside a counter text too wide for the box ("12 / 120").
constexpr double kCounterPadding = 8;

constexpr double kDot = 10;
constexpr double kModernOtherDot = 6;
constexpr double kDotGap = 6;
constexpr double kPillPaddingX = 6;
constexpr double kPillPaddingY = 5;
// The halo under marks drawn over a picture: how far it spreads and how
// many soft rings build it up, each adding a little of its shade.
constexpr double kHalo = 6;
// The stroke widths come to 12, 9, 6 and 3 px, centred on the mark's outline, so they reach 6,
// 4.5, 3 and 1.5 px beyond it.
constexpr int kHaloRings = 4;
constexpr int kHaloRingAlpha = 44;

// Paired with counterTextColorFor(): where the pill turns light in the dark theme the text turns
// dark, so change the two together.
QColor pillColorFor()
{
    return configSwitch([](const DesignConfigBasic &c) { return isDark() ? c.colorBasicF8F8F8 : c.color101010; },
                        &DesignConfigClassic::colorBasic080808,
                        [](const DesignConfigModern &c) { return isDark() ? c.colorBasicF0F0F0 : c.colorPlain000000; });
}

// Used both to measure the counter and to draw it; a different font in either place would make the
// text miss its box.
QFont counterFont()
{
    const TextStyle style =
        textSwitch([](const DesignConfigBasic &c) { return isDark() ? c.styleSmall14 : c.styleSmall12; },
                   &DesignConfigClassic::styleSmall12, &DesignConfigModern::styleSmall14);
    QFont font = textStyleFont(style);
    if (configSwitch(false, false, true))
        font.setWeight(QFont::Bold);
    return font;
}

QColor counterTextColorFor()
{
    return configSwitch([](const DesignConfigBasic &c) { return isDark() ? c.colorLight202020 : c.colorPlainFFFFFF; },
                        &DesignConfigClassic::colorBasicF8F8F8,
                        [](const DesignConfigModern &c) { return isDark() ? c.colorBasic202020 : c.colorBasicF0F0F0; });
}

double otherDotSize()
{
    return configSwitch(kDot, kDot, kModernOtherDot);
}

// Dark marks get a light halo and light marks a dark one, so each stands off
// the picture whatever its own shade.
QColor haloFor(const QColor &ink)
{
    // Judged by grey level, 0 to 255: above 128 counts as light ink.
    return qGray(ink.rgb()) > 128 ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace

WidgetSliderIndicator::WidgetSliderIndicator(int pages, int current, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetSliderIndicator"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks and swipes pass through to the view the indicator lies on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setPages(pages, current);
}

void WidgetSliderIndicator::setPages(int pages, int current)
{
    m_pages = std::max(0, pages);
    // With pages 3 and current 7 the index becomes 2. The inner max keeps the upper bound at 0
    // when there are no pages, as std::clamp needs bounds in order.
    m_current = std::clamp(current, 0, std::max(0, m_pages - 1));
    rebuild();
}

void WidgetSliderIndicator::setOverPicture(bool overPicture)
{
    if (m_overPicture == overPicture)
        return;
    m_overPicture = overPicture;
    rebuild();
}

double WidgetSliderIndicator::haloMargin() const
{
    // A pixel more than the halo spreads, so it fades out before the edge.
    return m_overPicture ? kHalo + 1 : 0;
}

void WidgetSliderIndicator::setCurrent(int current)
{
    setPages(m_pages, current);
}

WidgetSliderIndicator::Mode WidgetSliderIndicator::mode() const
{
    if (m_pages < 2)
        return Mode::none;
    return m_pages <= kMaxDots ? Mode::dots : Mode::counter;
}

QString WidgetSliderIndicator::counterText() const
{
    if (mode() != Mode::counter)
        return {};
    return QString::number(m_current + 1) + u" / "_s + QString::number(m_pages);
}

// The cache check compares only size and pixel ratio. Going from dot 1 to dot 2 of four, or
// switching theme, can leave both unchanged, so without clearing the pixmap here the old marks
// would stay on screen.
void WidgetSliderIndicator::rebuild()
{
    // The page, the count or the design changed: the marks are drawn anew.
    m_marks = {};
    setFixedSize(sizeHint());
    // Dots have no text of their own, so the position is spelled out here for them too;
    // counterText() would be empty in that mode.
    UtilsAccessible::setName(this, mode() == Mode::none ? QString()
                                           : QString::number(m_current + 1) + u" / "_s + QString::number(m_pages));
    update();
}

QSizeF WidgetSliderIndicator::counterSize() const
{
    const double text = QFontMetricsF(counterFont()).horizontalAdvance(counterText());
    const double height = std::max(kCounterBox.height(), QFontMetricsF(counterFont()).height());
    // A text 30 px wide keeps the 50 px box, as 30 + 16 is less; one of 40 px widens it to 56. The
    // halo margin is then added on both sides.
    return {std::max(kCounterBox.width(), text + 2 * kCounterPadding) + 2 * haloMargin(), height + 2 * haloMargin()};
}

// Four pages with 10 px dots give 12 + 10 + 30 + 18 = 70 by 20 px; over a picture the margin of 7
// on each side makes it 84 by 34.
QSizeF WidgetSliderIndicator::dotsSize() const
{
    const double others = (m_pages - 1) * otherDotSize();
    return {2 * kPillPaddingX + kDot + others + (m_pages - 1) * kDotGap + 2 * haloMargin(),
            2 * kPillPaddingY + kDot + 2 * haloMargin()};
}

QList<QRectF> WidgetSliderIndicator::dotRects() const
{
    QList<QRectF> dots;
    if (mode() != Mode::dots)
        return dots;
    const double other = otherDotSize();
    const double centreY = dotsSize().height() / 2;
    double x = kPillPaddingX + haloMargin();
    for (int i = 0; i < m_pages; ++i) {
        const double side = i == m_current ? kDot : other;
        dots.append(QRectF(x, centreY - side / 2, side, side));
        // Advances by this dot's own side, so the row's total width is the same whichever page is
        // current. Three pages with 6 px others and the middle one current start at 6, 18 and 34
        // and end at 40, which leaves the 6 px padding of a 46 px pill.
        x += side + kDotGap;
    }
    return dots;
}

QSize WidgetSliderIndicator::sizeHint() const
{
    switch (mode()) {
    case Mode::none:
        return {0, 0};
    case Mode::dots: {
        const QSizeF s = dotsSize();
        // Rounded up, so a fractional size never cuts the last pixel of the marks.
        return {qCeil(s.width()), qCeil(s.height())};
    }
    case Mode::counter: {
        const QSizeF s = counterSize();
        return {qCeil(s.width()), qCeil(s.height())};
    }
    }
    return {0, 0};
}

void WidgetSliderIndicator::paintEvent(QPaintEvent *)
{
    // An empty size would give paintOnce() a null pixmap, which cannot be painted on.
    if (mode() == Mode::none || width() <= 0 || height() <= 0)
        return;
    // Over a sliding carousel the indicator is painted again on every frame,
    // as the picture under it moves; a halo is a few wide antialiased strokes
    // per mark.
    paintOnce(*this, m_marks, [this](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        if (mode() == Mode::dots)
            paintDots(painter);
        else
            paintCounter(painter);
    });
}

void WidgetSliderIndicator::paintCounter(QPainter &painter) const
{
    const QColor ink = WidgetSliderIndicator::pillTextColor();
    if (m_overPicture) {
        const QRectF box = rect();
        const QFont font = counterFont();
        const QFontMetricsF metrics(font);
        const QString text = counterText();
        QPainterPath path;
        // The text becomes a path because the halo strokes its outline. addText() takes a
        // baseline: with ascent 12 and descent 4 it lies 4 px below the centre, so the line spans
        // 8 px either way.
        path.addText(box.center().x() - metrics.horizontalAdvance(text) / 2,
                     box.center().y() + (metrics.ascent() - metrics.descent()) / 2, font, text);
        paintHalo(painter, path, ink);
        painter.fillPath(path, ink);
        return;
    }
    const QRectF box(QPointF(0, 0), counterSize());
    const double radius = std::min(kCounterRadius, box.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(WidgetSliderIndicator::pillColor());
    painter.drawRoundedRect(box, radius, radius);
    painter.setFont(counterFont());
    // The pen was switched off for the pill and must be set again, or the text would not show.
    painter.setPen(ink);
    painter.drawText(box, Qt::AlignCenter, counterText());
}

void WidgetSliderIndicator::paintHalo(QPainter &painter, const QPainterPath &marks, const QColor &ink) const
{
    QColor shade = haloFor(ink);
    shade.setAlpha(kHaloRingAlpha);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    // Wide faint rings first, narrower ones over them: the shade thickens
    // towards the mark and fades out into the picture.
    for (int ring = kHaloRings; ring >= 1; --ring) {
        painter.setPen(QPen(shade, 2 * kHalo * ring / kHaloRings, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(marks);
    }
    // Shades the inside as well, which shows through the middle of dots drawn as hollow rings.
    painter.fillPath(marks, shade);
    painter.restore();
}

void WidgetSliderIndicator::paintDots(QPainter &painter) const
{
    const QList<QRectF> dots = dotRects();
    if (m_overPicture) {
        // All halos go down before any dot: a halo reaches 6 px, the whole gap, and must not tint
        // a dot already painted.
        for (qsizetype i = 0; i < dots.size(); ++i) {
            QPainterPath path;
            path.addEllipse(dots[i]);
            paintHalo(painter, path, dotInk(i == m_current));
        }
    } else {
        const QRectF pill(QPointF(0, 0), dotsSize());
        // Rounded ends in the basic preset only; the other two get square corners.
        const double radius = configSwitch(pill.height() / 2, 0.0, 0.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(WidgetSliderIndicator::pillColor());
        painter.drawRoundedRect(pill, radius, radius);
    }

    for (qsizetype i = 0; i < dots.size(); ++i) {
        const QRectF &dot = dots[i];
        if (i == m_current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(dotInk(true));
            painter.drawEllipse(dot);
            continue;
        }
        configSwitch(
            [&](const DesignConfigBasic &c) {
                const double ring = 1.5;
                painter.setPen(QPen(isDark() ? c.colorLight202020 : c.colorSecondaryFEC001, ring));
                painter.setBrush(Qt::NoBrush);
                // A stroke is centred on its path, so the ellipse is inset by half the pen width
                // to keep the ring's outer edge on the dot's rectangle.
                painter.drawEllipse(dot.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
            },
            [&](const DesignConfigClassic &c) {
                QColor fill = c.colorBasicD8D8D8;
                // 102 of 255 is 40 % opacity. dotInk() returns the same colour opaque, which is
                // enough for choosing the halo's shade.
                fill.setAlpha(102);
                painter.setPen(Qt::NoPen);
                painter.setBrush(fill);
                painter.drawEllipse(dot);
            },
            [&](const DesignConfigModern &c) {
                const double ring = 2;
                painter.setPen(QPen(isDark() ? c.colorBasic202020 : c.colorBasicD0D0D0, ring));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(dot.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
            });
    }
}

// The halo's shade is chosen from this colour, while paintDots() names the colours of the other
// dots again itself; keep the two in step. In the basic light theme both kinds share one colour
// and differ only as filled dot and ring.
QColor WidgetSliderIndicator::dotInk(bool isCurrent)
{
    if (isCurrent)
        return configSwitch(&DesignConfigBasic::colorSecondaryFEC001, &DesignConfigClassic::colorGeneralD1B155,
                            &DesignConfigModern::colorSecondaryFFDC60);
    return configSwitch(
        [](const DesignConfigBasic &c) { return isDark() ? c.colorLight202020 : c.colorSecondaryFEC001; },
        &DesignConfigClassic::colorBasicD8D8D8,
        [](const DesignConfigModern &c) { return isDark() ? c.colorBasic202020 : c.colorBasicD0D0D0; });
}

QColor WidgetSliderIndicator::pillColor()
{
    return pillColorFor();
}

QColor WidgetSliderIndicator::pillTextColor()
{
    return counterTextColorFor();
}
