#include "views/order/widget_order.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "views/order/order_style.h"
#include "views/order/widget_order_item.h"
#include "views/order/widget_order_promotions.h"
#include "views/order/widget_order_summary.h"
#include "views/order/widget_order_text.h"
#include "views/widgets/designed/widget_app_divider.h"
#include "views/widgets/designed/widget_app_icon.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

constexpr int kSettingsIconSize = 32;
constexpr double kBlockGap = 12; // .h above the promotion cards

void fill(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    if (palette.color(QPalette::Window) == color && widget->autoFillBackground())
        return;
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

WidgetOrder::WidgetOrder(bool settingsVisible, QWidget *parent) : QWidget(parent), m_settingsVisible(settingsVisible)
{
    setObjectName(u"WidgetOrder"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(u"WidgetOrder_titleBar"_s);
    auto *titleLayout = new QHBoxLayout(m_titleBar);
    m_title = new WidgetOrderText(m_titleBar);
    m_title->setObjectName(u"WidgetOrder_title"_s);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_title->setShrinkToFit(true);
    m_settings = new WidgetAppIcon(u"assets/icons/settings.32.svg"_s, kSettingsIconSize, m_titleBar);
    m_settings->setObjectName(u"WidgetOrder_settings"_s);
    m_settings->setOnTap([this] { onTapSettings(); });
    titleLayout->addWidget(m_title, 0, Qt::AlignVCenter);
    titleLayout->addWidget(m_settings, 0, Qt::AlignVCenter);
    titleLayout->addStretch(1);
    m_layout->addWidget(m_titleBar);

    m_list = new QScrollArea(this);
    m_list->setObjectName(u"WidgetOrder_list"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A guest screen has no mouse: the list moves by touch, and by itself to
    // the newest position.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_listContent = new QWidget;
    m_listContent->setObjectName(u"WidgetOrder_positions"_s);
    m_listContent->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listContent);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_listLayout->addStretch(1);
    m_list->setWidget(m_listContent);
    m_list->viewport()->installEventFilter(this);
    QScroller::grabGesture(m_list->viewport(), QScroller::TouchGesture);
    QScrollerProperties properties = QScroller::scroller(m_list->viewport())->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    QScroller::scroller(m_list->viewport())->setScrollerProperties(properties);
    m_layout->addWidget(m_list, 1);

    m_promotions = new WidgetOrderPromotions(this);
    m_layout->addWidget(m_promotions);
    m_summary = new WidgetOrderSummary(this);
    m_layout->addWidget(m_summary);

    m_scroll = new QVariantAnimation(this);
    m_scroll->setDuration(kScrollMs);
    m_scroll->setEasingCurve(QEasingCurve::InBounce);
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_list->verticalScrollBar()->setValue(value.toInt()); });
    // The list's length is known only once it is laid out: after an update
    // the list follows its end until the guest moves it by hand.
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_scrollPending)
            scrollToEnd();
    });
    connect(QScroller::scroller(m_list->viewport()), &QScroller::stateChanged, this, [this](QScroller::State state) {
        if (state == QScroller::Pressed || state == QScroller::Dragging) {
            m_scrollPending = false;
            m_scroll->stop();
        }
    });

    m_controller.onComplete = [this] { applyCellWidth(); };
    rebuild();
}

WidgetOrder::~WidgetOrder()
{
    // The children outlive this object's own parts while Qt deletes them.
    m_controller.onComplete = nullptr;
    m_scrollPending = false;
    m_list->verticalScrollBar()->disconnect(this);
}

void WidgetOrder::setSettingsVisible(bool visible)
{
    if (visible == m_settingsVisible)
        return;
    m_settingsVisible = visible;
    m_settings->setVisible(visible);
}

void WidgetOrder::onTapSettings()
{
    Q_EMIT settingsRequested();
}

void WidgetOrder::applyCellWidth()
{
    for (WidgetOrderItem *row : std::as_const(m_rows))
        row->applyCellWidth();
}

