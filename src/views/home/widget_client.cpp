/*
 * Lays out the identified guest's card and sizes its texts to the space it gets. The constructor
 * creates the child widgets once; rebuild() then reads the current order, fills them in and stores
 * the name, balance text, style and colour in members. _fitRow() measures those stored values
 * against the card's width and is the step that puts the name and balance on screen, so it runs
 * after both a rebuild and a resize. While the order has no client, m_empty turns both fitting and
 * painting into no-ops.
 */
#include "views/home/widget_client.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/models/design_preset.h"
#include "support/tools/tools_mapper.h"
#include "views/home/home_style.h"
#include "views/home/widget_profile_image.h"
#include "views/order/order_style.h"
#include "views/order/widget_order_text.h"
#include "views/widgets/designed/widget_app_divider.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

WidgetClient::WidgetClient(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetClient"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);

    // Created without a parent; addLayout() below hands it to m_layout once it is filled.
    m_row = new QHBoxLayout;
    m_avatar = new WidgetProfileImage(kAvatarSize, 0, this);
    m_row->addWidget(m_avatar, 0, Qt::AlignVCenter);

    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    m_greeting = new WidgetOrderText(this);
    m_greeting->setObjectName(u"WidgetClient_greeting"_s);
    m_name = new WidgetOrderText(this);
    m_name->setObjectName(u"WidgetClient_name"_s);
    m_name->setMaxLines(1);
    // The equal stretches above and below keep the two texts together and vertically centred
    // beside the avatar.
    names->addStretch(1);
    names->addWidget(m_greeting);
    names->addWidget(m_name);
    names->addStretch(1);
    m_row->addLayout(names, 1);

    m_pointsDivider = new WidgetAppDivider({.isVertical = true}, this);
    m_row->addWidget(m_pointsDivider);
    // A widget rather than a bare layout, so caption and balance hide with one call and
    // showsPoints() has one thing to ask.
    m_pointsColumn = new QWidget(this);
    auto *points = new QVBoxLayout(m_pointsColumn);
    points->setContentsMargins(0, 0, 0, 0);
    points->setSpacing(0);
    m_pointsCaption = new WidgetOrderText(m_pointsColumn);
    m_pointsCaption->setObjectName(u"WidgetClient_pointsCaption"_s);
    m_pointsCaption->setAlignment(Qt::AlignCenter);
    m_points = new WidgetOrderText(m_pointsColumn);
    m_points->setObjectName(u"WidgetClient_points"_s);
    m_points->setAlignment(Qt::AlignCenter);
    points->addStretch(1);
    points->addWidget(m_pointsCaption);
    points->addWidget(m_points);
    points->addStretch(1);
    m_row->addWidget(m_pointsColumn);
    m_layout->addLayout(m_row);

    m_divider = new WidgetAppDivider(this);
    m_layout->addWidget(m_divider);
    m_bottom = new WidgetOrderText(this);
    m_bottom->setObjectName(u"WidgetClient_message"_s);
    m_bottom->setMaxLines(3);
    m_bottom->setAlignment(Qt::AlignCenter);
    m_layout->addWidget(m_bottom, 1);
    rebuild();
}

QString WidgetClient::bottomText() const
{
    // isVisibleTo() asks whether the label would show if the card did, so the answer doesn't
    // depend on the card's window being on screen.
    return m_bottom->isVisibleTo(this) ? m_bottom->text() : QString();
}

bool WidgetClient::showsPoints() const
{
    return m_pointsColumn->isVisibleTo(this);
}

void WidgetClient::rebuild()
{
    const Order &order = OrderStyle::currentOrder();
    m_empty = !order.client.has_value();
    // Without a client the card gives up its height as well as hiding. The early return leaves the
    // child widgets as they were; the next rebuild with a client fills them again.
    if (m_empty) {
        m_height = 0;
        setFixedHeight(0);
        hide();
        return;
    }
    const Client &client = *order.client;
    const Loyalty &loyalty = order.loyalty;
    // The heading replaces the greeting message when there are recommendations and no promotions.
    // With three recommendations and one promotion, the greeting message is used instead.
    const bool recommendationsHeading = !loyalty.recommendations.isEmpty() && loyalty.promotions.isEmpty();
    const QString bottom = AppTranslatesText::toUpperCaseIfDefault(
        recommendationsHeading ? AppTranslatesText::toString(AppTranslates::recommendationsTitle)
                               : loyalty.clientGreetingMessage);
    const bool tall = !loyalty.clientGreetingMessage.isEmpty() || recommendationsHeading;
    // The rounded height is kept because both size hints report it, so they agree with the fixed
    // height set here.
    m_height = int(std::lround(h(tall ? kTallHeight : kShortHeight)));
    setFixedHeight(m_height);

    m_background = HomeStyle::cardBackground();
    const QColor text = HomeStyle::cardText();
    const TextStyle small = HomeStyle::smallStyle();
    const TextStyle name = HomeStyle::nameStyle();
    const int padding = int(std::lround(HomeStyle::cardPadding()));
    m_layout->setContentsMargins(padding, int(std::lround(h(16))), padding, int(std::lround(h(16))));
    m_layout->setSpacing(int(std::lround(h(12))));
    m_row->setSpacing(int(std::lround(w(16))));

    m_avatar->setImageSize(f(kAvatarSize));
    m_avatar->setImageUrl(client.imageUrl);
    m_avatar->rebuild();
    m_greeting->set(AppTranslatesText::toString(AppTranslates::profileGreeting), small, text);
    // Stored, not shown yet: the scale and line count depend on the card's width, which _fitRow()
    // works out.
    m_nameText = AppTranslatesText::toUpperCaseIfDefault(client.name);
    m_nameStyle = name;
    m_textColor = text;

    const bool points = loyalty.bonusEarnEnabled;
    m_pointsDivider->setVisible(points);
    m_pointsColumn->setVisible(points);
    if (points) {
        m_pointsDivider->rebuild();
        m_pointsCaption->set(AppTranslatesText::toString(AppTranslates::pluralBonusZero), small, text);
        m_pointsText = ToolsMapper::roundPrice_optionalDot(Decimal(loyalty.clientPointsTotal));
    }

    // A box layout skips hidden widgets along with their spacing, so without a bottom text the row
    // gets the whole height inside the margins.
    m_divider->setVisible(!bottom.isEmpty());
    m_bottom->setVisible(!bottom.isEmpty());
    if (!bottom.isEmpty()) {
        m_divider->rebuild();
        m_bottom->set(bottom, HomeStyle::messageStyle(), HomeStyle::messageText());
    }
    show();
    // Needed even when the size stays the same, since no resize event would follow. It comes last
    // because it measures the margins, visibilities and texts set above.
    _fitRow();
    update();
}

