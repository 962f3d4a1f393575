/*
 * Draws a recommended dish as a rounded card and keeps its picture, name size and colours in step
 * with the data and the design. The geometry comes from layout(), which is recomputed from the
 * widget's size on each call and shared by measuring, child placement and painting. loadPicture()
 * sets the picture state and asks the image service, onPicture() takes the answer, and
 * paintEvent() picks picture, placeholder or shimmer by that state. rebuild() drops the cached
 * name lines, reports the size this name needs to the shared group and repaints; it has to follow
 * a change of text, design or size.
 */
#include "views/recommendation/widget_recommendation.h"

#include "app/app_translates.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/libs/ornelo_core/tools/tools_rich_text.h"
#include "app/services/service_dish_images.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_mapper.h"
#include "views/recommendation/auto_size_group.h"
#include "views/recommendation/widget_dish_placeholder.h"
#include "views/widgets/designed/widget_extensions.h"
#include "views/widgets/designed/widget_shimmer_placeholder.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTextLayout>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

constexpr QChar kNoBreakSpace(0x00A0);
// Line height as a multiple of the font size: a 12-unit font gives a 14-unit line. Measuring and
// painting both use it, so lines that were counted as fitting are drawn at the same pitch.
constexpr double kLineHeight = 7.0 / 6.0;

// Appends to the axes the style already carries; an existing entry for the same axis is not
// replaced.
void setVariation(TextStyle &style, const QString &axis, double value)
{
    style.fontVariations.append(FontVariation{axis, value});
}

QColor dishColor(const QColor &darkTheme, const QColor &lightTheme)
{
    return isDark() ? darkTheme : lightTheme;
}

} // namespace

// The name broken into the lines that are drawn.
struct WidgetRecommendation::NameLayout {
    QFont font;
    double lineHeight = 0;
    QStringList lines; // at most kNameMaxLines, the last one elided when the text goes on
    // Counting stops one past the limit, so with kNameMaxLines at 2 a value of 3 means three or
    // more.
    int naturalLines = 0;
    bool elided = false;
    // True when the lines stay within kNameMaxLines and their total height stays within the box.
    // updateWantedSize() searches on this flag.
    bool fits = false;
};

WidgetRecommendation::WidgetRecommendation(const Recommendation &recommendation, bool isSingle, AutoSizeGroup *group,
                                           QWidget *parent)
    : QWidget(parent), m_recommendation(recommendation), m_single(isSingle), m_group(group)
{
    setObjectName(u"WidgetRecommendation"_s);
    // The corners outside the rounded clip and the space around the card are left unpainted, so
    // the widget must not claim to cover its whole area.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a parent layout ask heightForWidth(), which keeps the card's proportions when the width
    // changes.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_shimmer = new WidgetShimmerPlaceholder(0, std::nullopt, this);
    m_shimmer->setObjectName(u"WidgetRecommendation_shimmer"_s);
    m_shimmer->hide();
    // Drawn by the card inside its rounded clip; the widget only loads.
    m_placeholder = new WidgetDishPlaceholder(0, this);
    m_placeholder->setObjectName(u"WidgetRecommendation_placeholder"_s);
    m_placeholder->hide();
    connect(m_placeholder, &WidgetDishPlaceholder::changed, this, [this] { update(); });
    // A repaint is enough here: shownName() compares the group's size with the one it was laid out
    // for and breaks the lines again when they differ.
    if (m_group)
        connect(m_group, &AutoSizeGroup::sizeChanged, this, [this] { update(); });

    // Without a registered event bus the card still works, but it does not follow design changes
    // or image events by itself.
    if (ServiceLocator::instance().isRegistered<ToolsEventBus>()) {
        ToolsEventBus &bus = di<ToolsEventBus>();
        // The background colour is looked up from the image service at paint time, so this repaint
        // lets a colour that has since become known show up.
        m_imageSubscription = bus.subscribe<EventDishImageLoaded>(this, [this](const EventDishImageLoaded &event) {
            if (event.imageUrl == m_recommendation.imageUrl)
                rebuild();
        });
        m_designSubscription = bus.subscribe<EventDesignUpdate>(this, [this](const EventDesignUpdate &) {
            m_placeholder->rebuild();
            // Another background mode samples another corner: ask for the
            // picture again (the image cache still holds it decoded).
            if (m_state == PictureState::loaded || m_state == PictureState::failed)
                loadPicture();
            rebuild();
        });
    }
    // Both child widgets must exist by now, since rebuild() and onPicture() reach them through
    // placeChildren(). Loading comes first so that rebuild() sees the new state and shows the
    // shimmer.
    loadPicture();
    rebuild();
}

