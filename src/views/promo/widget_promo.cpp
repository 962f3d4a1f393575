/*
 * Lays out and paints one promotion page, whose look depends on the active preset. A new promotion
 * goes through setPromotion(), which looks for the cover and then calls rebuild(); a fetched cover
 * arrives later in _onCover() and leads to rebuild() as well. _place() turns the tags into label
 * boxes and gives the name its room, and painting reads those stored boxes and a cover already
 * scaled, so that repainting during a slide stays cheap. The name and the shimmer are child
 * widgets and appear over what paintEvent() draws.
 */
#include "views/promo/widget_promo.h"

#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/models/design_preset.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_images.h"
#include "support/app/service_locator.h"
#include "support/utils/utils_accessible.h"
#include "views/order/order_style.h"
#include "views/promo/widget_promo_image_tone_classic.h"
#include "views/promo/widget_promo_name.h"
#include "views/promo/widget_promo_stub.h"
#include "views/widgets/designed/widget_extensions.h"
#include "views/widgets/designed/widget_shimmer_placeholder.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

// How one tag label looks. Each preset leaves either the fill or the frame transparent, and
// _paintChips() goes by their alpha to decide which to draw.
struct ChipLook {
    QFont font;
    QColor text;
    QColor fill;  // transparent: framed instead
    QColor frame; // transparent: filled
    double radius = 0;
};

// Worked out from the active design at each call, so nothing here needs resetting when the design
// changes. Index 0 gets the accent colours; _place() measures with the same font that
// _paintChips() draws with.
ChipLook chipLook(int index)
{
    const bool first = index == 0;
    ChipLook look;
    const TextStyle style = textSwitch(&DesignConfigBasic::styleSmall12, &DesignConfigClassic::styleSmall12,
                                       &DesignConfigModern::styleSmall14);
    look.font = textStyleFont(style);
    const DesignConfig &config = DesignedDetail::designConfig();
    // The configured label colour replaces the palette's in classic and modern, but not for the
    // first modern label, whose text keeps the colour of its frame. Basic does not consult it.
    look.text = configSwitch(
        &DesignConfigBasic::colorBasicF8F8F8,
        [&config](const DesignConfigClassic &c) { return config.bannerLabelTextColor.value_or(c.colorBasicD8D8D8); },
        [&config, first](const DesignConfigModern &c) {
            return first ? c.colorGeneralFF6060 : config.bannerLabelTextColor.value_or(c.colorSecondaryFFDC60);
        });
    look.fill = configSwitch(
        [first](const DesignConfigBasic &c) { return first ? c.colorGeneralFF1E1E : c.color101010; },
        [first](const DesignConfigClassic &c) { return first ? c.colorGeneralD1B155 : c.colorBasic080808; },
        QColor(Qt::transparent));
    look.frame = configSwitch(QColor(Qt::transparent), QColor(Qt::transparent), [first](const DesignConfigModern &c) {
        return first ? c.colorGeneralFF6060 : c.colorSecondaryFFDC60;
    });
    look.radius = configSwitch(f(6), 0.0, 0.0);
    // A brand colour or a theme's palette can put light text on a light
    // fill: the label is then made darker or lighter in its own hue until it
    // reads as any small text must. A framed chip lies on the picture.
    if (look.fill.alpha() != 0)
        look.text = OrderStyle::readableOn(look.fill, look.text, OrderStyle::designPixels(style));
    return look;
}

// Black running down to nothing over the height of the box, or the other way up when `opaqueAtTop`
// is false.
void fadeRect(QPainter &painter, const QRectF &box, bool opaqueAtTop)
{
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(opaqueAtTop ? 0 : 1, QColor(0, 0, 0, 255));
    gradient.setColorAt(opaqueAtTop ? 1 : 0, QColor(0, 0, 0, 0));
    painter.fillRect(box, gradient);
}

} // namespace

WidgetPromo::WidgetPromo(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetPromo"_s);
    // Stays hidden: it serves as the source of the stub picture, which _paintCover() draws itself,
    // so a change in it has to repaint this page.
    m_stub = new WidgetPromoStub(this);
    m_stub->hide();
    connect(m_stub, &WidgetPromoStub::changed, this, qOverload<>(&QWidget::update));
    m_shimmer = new WidgetShimmerPlaceholder(0, std::nullopt, this);
    m_shimmer->setObjectName(u"WidgetPromo_shimmer"_s);
    m_shimmer->hide();
    // Created last, so it stacks above its siblings.
    m_name = new WidgetPromoName(this);
}

