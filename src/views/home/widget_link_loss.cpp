/*
 * Dims the area it covers and shows a card with the link loss title and message on top. rebuild()
 * refreshes colours, texts and scaled spacing, and ends in _placeCard(), which sets the card's
 * geometry by hand because no layout manages it. The card sits in the middle unless setClearOf()
 * names a widget to keep uncovered; an event filter on that widget and the overlay's own resizes
 * place it again.
 */
#include "views/home/widget_link_loss.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "views/order/order_style.h"
#include "views/order/widget_order_text.h"
#include "views/widgets/widget_general_dialog.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

// Shared by the fill, the clip and the outline, so their corners coincide.
constexpr double kCardRadius = 8;

// The dialog surface with a stripe of the brand colour on its leading edge.
class LinkLossCard final : public QWidget
{
public:
    explicit LinkLossCard(QWidget *parent) : QWidget(parent) { setObjectName(u"WidgetLinkLoss_card"_s); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
        painter.fillPath(shape, WidgetGeneralDialog::surfaceColor());
        // The clip makes the stripe follow the rounded corners. restore() drops it before the
        // outline is drawn.
        painter.save();
        painter.setClipPath(shape);
        painter.fillRect(QRectF(0, 0, w(WidgetLinkLoss::kAccentWidth), height()), OrderStyle::brand());
        painter.restore();
        // A hairline in the ink colour: the card must stand out on a dimmed
        // column of its own surface colour (white on white in basic).
        QColor edge = WidgetGeneralDialog::inkColor();
        edge.setAlpha(48);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(Qt::NoBrush);
        // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole line inside
        // the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    }
};

} // namespace

WidgetLinkLoss::WidgetLinkLoss(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetLinkLoss"_s);
    // Touches go through: staff reach the settings icon in the order column
    // (and the link's state in the status dialog) during an outage too.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_card = new LinkLossCard(this);
    m_cardLayout = new QVBoxLayout(m_card);
    m_title = new WidgetOrderText(m_card);
    m_title->setObjectName(u"WidgetLinkLoss_title"_s);
    m_title->setMaxLines(2);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_message = new WidgetOrderText(m_card);
    m_message->setObjectName(u"WidgetLinkLoss_message"_s);
    m_message->setMaxLines(0);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_cardLayout->addWidget(m_title);
    m_cardLayout->addWidget(m_message);
    rebuild();
}

void WidgetLinkLoss::rebuild()
{
    m_dim = OrderStyle::background();
    m_dim.setAlpha(kDimAlpha);
    const int padX = qRound(w(kCardPadding));
    const int padY = qRound(h(kCardPadding));
    // The leading margin also covers the stripe, so the texts are centred in the part of the card
    // beside it.
    m_cardLayout->setContentsMargins(padX + qRound(w(kAccentWidth)), padY, padX, padY);
    m_cardLayout->setSpacing(qRound(h(kCardGap)));
    const QColor ink = WidgetGeneralDialog::inkColor();
    m_title->set(AppTranslatesText::toUpperCaseIfDefault(AppTranslates::linkLossTitle),
                 OrderStyle::withWeight(OrderStyle::rowStyle(), 700), ink);
    m_message->set(AppTranslatesText::toString(AppTranslates::linkLossMessage), OrderStyle::rowStyle(), ink);
    m_card->update();
    // Comes after the margins, spacing and texts, since they decide the card's height.
    _placeCard();
    update();
}

void WidgetLinkLoss::_placeCard()
{
    const int marginX = qRound(w(kMargin));
    // Uses the scaled card width, or less when the overlay is too narrow for it plus both margins;
    // max() keeps a tiny overlay from giving a negative width.
    const int width = std::max(0, std::min(qRound(f(kCardWidth)), this->width() - 2 * marginX));
    // Wrapped text grows taller as the card narrows, so the height is asked for at the width just
    // chosen.
    const int height = m_cardLayout->hasHeightForWidth() ? m_cardLayout->totalHeightForWidth(width)
                                                         : m_cardLayout->totalSizeHint().height();
    int top = (this->height() - height) / 2;
    if (m_clearOf && m_clearOf->isVisible() && m_clearOf->window() == window()) {
        // Both positions are taken through the window, so the two widgets needn't be parent and
        // child; that is why they must share one.
        const QRect avoid(m_clearOf->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0)), m_clearOf->size());
        const int above = avoid.top();
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1. In a 1000 px
        // overlay with the widget at 500 and 300 px tall, 500 px are free above and 200 below; a
        // 200 px card goes to (500 - 200) / 2 = 150 instead of the middle at 400. Equal bands
        // favour the one below.
        const int below = this->height() - avoid.bottom() - 1;
        // Centred in the larger band; when neither holds it, it stays in
        // the middle, over the prompt, as it would have anyway.
        if (below >= above && below >= height)
            top = avoid.bottom() + 1 + (below - height) / 2;
        else if (above > below && above >= height)
            top = (above - height) / 2;
    }
    m_card->setGeometry((this->width() - width) / 2, top, width, height);
}

// The filter moves from the old widget to the new one, so just one widget is followed at a time.
// Passing null puts the card back in the middle.
void WidgetLinkLoss::setClearOf(QWidget *widget)
{
    if (m_clearOf == widget)
        return;
    if (m_clearOf)
        m_clearOf->removeEventFilter(this);
    m_clearOf = widget;
    if (m_clearOf)
        m_clearOf->installEventFilter(this);
    _placeCard();
}

bool WidgetLinkLoss::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_clearOf && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                 event->type() == QEvent::Show || event->type() == QEvent::Hide))
        _placeCard();
    // The event goes on to the base class, so the watched widget still handles its own moves and
    // resizes.
    return QWidget::eventFilter(watched, event);
}

void WidgetLinkLoss::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _placeCard();
}

void WidgetLinkLoss::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A parent paints before its children, so the translucent fill dims what lies behind the
    // overlay but not the card.
    painter.fillRect(rect(), m_dim);
}