// The bus handlers capture this card, so they are unsubscribed before it goes. The group pointer
// is a QPointer and is null if the group was destroyed first.
WidgetRecommendation::~WidgetRecommendation()
{
    if (m_imageSubscription)
        m_imageSubscription->unsubscribe();
    if (m_designSubscription)
        m_designSubscription->unsubscribe();
    if (m_group)
        m_group->remove(this);
}

void WidgetRecommendation::setRecommendation(const Recommendation &recommendation)
{
    if (recommendation == m_recommendation)
        return;
    // Compared before the assignment below, because loadPicture() reads the address from
    // m_recommendation. An unchanged address keeps the picture already loaded, so a new price or
    // name causes no reload.
    const bool newPicture = recommendation.imageUrl != m_recommendation.imageUrl;
    m_recommendation = recommendation;
    if (newPicture)
        loadPicture();
    rebuild();
}

double WidgetRecommendation::aspectRatio(bool isSingle)
{
    return isSingle ? 427.0 / 548.0 : 176.0 / 225.0;
}

// Takes the full width first and falls back to the full height when that is too tall. For a single
// card in a 344 x 400 box, the width would need a height of about 441, so the result is about 312
// x 400. An empty box gives an empty size, which layout() turns into an empty card.
QSizeF WidgetRecommendation::fittedSize(const QSizeF &box, bool isSingle)
{
    if (box.width() <= 0 || box.height() <= 0)
        return {};
    const double ratio = aspectRatio(isSingle);
    QSizeF size(box.width(), box.width() / ratio);
    if (size.height() > box.height())
        size = QSizeF(box.height() * ratio, box.height());
    return size;
}

QRectF WidgetRecommendation::cardRect() const
{
    // Spare width is split evenly and spare height stays below: a shared card in a 400 x 225
    // widget is 176 wide and starts at x = 112.
    const QSizeF size = fittedSize(QSizeF(this->size()), m_single);
    return {QPointF((width() - size.width()) / 2, 0), size};
}

int WidgetRecommendation::heightForWidth(int width) const
{
    // Rounded to whole pixels: a shared card 167 wide asks for 213, a single one 344 wide for 441.
    return int(std::lround(width / aspectRatio(m_single)));
}

QSize WidgetRecommendation::sizeHint() const
{
    const int w = m_single ? 344 : 167;
    return {w, heightForWidth(w)};
}

QColor WidgetRecommendation::presetCardColor()
{
    return configSwitch(&DesignConfigBasic::colorPlainFFFFFF, &DesignConfigClassic::colorPlain000000,
                        &DesignConfigModern::colorPlain000000);
}

QColor WidgetRecommendation::backgroundColor() const
{
    if (ServiceLocator::instance().isRegistered<ServiceDishImages>()) {
        // The service may have no colour for this picture, for instance before one is known; the
        // preset's colour then stands in.
        if (const std::optional<QColor> color = di<ServiceDishImages>().getColor(m_recommendation.imageUrl))
            return *color;
    }
    return presetCardColor();
}

QColor WidgetRecommendation::nameColor() const
{
    // The modern preset passes a function instead of a plain member because its colour also
    // depends on the theme.
    return configSwitch(&DesignConfigBasic::color101010, &DesignConfigClassic::colorBasicD8D8D8,
                        [](const DesignConfigModern &c) { return dishColor(c.colorBasic202020, c.colorBasicF0F0F0); });
}

QColor WidgetRecommendation::amountColor() const
{
    const DesignConfig &config = DesignedDetail::designConfig();
    const auto modern = [](const DesignConfigModern &c) {
        return dishColor(c.colorBasic202020, c.colorSecondaryFFDC60);
    };
    // The order matters: with backgroundDish set, the preset's colours win and a configured price
    // colour is ignored; without it, the configured price colour comes before the preset's own.
    if (config.backgroundDish)
        return configSwitch(&DesignConfigBasic::color101010, &DesignConfigClassic::colorGeneralD1B155, modern);
    if (config.productListPriceTextColor)
        return *config.productListPriceTextColor;
    return configSwitch(&DesignConfigBasic::colorGeneralFF1E1E, &DesignConfigClassic::colorGeneralD1B155, modern);
}