WidgetPromo::~WidgetPromo() = default;

double WidgetPromo::cornerRadius()
{
    if (DesignDetail::active().kind == DesignPresetKind::modern)
        return 0;
    return f(DesignedDetail::designConfig().roundedCard.value_or(16));
}

void WidgetPromo::setPromotion(const Promotion &promotion, bool onlyPromotion)
{
    // The second half covers a page with no picture, no request under way and no failure, such as
    // a fresh one. A cover that failed is not requested again while the address stays the same.
    const bool newCover = promotion.imageUrl != m_promotion.imageUrl || (!m_loading && m_image.isNull() && !m_failed);
    // Must be stored before _loadCover(), which reads the address from it and whose answers are
    // compared with it.
    m_promotion = promotion;
    m_only = onlyPromotion;
    if (newCover) {
        m_image = {};
        m_scaled = {};
        m_failed = false;
        m_loading = false;
        _loadCover();
    }
    rebuild();
}

// Derived from the fields each time rather than stored. An address with neither a picture nor a
// failure counts as loading, whatever m_loading says.
WidgetPromo::Cover WidgetPromo::coverState() const
{
    if (m_promotion.imageUrl.isEmpty())
        return Cover::stub;
    if (m_failed)
        return Cover::failed;
    if (!m_image.isNull())
        return Cover::image;
    return Cover::loading;
}

void WidgetPromo::_loadCover()
{
    const QString url = m_promotion.imageUrl;
    if (url.isEmpty())
        return;
    if (!ServiceLocator::instance().isRegistered<ServiceImages>()) {
        _onCover(url, {}, u"No image cache"_s);
        return;
    }
    ServiceImages &images = di<ServiceImages>();
    const QImage cached = images.cached(url);
    if (!cached.isNull()) {
        // No rebuild() here, since setPromotion() calls it right after.
        m_image = cached;
        return;
    }
    // Set before the request: if the answer came during the call itself, setting it afterwards
    // would undo the reset in _onCover().
    m_loading = true;
    // The callback can outlive the page; the pointer then reads as null and the answer is dropped.
    QPointer<WidgetPromo> self(this);
    images.fetch(url, this, [self, url](const QImage &image, const QString &error) {
        if (self)
            self->_onCover(url, image, error);
    });
}

void WidgetPromo::_onCover(const QString &url, const QImage &image, const QString &error)
{
    // An answer for a promotion this page no longer shows.
    if (url != m_promotion.imageUrl)
        return;
    m_loading = false;
    if (image.isNull()) {
        m_failed = true;
        // The page is brought to its failed state before the signal goes out, so a listener sees
        // the stub state, and nothing of this object is touched after the signal.
        rebuild();
        Q_EMIT coverFailed(url, error.isEmpty() ? u"Image not loaded"_s : error);
        return;
    }
    m_image = image;
    // The size test in _scaledCover() cannot tell one picture from another, so the copy of the
    // previous cover has to be dropped here.
    m_scaled = {};
    rebuild();
}

// The name gets its promotion, its centring and its own rebuild() before _place(), which fits it
// and needs its final style.
void WidgetPromo::rebuild()
{
    m_stub->rebuild();
    m_name->setPromotion(m_promotion, WidgetPromoName::maxLinesForPreset());
    const DesignPresetKind kind = DesignDetail::active().kind;
    m_name->setCentred(kind != DesignPresetKind::basic, kind == DesignPresetKind::classic);
    m_name->rebuild();
    m_shimmer->setVisible(coverState() == Cover::loading);
    m_shimmer->rebuild();
    // What the guest reads, not the raw markup with its hidden notes.
    UtilsAccessible::setName(this, m_name->plainText());
    _place();
    update();
}

void WidgetPromo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _place();
}

void WidgetPromo::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Out of view: the page keeps the picture the cache gave it, not a
    // second copy at screen size.
    m_scaled = {};
}