namespace {

// Works on its own copy, so m_nameStyle stays at full size and repeated fits don't shrink it
// further. Unset fields stay unset.
TextStyle scaledStyle(TextStyle style, double scale)
{
    if (style.fontSize)
        *style.fontSize *= scale;
    if (style.letterSpacing)
        *style.letterSpacing *= scale;
    return style;
}

double advance(const QString &text, const TextStyle &style)
{
    return QFontMetricsF(textStyleFont(style)).horizontalAdvance(text);
}

} // namespace

void WidgetClient::_fitRow()
{
    if (m_empty)
        return;
    // The name and the balance share the row beside the avatar: both shrink
    // together, down to a size still read from a step away; past that the
    // balance keeps its digits whole and the name takes a second line when
    // the card has one free, and is cut only after that.
    const QMargins margins = m_layout->contentsMargins();
    // Width left for name and balance together. The row has one gap after the avatar and, with
    // points, a divider with a gap on either side. At width 400 with margins of 16, an avatar of
    // 50, gaps of 16 and a divider of 1: 400 - 32 - 50 - 16 = 302, then 302 - 33 = 269.
    const int spacing = m_row->spacing();
    const bool points = m_pointsColumn->isVisibleTo(this);
    int room = width() - margins.left() - margins.right() - m_avatar->sizeHint().width() - spacing;
    if (points)
        room -= m_pointsDivider->sizeHint().width() + 2 * spacing;
    // Smallest allowed scale: message size over name size, so 16 px against 24 px gives about
    // 0.67. The inner max() prevents division by zero or by the -1 Qt reports for fonts sized in
    // points.
    const double readable = std::clamp(double(textStyleFont(HomeStyle::messageStyle()).pixelSize()) /
                                           std::max(1, textStyleFont(m_nameStyle).pixelSize()),
                                       0.3, 1.0);
    double scale = 1;
    // With no room, as before a real layout, the scale stays 1. Otherwise it drops in steps of
    // 0.05 until both texts fit; the last step can overshoot, so with a limit of 0.67 it goes from
    // 0.70 to 0.65 and is raised back to 0.67.
    if (room > 0) {
        for (; scale > readable; scale -= 0.05) {
            const TextStyle style = scaledStyle(m_nameStyle, scale);
            if (advance(m_nameText, style) + (points ? advance(m_pointsText, style) : 0) <= room)
                break;
        }
        scale = std::max(scale, readable);
    }
    m_rowScale = scale;
    const TextStyle style = scaledStyle(m_nameStyle, scale);
    if (points) {
        m_points->set(m_pointsText, style, m_textColor);
        // Rounded up plus one pixel, so the layout can't squeeze the column below the width of its
        // digits.
        m_pointsColumn->setMinimumWidth(int(std::ceil(advance(m_pointsText, style))) + 1);
    }
    // A second line for the name when the row has its height to spare.
    int rowRoom = height() - margins.top() - margins.bottom();
    if (m_bottom->isVisibleTo(this))
        rowRoom -= m_divider->sizeHint().height() + 2 * m_layout->spacing() + m_bottom->sizeHint().height();
    const double nameLine = QFontMetricsF(textStyleFont(style)).height();
    // Wrapping needs a space to break at, and height for the greeting plus two name lines: with 20
    // and 30 px that is 80.
    const bool secondLine = m_nameText.contains(u' ') && rowRoom >= m_greeting->sizeHint().height() + 2 * nameLine;
    const int nameRoom = room - (points ? int(std::ceil(advance(m_pointsText, style))) + 1 : 0);
    m_name->setMaxLines(advance(m_nameText, style) > nameRoom && secondLine ? 2 : 1);
    m_name->set(m_nameText, style, m_textColor);
}

// The fit depends on the width, so each new size repeats it from the stored texts without reading
// the order again.
void WidgetClient::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _fitRow();
}

QSize WidgetClient::sizeHint() const
{
    return {QWidget::sizeHint().width(), m_height};
}

// Zero width lets a parent layout make the card narrower than its texts; _fitRow() then shrinks,
// wraps or cuts them.
QSize WidgetClient::minimumSizeHint() const
{
    return {0, m_height};
}

void WidgetClient::paintEvent(QPaintEvent *)
{
    if (m_empty)
        return;
    QPainter painter(this);
    HomeStyle::paintCard(painter, QRectF(rect()), m_background);
}