QColor WidgetRecommendation::currencyColor() const
{
    if (DesignedDetail::designConfig().backgroundDish)
        return configSwitch(&DesignConfigBasic::color101010, &DesignConfigClassic::colorDark808080,
                            &DesignConfigModern::colorBasicD0D0D0);
    return configSwitch(&DesignConfigBasic::colorDark606060, &DesignConfigClassic::colorDark808080,
                        &DesignConfigModern::colorBasicD0D0D0);
}

QString WidgetRecommendation::getDisplayName() const
{
    return ToolsRichText::prepareDishName(m_recommendation.name);
}

QString WidgetRecommendation::sizeText() const
{
    QString text;
    // A zero or negative weight is left out. With no weight type either, the text is empty and
    // paintRow() draws just the price.
    if (m_recommendation.weight > Decimal())
        text = ToolsMapper::roundPrice_optionalDot(m_recommendation.weight);
    if (!m_recommendation.weightType.isEmpty())
        text += kNoBreakSpace + m_recommendation.weightType;
    return text;
}

QString WidgetRecommendation::amountText() const
{
    return ToolsMapper::roundPrice_optionalDot(m_recommendation.price);
}

QString WidgetRecommendation::currencyText() const
{
    // The leading no-break space is the gap between amount and sign. It is measured with the sign,
    // so paintRow() can set the amount flush against the currency box.
    return kNoBreakSpace + AppTranslatesText::toUpperCaseIfDefault(u"₽"_s);
}

TextStyle WidgetRecommendation::nameStyle(double k) const
{
    TextStyle style = textSwitch(&DesignConfigBasic::styleSmall12, &DesignConfigClassic::styleSmall12,
                                 &DesignConfigModern::styleSmall12);
    // The name is sized on the card's own grid: it shrinks with the card,
    // not with the display.
    style.fontSize = 12 * k;
    style.height = kLineHeight;
    setVariation(style, u"wght"_s, 600);
    setVariation(style, u"wdth"_s, 80);
    style.color = nameColor();
    return style;
}

TextStyle WidgetRecommendation::rowStyle(double k, bool variations) const
{
    TextStyle style = textSwitch(&DesignConfigBasic::styleSmall12, &DesignConfigClassic::styleSmall12,
                                 &DesignConfigModern::styleSmall12);
    // Unlike the name's size, this one passes through f(), so layout() derives the row height from
    // the resulting fontSize and not from 12 * k.
    style.fontSize = f(12 * k);
    style.height = kLineHeight;
    if (variations && isBasic()) {
        setVariation(style, u"wght"_s, 600);
        setVariation(style, u"wdth"_s, 80);
    }
    return style;
}

// Splits the card from top to bottom into picture, name and price row. A shared card 176 wide has
// k = 1: the picture takes 135 of the 225 units, the inset 16, which leaves a content box 144 x
// 74. The row stands on the bottom of that box and the name gets what is above it.
WidgetRecommendation::Layout WidgetRecommendation::layout() const
{
    Layout l;
    l.card = cardRect();
    l.k = l.card.width() / kGridWidth;
    l.picture = QRectF(l.card.left(), l.card.top(), l.card.width(), kPictureHeight * l.k);
    // A single card's inset is a fixed 40 and does not grow with k, while a shared card's scales
    // with it.
    const double inset = m_single ? 40 : 16 * l.k;
    const QRectF content(l.card.left() + inset, l.picture.bottom(), qMax(0.0, l.card.width() - 2 * inset),
                         qMax(0.0, l.card.bottom() - inset - l.picture.bottom()));
    const TextStyle row = rowStyle(l.k, true);
    // Capped at the content height, so on a very small card the name box shrinks to zero height
    // and does not turn negative.
    l.rowHeight = qMin(content.height(), *row.fontSize * kLineHeight);
    l.row = QRectF(content.left(), content.bottom() - l.rowHeight, content.width(), l.rowHeight);
    l.name = QRectF(content.left(), content.top(), content.width(), content.height() - l.rowHeight);
    return l;
}