// Computes the label boxes, their elided texts and the name's geometry for the present size.
// m_chips and m_chipTexts are cleared and filled together because _paintChips() reads both with
// one index; an empty page leaves both empty.
void WidgetPromo::_place()
{
    const QRectF page(rect());
    m_chips.clear();
    m_chipTexts.clear();
    m_shimmer->setGeometry(rect());
    m_shimmer->setBoxSize(height(), width());
    if (page.isEmpty())
        return;
    const DesignPresetKind kind = DesignDetail::active().kind;
    const double padX = w(kPadding);
    const double padY = h(kPadding);
    QRectF content = page.adjusted(padX, padY, -padX, -padY);
    if (kind == DesignPresetKind::classic) {
        // The inset uses the horizontal scale on all four sides, which keeps the frame evenly
        // spaced. With a scale of 1 a page 500 wide has 12 + 20 = 32 taken from each side, leaving
        // 436 for the content.
        const double inset = w(kClassicFrameInset);
        content = page.adjusted(inset + padX, inset + padY, -inset - padX, -inset - padY);
    } else if (kind == DesignPresetKind::modern) {
        const double inset = w(kModernCoverInset);
        content = page.adjusted(inset + padX, inset + padY, -inset - padX, -inset - padY);
    }

    // The labels, laid out from the tags.
    const double chipPadX = w(8);
    const double chipPadY = h(4);
    const double gap = w(8);
    double chipsBottom = content.top();
    if (kind == DesignPresetKind::modern) {
        // Placed under the name below.
    } else {
        // The row is built from 0 and moved into place afterwards, because classic aligns it to
        // the right and needs its full width first. Labels of 60 and 40 with a gap of 8 leave x at
        // 116, so `used` is 108; with the content ending at 468 the row starts at 360.
        QList<QRectF> row;
        double x = 0;
        double chipHeight = 0;
        for (int i = 0; i < m_promotion.tags.size(); ++i) {
            const QString &tag = m_promotion.tags[i];
            if (tag.trimmed().isEmpty())
                continue;
            const ChipLook look = chipLook(i);
            const QFontMetricsF metrics(look.font);
            chipHeight = metrics.height() + 2 * chipPadY;
            double width = metrics.horizontalAdvance(tag) + 2 * chipPadX;
            const double room = content.width() - x;
            // A later label that does not fit ends the row, even if a shorter one after it would
            // have fitted.
            if (width > room) {
                // One label wider than the page is cut short; the rest wait for room.
                if (!row.isEmpty())
                    break;
                width = room;
            }
            row.append(QRectF(x, 0, width, chipHeight));
            m_chipTexts.append(metrics.elidedText(tag, Qt::ElideRight, width - 2 * chipPadX));
            x += width + gap;
        }
        const double used = row.isEmpty() ? 0 : x - gap;
        const double shift = kind == DesignPresetKind::classic ? content.right() - used : content.left();
        for (const QRectF &chip : std::as_const(row))
            m_chips.append(chip.translated(shift, content.top()));
        // Without labels the name starts at the top of the content, with no gap above it.
        if (!row.isEmpty())
            chipsBottom = content.top() + chipHeight + h(12);
    }

    // The name's widget reaches this far beyond the content on both sides, while the text is still
    // fitted to the content width.
    const double over = WidgetPromoName::kOverhang;
    if (kind == DesignPresetKind::basic) {
        // A lone promotion has no page dots below it and so gives the name the reserved room too.
        // The clamp that follows keeps the height from going negative when the labels have used it
        // up.
        const double bottom = content.bottom() - (m_only ? 0 : kIndicatorRoom);
        const double available = std::max(0.0, bottom - chipsBottom);
        m_name->layoutFor(content.width(), available);
        m_name->setGeometry(QRectF(content.left() - over, chipsBottom, content.width() + 2 * over, available).toRect());
    } else if (kind == DesignPresetKind::classic) {
        const double bottom = content.bottom() - (m_only ? 0 : h(kIndicatorRoom) / 2);
        const double available = std::max(0.0, bottom - chipsBottom);
        m_name->layoutFor(content.width(), available);
        m_name->setGeometry(QRectF(content.left() - over, chipsBottom, content.width() + 2 * over, available).toRect());
    } else {
        // Here the order is turned round: the name is fitted first, into at most 60% of the
        // content height, and the height it really used decides where the labels begin. Of a
        // content height of 400 it may take 240; if it uses 100, the labels start 100 plus the
        // scaled gap below the top.
        const double available = std::max(0.0, content.height() * 0.6);
        const double used = m_name->layoutFor(content.width(), available);
        m_name->setGeometry(QRectF(content.left() - over, content.top(), content.width() + 2 * over, used).toRect());
        double y = content.top() + used + h(12);
        const double bottom = content.bottom() - (m_only ? 0 : h(kIndicatorRoom) / 2);
        for (int i = 0; i < m_promotion.tags.size(); ++i) {
            QString tag = m_promotion.tags[i];
            if (tag.trimmed().isEmpty())
                continue;
            const ChipLook look = chipLook(i);
            const QFontMetricsF metrics(look.font);
            const double chipHeight = metrics.height() + 2 * chipPadY;
            // A label that would not fit whole is left out, and so are those after it.
            if (y + chipHeight > bottom)
                break;
            // Before measuring, because capitals are usually wider and the box must be sized for
            // the text that is drawn.
            if (DesignedDetail::designConfig().isDefaultUpperCase())
                tag = tag.toUpper();
            const double width = std::min(content.width(), metrics.horizontalAdvance(tag) + 2 * chipPadX);
            m_chips.append(QRectF(content.left(), y, width, chipHeight));
            m_chipTexts.append(metrics.elidedText(tag, Qt::ElideRight, width - 2 * chipPadX));
            y += chipHeight + h(6);
        }
    }
}

