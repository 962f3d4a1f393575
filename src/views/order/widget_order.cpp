#include "views/order/widget_order.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "views/order/order_diff.h"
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
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

constexpr int kSettingsIconSize = 32;
constexpr double kBlockGap = 12; // .h above the promotion cards
constexpr double kTopFade = 40;  // .h of the soft edge over hidden positions

// Fades the list's top edge into the column's background, so the guest sees
// that earlier positions lie above.
class ListTopFade final : public QWidget
{
public:
    explicit ListTopFade(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"WidgetOrder_topFade"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setColor(const QColor &color)
    {
        if (color == m_color)
            return;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        QColor clear = m_color;
        clear.setAlpha(0);
        gradient.setColorAt(0, m_color);
        gradient.setColorAt(1, clear);
        painter.fillRect(rect(), gradient);
    }

private:
    QColor m_color;
};

void fill(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    if (palette.color(QPalette::Window) == color && widget->autoFillBackground())
        return;
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The positions' column: behind each position still highlighted it paints
// the band, the full width of the list, in the accent at the position's
// highlight. A fading band repaints only its own strip.
class PositionsList final : public QWidget
{
public:
    PositionsList() = default;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        const QColor accent = OrderStyle::changeHighlight();
        for (QObject *child : children()) {
            auto *row = qobject_cast<WidgetOrderItem *>(child);
            if (!row || row->highlight() <= 0 || row->isHidden())
                continue;
            const QRect band(0, row->y(), width(), row->height());
            if (!event->rect().intersects(band))
                continue;
            QColor color = accent;
            color.setAlphaF(float(accent.alphaF() * row->highlight()));
            painter.fillRect(band, color);
        }
    }
};

} // namespace

WidgetOrderRemovedPosition::WidgetOrderRemovedPosition(QPixmap picture, QWidget *parent)
    : QWidget(parent), m_picture(std::move(picture))
{
    setObjectName(u"WidgetOrder_removed"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QSizeF size = m_picture.deviceIndependentSize();
    setFixedHeight(qRound(size.height()));
    setMinimumWidth(0);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    m_fade->setEasingCurve(QEasingCurve::OutQuad);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setOpacity(value.toDouble()); });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        hide();
        deleteLater();
    });
}

void WidgetOrderRemovedPosition::setOpacity(double opacity)
{
    if (qFuzzyCompare(1 + opacity, 1 + m_opacity))
        return;
    m_opacity = opacity;
    update();
}

void WidgetOrderRemovedPosition::start()
{
    m_fade->start();
}