// Breaks the upper-cased name into lines at one font size and says whether it fits. It touches no
// member, so updateWantedSize() can try sizes with it without disturbing the lines on screen.
std::unique_ptr<WidgetRecommendation::NameLayout> WidgetRecommendation::layoutName(double size, const QRectF &box) const
{
    auto result = std::make_unique<NameLayout>();
    TextStyle style = nameStyle(1);
    style.fontSize = size;
    result->font = textStyleFont(style);
    result->lineHeight = size * kLineHeight;
    const QString text = AppTranslatesText::toUpperCaseIfDefault(getDisplayName());
    if (text.isEmpty() || box.width() <= 0) {
        // An empty name fits at any size as long as the box has width, so it does not pull the
        // group's shared size down.
        result->fits = box.width() > 0;
        return result;
    }
    QTextLayout layout(text, result->font);
    QTextOption option;
    // Breaks inside a word when the word alone is wider than the box, so a long word cannot run
    // past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> ranges;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        ranges.append({line.textStart(), line.textLength()});
        // Only whether it goes past the limit matters from here on.
        if (ranges.size() > kNameMaxLines)
            break;
    }
    layout.endLayout();
    result->naturalLines = int(ranges.size());
    // The 0.01 absorbs floating-point error, so lines that exactly fill the box still count as
    // fitting.
    result->fits = ranges.size() <= kNameMaxLines && ranges.size() * result->lineHeight <= box.height() + 0.01;
    const int shown = int(qMin<qsizetype>(ranges.size(), kNameMaxLines));
    for (int i = 0; i < shown; ++i) {
        const bool last = i == shown - 1;
        if (last && ranges.size() > kNameMaxLines) {
            // The last shown line takes the whole remaining text, not just its own range, so that
            // elidedText() has an overflow to cut and adds the ellipsis. simplified() turns line
            // breaks inside that rest into spaces.
            const QString rest = text.mid(ranges.at(i).first).simplified();
            result->lines.append(QFontMetricsF(result->font).elidedText(rest, Qt::ElideRight, box.width()));
            result->elided = true;
        } else {
            result->lines.append(text.mid(ranges.at(i).first, ranges.at(i).second).trimmed());
        }
    }
    return result;
}

// Finds the largest size at which this name fits alone and hands it to the group, which may settle
// on a smaller one. For a card with k = 2 the start is 24 and steps is 14, so the sizes tried lie
// between 24 and 10.
void WidgetRecommendation::updateWantedSize()
{
    const Layout l = layout();
    if (l.card.isEmpty() || l.name.width() <= 0) {
        // A card not laid out yet must not shrink the others' names.
        if (m_group)
            m_group->remove(this);
        return;
    }
    // Sizes go down from the start in whole steps; a smaller one always fits
    // at least as well, so the first one that fits is found by bisection.
    const double start = qBound(kMinNameSize, 12 * l.k, kMaxNameSize);
    const int steps = int(std::floor(start - kMinNameSize));
    const auto fitsAt = [&](int step) { return layoutName(start - step, l.name)->fits; };
    // The smallest candidate is the fallback when nothing fits; shownName() then elides the text.
    double wanted = start - steps;
    if (fitsAt(0)) {
        wanted = start;
    } else {
        int lo = 1;
        int hi = steps;
        int found = steps;
        // With a start of 24 and 19 as the largest size that fits, steps 7 (17, fits), 3 (21, no),
        // 5 (19, fits) and 4 (20, no) are tried, and found ends at 5. With steps at 0 the loop is
        // skipped and the start size stays.
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            if (fitsAt(mid)) {
                found = mid;
                hi = mid - 1;
            } else {
                lo = mid + 1;
            }
        }
        wanted = start - found;
    }
    m_wantedSize = wanted;
    if (m_group)
        m_group->setWanted(this, wanted);
}

double WidgetRecommendation::nameFontSize() const
{
    // A group size of 0 means that no card has reported yet, so the card's own size is used.
    if (m_group && m_group->size() > 0)
        return m_group->size();
    return m_wantedSize;
}