// Draws nothing while loading, as the shimmer covers the page then. A missing or failed cover gets
// the stub picture.
void WidgetPromo::_paintCover(QPainter &painter, const QRectF &box)
{
    if (coverState() != Cover::image) {
        if (coverState() != Cover::loading)
            WidgetPromoStub::paintWidthFitted(painter, box, m_stub->image());
        return;
    }
    const QPixmap &scaled = _scaledCover(box);
    // The pixmap counts device pixels and the painter logical ones. A 600 by 900 copy at ratio 2
    // is 450 high; in a box of 300 it is drawn from -150, so the bottom of the picture stays in
    // view and its top is clipped.
    const double height = scaled.height() / scaled.devicePixelRatio();
    painter.save();
    // Intersecting keeps the rounded clip that paintEvent() has already set.
    painter.setClipRect(box, Qt::IntersectClip);
    painter.drawPixmap(QPointF(box.left(), box.bottom() - height), scaled);
    painter.restore();
}

// Expects a loaded cover, which both callers check through coverState(). The reference points at
// m_scaled, so it holds only until that is next replaced or dropped.
const QPixmap &WidgetPromo::_scaledCover(const QRectF &box)
{
    const qreal ratio = devicePixelRatioF();
    const QSize target = (box.size() * ratio).toSize();
    if (m_scaled.isNull() || m_scaledFor != target) {
        // Scaled once per size: the page is repainted on every frame of a slide.
        const QImage scaled = m_image.scaledToWidth(target.width(), Qt::SmoothTransformation);
        m_scaled = QPixmap::fromImage(scaled);
        // Without the ratio the copy would be drawn at its device size, twice too large on a
        // screen of ratio 2.
        m_scaled.setDevicePixelRatio(ratio);
        m_scaledFor = target;
    }
    return m_scaled;
}

// prepare() scales for this box and paintEvent() draws into the same one; if they differed, the
// first paint would scale the cover a second time.
QRectF WidgetPromo::_coverBox() const
{
    const QRectF page(rect());
    if (DesignDetail::active().kind != DesignPresetKind::modern)
        return page;
    const double inset = w(kModernCoverInset);
    return page.adjusted(inset, inset, -inset, -inset);
}

void WidgetPromo::prepare()
{
    // A hidden page gets its resize only when shown: lay it out for the size
    // it was given now.
    _place();
    m_name->prepare();
    if (coverState() == Cover::image && !rect().isEmpty())
        _scaledCover(_coverBox());
}

