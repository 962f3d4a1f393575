/*
 * Shows an order's applied promotions and expected points as two cards side by side. setOrder()
 * stores a copy of the order and rebuild() derives texts, colours and visibility from it, so a
 * design change can be applied without a new order. rebuild() ends in fitNumbers(), which sizes
 * the numbers to the room under the captions; an event filter on both cards repeats that step
 * whenever one is resized.
 */
#include "views/order/widget_order_promotions.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/models/design_preset.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "views/order/order_style.h"
#include "views/order/widget_order_text.h"
#include "views/widgets/designed/widget_animated_counter.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

constexpr double kCardPadding = 12; // .w and .h inside a card
constexpr double kCardGap = 12;     // .w between the cards

TextStyle captionStyle()
{
    return OrderStyle::modifierStyle();
}

TextStyle numberStyle()
{
    return textSwitch(&DesignConfigBasic::styleName40, &DesignConfigClassic::styleName50,
                      &DesignConfigModern::styleName42);
}

QColor idleBackground()
{
    return configSwitch(&DesignConfigBasic::colorBasicD8D8D8, &DesignConfigClassic::colorSuperDark303030,
                        &DesignConfigModern::colorDark583030);
}

QColor promotionsBackground(bool lit)
{
    if (!lit)
        return idleBackground();
    return configSwitch(&DesignConfigBasic::colorGeneralFF1E1E, &DesignConfigClassic::colorGeneralD1B155,
                        &DesignConfigModern::colorPlain000000);
}

QColor promotionsText(bool lit)
{
    if (lit)
        return configSwitch(&DesignConfigBasic::color101010, &DesignConfigClassic::colorBasic080808,
                            &DesignConfigModern::colorBasicF0F0F0);
    return configSwitch(&DesignConfigBasic::colorBasicF8F8F8, &DesignConfigClassic::colorBasicF8F8F8,
                        &DesignConfigModern::colorBasic202020);
}

QColor pointsBackground(bool lit)
{
    if (!lit)
        return idleBackground();
    return configSwitch(&DesignConfigBasic::colorSecondaryFEC001, &DesignConfigClassic::colorGeneralD1B155,
                        &DesignConfigModern::colorSecondaryFFDC60);
}

// A configured secondary button text colour replaces the preset's colour on a lit card; an unlit
// card ignores it.
QColor pointsText(bool lit)
{
    if (!lit)
        return configSwitch(&DesignConfigBasic::colorPlainFFFFFF, &DesignConfigClassic::colorPlain000000,
                            &DesignConfigModern::colorPlain000000);
    if (const auto configured = DesignedDetail::designConfig().buttonSecondaryTextColor)
        return *configured;
    // The modern card is the light yellow of the palette (an orange in the
    // dark one): its dark text role reads on both, as basic's dark text does
    // on its yellow.
    return configSwitch(&DesignConfigBasic::color101010, &DesignConfigClassic::colorDark808080,
                        &DesignConfigModern::colorBasic202020);
}

} // namespace

WidgetOrderCard::WidgetOrderCard(QWidget *number, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetOrderCard"_s);
    m_caption = new WidgetOrderText(this);
    m_caption->setObjectName(u"WidgetOrderCard_caption"_s);
    m_caption->setMaxLines(2);
    m_caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The card takes ownership of the number widget, which its creator makes without a parent.
    number->setParent(this);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(m_caption, 0, Qt::AlignTop);
    // The stretch takes the spare height, keeping the caption at the top and the number at the
    // bottom.
    layout->addStretch(1);
    layout->addWidget(number, 0, Qt::AlignRight | Qt::AlignBottom);
}

void WidgetOrderCard::set(const QString &caption, const QColor &background, const QColor &text)
{
    // Padding and height are scaled again on each call rather than once in the constructor, so a
    // rebuild picks up a changed scale.
    const int pad = qRound(w(kCardPadding));
    const int padV = qRound(h(kCardPadding));
    layout()->setContentsMargins(pad, padV, pad, padV);
    setFixedHeight(qRound(h(WidgetOrderPromotions::kCardHeight)));
    m_caption->set(caption, captionStyle(), text);
    m_background = background;
    update();
}

void WidgetOrderCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The radius is capped at half the height: a card 90 high gets at most 45, however large the
    // design's radius is.
    const double radius = std::min(OrderStyle::cardRadius(), height() / 2.0);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, m_background);
}

WidgetOrderPromotions::WidgetOrderPromotions(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetOrderPromotions"_s);
    m_promotionsCount = new WidgetOrderText;
    m_promotionsCount->setObjectName(u"WidgetOrderPromotions_count"_s);
    m_promotionsCount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_pointsCount = new WidgetAnimatedCounter(0, numberStyle(), {}, {}, kCountMs);
    m_pointsCount->setObjectName(u"WidgetOrderPromotions_points"_s);
    m_promotions = new WidgetOrderCard(m_promotionsCount, this);
    m_promotions->setObjectName(u"WidgetOrderPromotions_promotionsCard"_s);
    m_points = new WidgetOrderCard(m_pointsCount, this);
    m_points->setObjectName(u"WidgetOrderPromotions_pointsCard"_s);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_promotions, 1);
    m_layout->addWidget(m_points, 1);
    // Filters go on after both cards and both numbers exist, since fitNumbers() uses all four.
    m_promotions->installEventFilter(this);
    m_points->installEventFilter(this);
    rebuild();
}