const WidgetRecommendation::NameLayout &WidgetRecommendation::shownName() const
{
    const double size = nameFontSize();
    const QRectF box = layout().name;
    // The cache is keyed by size and box alone. A changed text or design is not noticed here,
    // which is why rebuild() resets it. The returned reference holds until the next new layout or
    // reset.
    if (!m_shownName || m_shownNameSize != size || m_shownNameBox != box) {
        m_shownName = layoutName(size, box);
        m_shownNameSize = size;
        m_shownNameBox = box;
    }
    return *m_shownName;
}

int WidgetRecommendation::nameLineCount() const
{
    return int(shownName().lines.size());
}

bool WidgetRecommendation::isNameElided() const
{
    return shownName().elided;
}

// Starts the picture over for the current address. It does not show the shimmer itself, so callers
// run rebuild() afterwards.
void WidgetRecommendation::loadPicture()
{
    m_image = {};
    m_scaled = {};
    const QString url = m_recommendation.imageUrl;
    // Set even when the address is empty, so a late answer for the previous picture no longer
    // matches and onPicture() drops it.
    m_loadingUrl = url;
    if (url.isEmpty()) {
        m_state = PictureState::none;
        return;
    }
    if (!ServiceLocator::instance().isRegistered<ServiceDishImages>()) {
        logE(u"Ошибка при загрузке изображения: "_s + url, u"No dish image service"_s);
        m_state = PictureState::failed;
        return;
    }
    m_state = PictureState::loading;
    // The answer may come after the card is gone; the QPointer is null by then and the callback
    // does nothing.
    QPointer<WidgetRecommendation> self(this);
    di<ServiceDishImages>().getImageFile(url, this, [self, url](const QImage &image, const QString &error) {
        if (self)
            self->onPicture(url, image, error);
    });
}

void WidgetRecommendation::onPicture(const QString &url, const QImage &image, const QString &)
{
    if (url != m_loadingUrl)
        return;
    m_image = image;
    m_scaled = {};
    // Success is judged by the image alone; the error text is not used. A null image leads to the
    // placeholder.
    m_state = image.isNull() ? PictureState::failed : PictureState::loaded;
    // Hides the shimmer now that the state is no longer loading. The name does not depend on the
    // picture, so a full rebuild() is not needed.
    placeChildren();
    update();
}

void WidgetRecommendation::rebuild()
{
    // The text, the design or the size may have changed.
    m_shownName.reset();
    updateWantedSize();
    placeChildren();
    update();
}

void WidgetRecommendation::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scaled = {};
    rebuild();
}