void WidgetOrder::rebuild()
{
    // A copy: the context may be replaced while the rows are updated.
    const Order order = OrderStyle::currentOrder(); // NOLINT(performance-unnecessary-copy-initialization)
    const int side = qRound(OrderStyle::sidePadding());

    fill(this, OrderStyle::background());
    fill(m_titleBar, OrderStyle::brand());
    m_titleBar->setFixedHeight(qRound(h(kTitleHeight)));
    m_titleBar->layout()->setContentsMargins(side, 0, side, 0);
    m_titleBar->layout()->setSpacing(qRound(w(12)));
    QString title = AppTranslatesText::toUpperCaseIfDefault(AppTranslates::orderTitle);
    if (order.number >= 0)
        title += u' ' + QString::number(order.number);
    m_title->set(title, OrderStyle::titleStyle(), OrderStyle::onBrand());
    m_settings->setColor(OrderStyle::onBrand());
    m_settings->setIconSize(w(kSettingsIconSize));
    m_settings->setVisible(m_settingsVisible);

    // The price column is worked out from every price text before anything
    // is laid out, so each cell has its final width from the start.
    m_controller.reset();
    QList<OrderItemPriceText> prices;
    for (const OrderItem &item : order.orderItems)
        prices += WidgetOrderItem::priceTexts(item);
    m_controller.expectedCount = int(prices.size());
    const TextStyle rowStyle = OrderStyle::rowStyle();
    const TextStyle modifierStyle = OrderStyle::modifierStyle();
    for (const OrderItemPriceText &price : std::as_const(prices))
        m_controller.measure(price.amount, price.isModifier ? modifierStyle : rowStyle);

    const qsizetype count = order.orderItems.size();
    m_listLayout->setContentsMargins(side, 0, side, 0);
    for (qsizetype i = 0; i < count; ++i) {
        const OrderItem &item = order.orderItems[i];
        const bool first = i == 0;
        const bool last = i == count - 1;
        if (i < m_rows.size()) {
            m_rows[i]->setItem(item, first, last);
            m_dividers[i]->rebuild();
        } else {
            auto *row = new WidgetOrderItem(item, &m_controller, first, last, m_listContent);
            auto *divider = new WidgetAppDivider({.isContrast = true}, m_listContent);
            // Before the closing stretch.
            m_listLayout->insertWidget(m_listLayout->count() - 1, row);
            m_listLayout->insertWidget(m_listLayout->count() - 1, divider);
            m_rows.append(row);
            m_dividers.append(divider);
        }
        m_dividers[i]->setVisible(!last);
    }
    while (m_rows.size() > count) {
        delete m_rows.takeLast();
        delete m_dividers.takeLast();
    }

    m_promotions->layout()->setContentsMargins(0, 0, 0, 0);
    m_promotions->setContentsMargins(side, qRound(h(kBlockGap)), side, 0);
    m_promotions->setOrder(order);
    m_summary->setOrder(order);

    m_scrollPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_scrollPending)
            scrollToEnd();
    });
}

void WidgetOrder::scrollToEnd()
{
    QScrollBar *bar = m_list->verticalScrollBar();
    const int target = bar->maximum();
    if (!isVisible() || !m_listPainted) {
        // Nothing the guest has seen to move from: be there at once.
        m_scroll->stop();
        bar->setValue(target);
        return;
    }
    if (m_scroll->state() == QAbstractAnimation::Running && m_scroll->endValue().toInt() == target)
        return;
    m_scroll->stop();
    if (bar->value() == target)
        return;
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(target);
    m_scroll->start();
}

bool WidgetOrder::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Paint)
        m_listPainted = true;
    return QWidget::eventFilter(watched, event);
}

void WidgetOrder::hideEvent(QHideEvent *event)
{
    m_listPainted = false;
    QWidget::hideEvent(event);
}

void WidgetOrder::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_scrollPending)
        QTimer::singleShot(0, this, [this] {
            if (m_scrollPending)
                scrollToEnd();
        });
}