void WidgetOrderRemovedPosition::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(0, 0, m_picture);
}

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

    m_listGap = new QWidget(this);
    m_listGap->setObjectName(u"WidgetOrder_listGap"_s);
    m_listGap->setFixedHeight(0);
    m_layout->addWidget(m_listGap);
    m_list = new QScrollArea(this);
    m_list->setObjectName(u"WidgetOrder_list"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A guest screen has no mouse: the list moves by touch, and by itself to
    // the newest position.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_listContent = new PositionsList;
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
    m_topFade = new ListTopFade(m_list);
    m_topFade->hide();
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _placeTopFade(); });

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
        _placeTopFade();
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
    m_removed.clear();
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

    // What the cashier changed since the rows were last drawn, read before
    // the rows take the new order: a removed position is pictured as the
    // guest saw it, and a highlight still fading follows its position.
    const OrderDiff diff = OrderDiff::between(m_shown, order);
    m_shown = order;
    const bool mark = m_highlightChanges && !diff.isEmpty();
    QList<int> running(m_rows.size(), -1);
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        running[i] = m_rows[i]->highlightElapsed();
    QList<std::pair<OrderDiff::Removed, QPixmap>> gone;
    if (mark && isVisible()) {
        for (const OrderDiff::Removed &removed : diff.removed) {
            QPixmap picture = _pictureOfRow(removed.oldIndex);
            if (!picture.isNull())
                gone.append({removed, std::move(picture)});
        }
    }
    _dropRemovedPositions();

    fill(this, OrderStyle::background());
    fill(m_titleBar, OrderStyle::brand());
    static_cast<ListTopFade *>(m_topFade)->setColor(OrderStyle::background());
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

    const QList<int> marked = mark ? diff.highlighted() : QList<int>();
    for (qsizetype i = 0; i < count; ++i) {
        const int was = diff.oldIndexOf.value(i, -1);
        if (marked.contains(int(i)))
            m_rows[i]->flash();
        else if (was >= 0 && was < running.size() && running[was] >= 0)
            m_rows[i]->flash(running[was]);
        else
            m_rows[i]->stopHighlight();
    }
    // Each picture goes where its position stood: before the row of the new
    // position that now follows it. From the bottom up, so the places above
    // stay where they are; of two at one place the upper is put in last.
    m_scrollTo = marked.isEmpty() ? nullptr : m_rows[marked.last()];
    int lowest = marked.isEmpty() ? -1 : 2 * marked.last();
    for (auto it = gone.crbegin(); it != gone.crend(); ++it) {
        auto *removed = new WidgetOrderRemovedPosition(it->second, m_listContent);
        m_listLayout->insertWidget(2 * it->first.before, removed);
        m_removed.prepend(removed);
        // Sits between the rows before and at its place.
        if (2 * it->first.before - 1 > lowest) {
            lowest = 2 * it->first.before - 1;
            m_scrollTo = removed;
        }
        removed->start();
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

QList<WidgetOrderRemovedPosition *> WidgetOrder::removedPositions() const
{
    QList<WidgetOrderRemovedPosition *> out;
    for (const QPointer<WidgetOrderRemovedPosition> &removed : m_removed)
        if (removed && removed->opacity() > 0)
            out.append(removed);
    return out;
}

QPixmap WidgetOrder::_pictureOfRow(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return {};
    QRect area = m_rows[index]->geometry();
    // With the divider under it, so the gap it leaves looks as it did.
    if (index < m_dividers.size() && m_dividers[index]->isVisibleTo(m_listContent))
        area = area.united(m_dividers[index]->geometry());
    // A position scrolled out of view goes without a picture: a whole order
    // renamed at once would otherwise copy every row of it.
    const QRect shown(m_listContent->mapFrom(m_list->viewport(), QPoint(0, 0)), m_list->viewport()->size());
    if (area.isEmpty() || !area.intersects(shown))
        return {};
    return m_listContent->grab(area);
}

void WidgetOrder::_dropRemovedPositions()
{
    // A newer change comes first: the list shows what is, at once.
    for (const QPointer<WidgetOrderRemovedPosition> &removed : std::as_const(m_removed))
        delete removed.data();
    m_removed.clear();
}

int WidgetOrder::_scrollTarget(int viewportHeight) const
{
    QScrollBar *bar = m_list->verticalScrollBar();
    const int end = std::max(0, m_listContent->height() - viewportHeight);
    if (!m_scrollTo)
        return end;
    // The least move that shows the whole of it; its top when it is taller
    // than the list.
    const QRect area = m_scrollTo->geometry();
    int target = bar->value();
    if (area.bottom() + 1 > target + viewportHeight)
        target = area.bottom() + 1 - viewportHeight;
    if (area.top() < target)
        target = area.top();
    return std::clamp(target, 0, end);
}

QList<int> WidgetOrder::rowStarts() const
{
    QList<int> starts;
    for (const WidgetOrderItem *row : m_rows) {
        if (!row->isVisibleTo(m_listContent))
            continue;
        for (const int top : row->rowTops())
            starts.append(row->y() + top);
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

void WidgetOrder::_alignTopRow()
{
    // Where the list would start with all its height; the gap then moves
    // that start down to the next whole row, its end staying in place.
    const int full = m_list->height() + m_listGap->height();
    const int top = _scrollTarget(full);
    int gap = 0;
    if (top > 0) {
        for (const int start : rowStarts()) {
            if (start >= top) {
                gap = start - top;
                break;
            }
        }
    }
    // A row taller than a third of the list is shown cut rather than
    // leaving a hole that large.
    if (gap > full / 3)
        gap = 0;
    if (gap != m_listGap->height()) {
        m_listGap->setFixedHeight(gap);
        m_layout->activate();
    }
}

void WidgetOrder::_placeTopFade()
{
    QScrollBar *bar = m_list->verticalScrollBar();
    const bool hidden = bar->value() > bar->minimum();
    if (hidden) {
        const QRect viewport = m_list->viewport()->geometry();
        m_topFade->setGeometry(viewport.x(), viewport.y(), viewport.width(),
                               std::min(viewport.height(), qRound(h(kTopFade))));
        m_topFade->raise();
    }
    m_topFade->setVisible(hidden);
}

void WidgetOrder::scrollToEnd()
{
    _alignTopRow();
    QScrollBar *bar = m_list->verticalScrollBar();
    const int target = std::min(_scrollTarget(m_list->viewport()->height()), bar->maximum());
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