void WidgetRecommendation::placeChildren()
{
    const Layout l = layout();
    m_placeholder->setStubWidth(l.card.width());
    const bool loading = m_state == PictureState::loading;
    if (loading) {
        const QRect box = l.picture.toAlignedRect();
        // The height goes first in this call.
        m_shimmer->setBoxSize(box.height(), box.width());
        m_shimmer->setGeometry(box);
        // The card's rounded top corners cut the shimmer too.
        const double radius = DesignedDetail::designConfig().roundedCard.value_or(15);
        QPainterPath path;
        // The path is as tall as the whole card, so its lower rounded corners fall below the
        // shimmer and just the top ones cut it. A mask is needed because the shimmer is a child
        // widget, which the clip set in paintEvent() does not reach.
        path.addRoundedRect(QRectF(0, 0, box.width(), l.card.height()), radius, radius);
        m_shimmer->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    m_shimmer->setVisible(loading);
}

void WidgetRecommendation::paintPicture(QPainter &painter, const Layout &l)
{
    if (m_image.isNull() || l.picture.isEmpty())
        return;
    const bool cover = DesignedDetail::designConfig().getProductImageShape() == ProductImageShape::rectangle;
    QSizeF target = QSizeF(m_image.size());
    // A 300 x 400 image over a 176 x 135 picture area becomes about 176 x 235 when covering, with
    // the excess cut above and below. Otherwise it is fitted to the height, about 101 x 135, and
    // the card's background shows at both sides.
    target = cover ? target.scaled(l.picture.size(), Qt::KeepAspectRatioByExpanding)
                   : QSizeF(target.width() * l.picture.height() / target.height(), l.picture.height());
    const QRectF rect(l.picture.center() - QPointF(target.width() / 2, target.height() / 2), target);
    // Scaled once per size: a page of the bar repaints on every frame of a
    // slide.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (target * ratio).toSize();
    // The check compares pixel sizes, not images, so loadPicture() and onPicture() clear m_scaled
    // when the image changes. On a display with ratio 2, a 176 x 235 target is scaled to 352 x 470
    // pixels.
    if (m_scaled.isNull() || m_scaledFor != pixels) {
        m_scaled = QPixmap::fromImage(m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(ratio);
        m_scaledFor = pixels;
    }
    painter.save();
    // Intersecting keeps the card's rounded corners, which a replaced clip would lose. The restore
    // below lifts this clip again so the name and the row are not cut to the picture area.
    painter.setClipRect(l.picture, Qt::IntersectClip);
    painter.drawPixmap(rect.topLeft(), m_scaled);
    painter.restore();
}

// Works from right to left: currency at the right edge, amount against it, and the portion size in
// what remains. In a row 144 wide with a currency of 12 and an amount of 28, the size text gets
// 100 after the gap of 4.
void WidgetRecommendation::paintRow(QPainter &painter, const Layout &l) const
{
    if (l.row.isEmpty())
        return;
    const TextStyle sizeStyle = rowStyle(l.k, true);
    const TextStyle priceStyle = rowStyle(l.k, true);
    const QFont sizeFont = textStyleFont(sizeStyle);
    const QFont priceFont = textStyleFont(priceStyle);
    const QFontMetricsF priceMetrics(priceFont);
    const QString amount = amountText();
    const QString currency = currencyText();
    const double currencyWidth = priceMetrics.horizontalAdvance(currency);
    const double amountWidth = priceMetrics.horizontalAdvance(amount);
    const QRectF line(l.row.left(), l.row.top(), l.row.width(), l.rowHeight);

    const QRectF currencyBox(line.right() - currencyWidth, line.top(), currencyWidth, line.height());
    painter.setFont(priceFont);
    painter.setPen(currencyColor());
    painter.drawText(currencyBox, Qt::AlignRight | Qt::AlignVCenter, currency);
    const QRectF amountBox(currencyBox.left() - amountWidth, line.top(), amountWidth, line.height());
    painter.setPen(amountColor());
    painter.drawText(amountBox, Qt::AlignRight | Qt::AlignVCenter, amount);

    const QString size = sizeText();
    if (size.isEmpty())
        return;
    const QColor sizeColor = configSwitch(&DesignConfigBasic::colorDark606060, &DesignConfigClassic::colorDark808080,
                                          &DesignConfigModern::colorBasicD0D0D0);
    // The price is never cut; a long size text gives way to it.
    const double room = amountBox.left() - line.left() - 4;
    if (room <= 0)
        return;
    painter.setFont(sizeFont);
    painter.setPen(sizeColor);
    painter.drawText(QRectF(line.left(), line.top(), room, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(sizeFont).elidedText(size, Qt::ElideRight, room));
}

void WidgetRecommendation::paintEvent(QPaintEvent *)
{
    const Layout l = layout();
    if (l.card.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double radius = DesignedDetail::designConfig().roundedCard.value_or(15);
    QPainterPath clip;
    clip.addRoundedRect(l.card, radius, radius);
    // Set before the fill, so the background, the picture and the placeholder share the same
    // rounded corners.
    painter.setClipPath(clip);
    painter.fillRect(l.card, backgroundColor());

    // While loading, nothing is drawn here, since the shimmer child covers the picture area. The
    // none and failed states both get the placeholder.
    if (m_state == PictureState::loaded)
        paintPicture(painter, l);
    else if (m_state != PictureState::loading)
        m_placeholder->paint(painter, l.picture);

    const NameLayout &name = shownName();
    painter.setFont(name.font);
    painter.setPen(nameColor());
    double y = l.name.top();
    for (const QString &text : name.lines) {
        painter.drawText(QRectF(l.name.left(), y, l.name.width(), name.lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
        // Steps by the layout's own line height and not by the font's metrics, which matches the
        // height that layoutName() checked against the box.
        y += name.lineHeight;
    }
    paintRow(painter, l);
}