void WidgetOrderPromotions::setOrder(const Order &order)
{
    m_order = order;
    rebuild();
}

void WidgetOrderPromotions::rebuild()
{
    const Loyalty &loyalty = m_order.loyalty;
    m_layout->setSpacing(qRound(w(kCardGap)));

    const bool promotionsLit = loyalty.promotionsApplied > 0;
    const QColor promotionsFill = promotionsBackground(promotionsLit);
    const QColor promotionsInk = OrderStyle::readableOn(promotionsFill, promotionsText(promotionsLit), 0);
    m_promotions->set(AppTranslatesText::toUpperCaseIfDefault(AppTranslates::orderPromotions), promotionsFill,
                      promotionsInk);
    // The full-size style set here is provisional; fitNumbers() below replaces it, keeping this
    // text and colour.
    m_promotionsCount->set(QString::number(loyalty.promotionsApplied), numberStyle(), promotionsInk);

    const qint64 earned = loyalty.orderPointsEarned;
    const bool pointsLit = earned > 0;
    const QColor pointsFill = pointsBackground(pointsLit);
    const QColor pointsInk = OrderStyle::readableOn(pointsFill, pointsText(pointsLit), 0);
    // The caption depends on whether the order has a client, while the number and the lit state do
    // not.
    const AppTranslates caption =
        m_order.client ? AppTranslates::orderFutureBonuses : AppTranslates::orderFutureBonusesAnonym;
    m_points->set(AppTranslatesText::toUpperCaseIfDefault(caption), pointsFill, pointsInk);
    // Kept for fitNumbers(), which puts it into the counter's style; it has to be stored before
    // that call, or the counter would keep the previous colour.
    m_pointsInk = pointsInk;
    // Earning 25 points gives the prefix "+ ", while zero stands without a sign.
    m_pointsCount->setPrefix(earned >= 1 ? u"+ "_s : QString());
    m_pointsCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pointsCount->setValue(double(earned));

    // Visibility is settled before the fit, because a hidden points card must not shrink the
    // promotions number.
    m_points->setVisible(loyalty.bonusEarnEnabled);
    setVisible(loyalty.loyaltyEnabled);
    fitNumbers();
}

bool WidgetOrderPromotions::eventFilter(QObject *watched, QEvent *event)
{
    // The event is watched, not consumed: it goes on to the base class and the card still handles
    // its own resize. Width matters as well as height, since a narrower card can wrap its caption
    // onto a second line and leave less room for the number.
    if (event->type() == QEvent::Resize && (watched == m_promotions || watched == m_points))
        fitNumbers();
    return QWidget::eventFilter(watched, event);
}

void WidgetOrderPromotions::fitNumbers()
{
    // The number takes what the card has left under its caption: the
    // preset's large style, smaller where a narrow card wraps the caption.
    const auto fitted = [](WidgetOrderCard *card) {
        TextStyle style = numberStyle();
        const int pad = qRound(w(kCardPadding));
        const int padV = qRound(h(kCardPadding));
        // A card not yet laid out may be narrower than its padding; the floor of 1 keeps the width
        // given to the caption positive.
        const int width = std::max(1, card->width() - 2 * pad);
        // What remains of the card's height after both paddings, the caption at its wrapped height
        // and a small scaled gap.
        const double free = card->height() - 2 * padV - card->caption()->heightForWidth(width) - h(4);
        const QFont font = textStyleFont(style);
        const double needed = DesignedDetail::paintedLineHeight(style, font);
        // Scales the size by the ratio of free to needed height, rounded down: size 40 needing 48
        // with 30 free becomes 25. A style that fits keeps its size, and so does one with no free
        // height at all, where the ratio would be zero or negative. The result never falls below
        // 1.
        if (free > 0 && needed > free)
            style.fontSize = std::max(1.0, std::floor(style.fontSize.value_or(14) * free / needed));
        return style;
    };
    TextStyle promotions = fitted(m_promotions);
    TextStyle pointsFitted = fitted(m_points);
    // Side by side, the two numbers share one size: the smaller one.
    if (m_points->isVisibleTo(this) && promotions.fontSize && pointsFitted.fontSize) {
        // With fitted sizes of 40 and 25 both numbers are drawn at 25. The visibility test is
        // relative to this widget, so it gives the same answer while the whole block is hidden.
        const double shared = std::min(*promotions.fontSize, *pointsFitted.fontSize);
        promotions.fontSize = shared;
        pointsFitted.fontSize = shared;
    }
    // Text and colour are passed back as they are, so this call changes the style alone.
    m_promotionsCount->set(m_promotionsCount->text(), promotions, m_promotionsCount->color());
    const TextStyle points = OrderStyle::withColor(pointsFitted, m_pointsInk);
    // The last style is remembered so that a resize which leaves size and colour unchanged does
    // not touch the counter.
    if (!(points == m_pointsStyle)) {
        m_pointsStyle = points;
        m_pointsCount->setTextStyle(points);
    }
}
