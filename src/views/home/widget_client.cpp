#include "views/home/widget_client.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "support/tools/tools_mapper.h"
#include "views/home/home_style.h"
#include "views/home/widget_profile_image.h"
#include "views/order/order_style.h"
#include "views/order/widget_order_text.h"
#include "views/widgets/designed/widget_app_divider.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

WidgetClient::WidgetClient(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetClient"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);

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
    names->addStretch(1);
    names->addWidget(m_greeting);
    names->addWidget(m_name);
    names->addStretch(1);
    m_row->addLayout(names, 1);

    m_pointsDivider = new WidgetAppDivider({.isVertical = true}, this);
    m_row->addWidget(m_pointsDivider);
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
    if (m_empty) {
        m_height = 0;
        setFixedHeight(0);
        hide();
        return;
    }
    const Client &client = *order.client;
    const Loyalty &loyalty = order.loyalty;
    const bool recommendationsHeading = !loyalty.recommendations.isEmpty() && loyalty.promotions.isEmpty();
    const QString bottom = AppTranslatesText::toUpperCaseIfDefault(
        recommendationsHeading ? AppTranslatesText::toString(AppTranslates::recommendationsTitle)
                               : loyalty.clientGreetingMessage);
    const bool tall = !loyalty.clientGreetingMessage.isEmpty() || recommendationsHeading;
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
    m_name->set(AppTranslatesText::toUpperCaseIfDefault(client.name), name, text);
    // A long name keeps its line: the font shrinks before the name is cut.
    m_name->setShrinkToFit(true);

    const bool points = loyalty.bonusEarnEnabled;
    m_pointsDivider->setVisible(points);
    m_pointsColumn->setVisible(points);
    if (points) {
        m_pointsDivider->rebuild();
        m_pointsCaption->set(AppTranslatesText::toString(AppTranslates::pluralBonusZero), small, text);
        m_points->set(ToolsMapper::roundPrice_optionalDot(Decimal(loyalty.clientPointsTotal)), name, text);
    }

    m_divider->setVisible(!bottom.isEmpty());
    m_bottom->setVisible(!bottom.isEmpty());
    if (!bottom.isEmpty()) {
        m_divider->rebuild();
        m_bottom->set(bottom, HomeStyle::messageStyle(), HomeStyle::messageText());
    }
    show();
    update();
}

QSize WidgetClient::sizeHint() const
{
    return {QWidget::sizeHint().width(), m_height};
}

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