void WidgetPromo::_paintChips(QPainter &painter)
{
    const bool modern = DesignDetail::active().kind == DesignPresetKind::modern;
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        const ChipLook look = chipLook(int(i));
        const QRectF &chip = m_chips[i];
        if (look.fill.alpha() > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(look.fill);
            painter.drawRoundedRect(chip, look.radius, look.radius);
        }
        if (look.frame.alpha() > 0) {
            const double line = dividerSize();
            painter.setPen(QPen(look.frame, line));
            painter.setBrush(Qt::NoBrush);
            // Moved in by half the pen's width, so that the stroke, which is centred on its path,
            // stays within the label.
            painter.drawRect(chip.adjusted(line / 2, line / 2, -line / 2, -line / 2));
        }
        painter.setFont(look.font);
        painter.setPen(look.text);
        // Elided when laid out, once per size: a page is repainted on every
        // frame of a slide.
        const QRectF text = chip.adjusted(w(8), 0, -w(8), 0);
        painter.drawText(text, int(modern ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter, m_chipTexts[i]);
    }
}

// Back to front: background, cover, darkening, decoration and finally the labels, which therefore
// are not darkened.
void WidgetPromo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF page(rect());
    const double radius = cornerRadius();
    if (radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(page, radius, radius);
        // Limits what this painter draws, not the child widgets, which paint on their own.
        painter.setClipPath(clip);
    }
    switch (DesignDetail::active().kind) {
    case DesignPresetKind::basic: {
        painter.fillRect(page, DesignDetail::active().basic.color101010);
        _paintCover(painter, page);
        // On a page 260 high each fade takes 120, which leaves a band of 20 in the middle where
        // the cover keeps its own brightness.
        const double fade = page.height() * 6.0 / 13.0;
        fadeRect(painter, QRectF(page.left(), page.bottom() - fade, page.width(), fade), false);
        fadeRect(painter, QRectF(page.left(), page.top(), page.width(), fade), true);
        break;
    }
    case DesignPresetKind::classic: {
        const DesignConfigClassic &c = DesignDetail::active().classic;
        // Black in the dark theme; in the light one the palette turns it
        // white, under a name it also turns white: then it is darkened until
        // the name (large text) reads on it.
        painter.fillRect(page, OrderStyle::readableOn(m_name->textColor(), c.colorPlain000000,
                                                      OrderStyle::designPixels(m_name->baseStyle())));
        _paintCover(painter, page);
        WidgetPromoImageToneClassic::paintTone(painter, page);
        // A thin frame whose bottom side is only two short ends, leaving the
        // middle to the page dots.
        const double inset = w(kClassicFrameInset);
        const double line = dividerSize();
        const QRectF frame = page.adjusted(inset, inset, -inset, -inset);
        // Each short end is 12% of the frame: 60 of a width of 500. The path is left open, so the
        // 380 between them stays empty.
        const double end = frame.width() * 0.12;
        painter.setPen(QPen(c.colorSecondary625225, line));
        painter.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(frame.left() + end, frame.bottom());
        path.lineTo(frame.bottomLeft());
        path.lineTo(frame.topLeft());
        path.lineTo(frame.topRight());
        path.lineTo(frame.bottomRight());
        path.lineTo(frame.right() - end, frame.bottom());
        painter.drawPath(path);
        break;
    }
    case DesignPresetKind::modern: {
        const DesignConfigModern &c = DesignDetail::active().modern;
        const QRectF cover = _coverBox();
        // The page is not filled first in this preset, so the strip around the inset cover shows
        // whatever lies behind the widget, with the rails drawn at its outer edge.
        _paintCover(painter, cover);
        // Only the top is darkened, where the name stands: 252 of a cover 440 high.
        const double fade = cover.height() * 63.0 / 110.0;
        fadeRect(painter, QRectF(cover.left(), cover.top(), cover.width(), fade), true);
        // Side rails with short bars at the corners.
        const double line = dividerSize();
        const double bar = w(12);
        painter.setPen(QPen(c.colorBasicD0D0D0, line));
        // Half a line inwards on each side, or the outer half of every stroke would fall off the
        // page.
        const double l = page.left() + line / 2;
        const double r = page.right() - line / 2;
        const double t = page.top() + line / 2;
        const double b = page.bottom() - line / 2;
        painter.drawLine(QPointF(l, t), QPointF(l, b));
        painter.drawLine(QPointF(r, t), QPointF(r, b));
        painter.drawLine(QPointF(l, t), QPointF(l + bar, t));
        painter.drawLine(QPointF(l, b), QPointF(l + bar, b));
        painter.drawLine(QPointF(r, t), QPointF(r - bar, t));
        painter.drawLine(QPointF(r, b), QPointF(r - bar, b));
        break;
    }
    }
    _paintChips(painter);
}
