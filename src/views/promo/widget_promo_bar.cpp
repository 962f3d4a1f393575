#include "views/promo/widget_promo_bar.h"

#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/models/design_preset.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_app_context.h"
#include "app/services/service_display_scale.h"
#include "app/services/service_images.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "views/promo/widget_promo.h"
#include "views/recommendation/auto_size_group.h"
#include "views/recommendation/widget_recommendation.h"
#include "views/widgets/designed/widget_slider_indicator.h"
#include "views/widgets/carousel_pager.h"
#include "views/widgets/pager_steps.h"

#include <QPainter>
#include <QShowEvent>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

// Asked before each di call in this file, so the bar also works where a service is not registered.
template <class Service> bool has()
{
    return ServiceLocator::instance().isRegistered<Service>();
}

// A page of one to four recommended dishes.
class PromoDishesPage final : public QWidget
{
public:
    // The name group comes from the bar and is shared by the cards of its dish pages. Page and
    // cards let mouse events through, so that a swipe starting on a card reaches the bar.
    PromoDishesPage(const QList<Recommendation> &dishes, AutoSizeGroup *names, QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"WidgetPromoBar_dishes"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const bool single = dishes.size() == 1;
        for (const Recommendation &dish : dishes) {
            auto *card = new WidgetRecommendation(dish, single, names, this);
            card->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_cards.append(card);
        }
    }
    void rebuild()
    {
        for (WidgetRecommendation *card : std::as_const(m_cards))
            card->rebuild();
    }
    int count() const { return int(m_cards.size()); }
    // Other dishes, as many as before: the cards stay and take them.
    void setDishes(const QList<Recommendation> &dishes)
    {
        // Stops at the shorter of the two lists. The caller compares the counts first, since no
        // card is added or removed here.
        for (qsizetype i = 0; i < m_cards.size() && i < dishes.size(); ++i)
            m_cards[i]->setRecommendation(dishes[i]);
    }
    void setBottomRoom(double room)
    {
        m_bottomRoom = room;
        place();
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    void place()
    {
        // Uses the same static geometry for a page in view and a hidden one, so a hidden page's
        // names are already fitted to the size it will have.
        const QList<QRectF> rects = WidgetPromoBar::cardRects(int(m_cards.size()), QSizeF(size()), m_bottomRoom);
        for (qsizetype i = 0; i < m_cards.size() && i < rects.size(); ++i)
            m_cards[i]->setGeometry(rects[i].toRect());
    }

    // Children of the page, deleted with it; the list only keeps their order, which decides where
    // cardRects puts them.
    QList<WidgetRecommendation *> m_cards;
    double m_bottomRoom = 0;
};

} // namespace

WidgetPromoBar::WidgetPromoBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetPromoBar"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_dishNames = new AutoSizeGroup(this);
    m_indicator = new WidgetSliderIndicator(0, 0, this);
    m_indicator->setObjectName(u"WidgetPromoBar_indicator"_s);
    m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A pill under the card reads as a box of debug output: the marks stand
    // on the panel as they do on the idle pictures.
    m_indicator->setOverPicture(true);

    // A single page stands still; the carousel runs both ways.
    m_pager = new CarouselPager(
        this, m_indicator, 2, false, [this] { return int(m_allItems.size()); }, [this] { _place(); });
}

WidgetPromoBar::~WidgetPromoBar() = default;

QList<QList<Recommendation>> WidgetPromoBar::toQuadrupleList(const QList<Recommendation> &recommendations)
{
    QList<QList<Recommendation>> groups;
    for (qsizetype at = 0; at < recommendations.size(); at += kDishesPerPage)
        groups.append(recommendations.mid(at, kDishesPerPage));
    return groups;
}

QList<WidgetPromoBar::Page> WidgetPromoBar::initAllItems(const QList<Promotion> &promotions,
                                                        const QList<Recommendation> &recommendations)
{
    QList<Page> pages;
    for (const QList<Recommendation> &group : toQuadrupleList(recommendations))
        pages.append(Page{group, std::nullopt});
    for (const Promotion &promotion : promotions)
        pages.append(Page{{}, promotion});
    return pages;
}

QList<QRectF> WidgetPromoBar::cardRects(int count, const QSizeF &size, double bottomRoom)
{
    QList<QRectF> rects;
    const double width = size.width();
    // The room for the indicator is taken off the bottom. If nothing is left, the result is empty
    // and place() leaves the cards where they are.
    const double height = std::max(0.0, size.height() - bottomRoom);
    if (count <= 0 || width <= 0 || height <= 0)
        return rects;
    if (count == 1) {
        // A single card keeps the tall proportions of its own.
        double cardWidth = std::min(width, height * 427.0 / 548.0);
        double cardHeight = cardWidth * 548.0 / 427.0;
        // Whichever side is tighter decides the size. In a 500 by 500 page without bottom room the
        // width is 500 * 427 / 548, about 390, the height 500 and the left edge about 55.
        rects.append(QRectF((width - cardWidth) / 2, (height - cardHeight) / 2, cardWidth, cardHeight));
        return rects;
    }
    const double gapX = w(kCardGap);
    const double gapY = h(kCardGap);
    const double boxWidth = (width - gapX) / 2;
    const double boxHeight = (height - gapY) / 2;
    // Sized for a grid of two by two whatever the count, so pages of two, three and four cards
    // have cards of one size. With gaps of 10 in 500 by 500, each box is 245 by 245 and the card
    // about 192 by 245.
    const double cardWidth = std::min(boxWidth, boxHeight * 176.0 / 225.0);
    const double cardHeight = cardWidth * 225.0 / 176.0;
    // Rows from the bottom up; two cards alone stand where a top row would.
    const int rows = count > 2 ? 2 : 1;
    for (int i = 0; i < std::min(count, kDishesPerPage); ++i) {
        const int row = i / 2;
        const int column = i % 2;
        // With three or four cards, the first two stand on the bottom row and the others above
        // them. Two cards alone are lifted by one row: with a card height of 245 and a gap of 10
        // in a height of 500, their bottom edge is at 245.
        const int fromBottom = rows == 1 ? 1 : row;
        const double rowBottom = height - fromBottom * (cardHeight + gapY);
        // The pair is centred; a lone card sits at the left, under the first.
        const double rowWidth = 2 * cardWidth + gapX;
        const double left = (width - rowWidth) / 2;
        rects.append(QRectF(left + column * (cardWidth + gapX), rowBottom - cardHeight, cardWidth, cardHeight));
    }
    return rects;
}

double WidgetPromoBar::nominalSide()
{
    // Without the display scale service the screen counts as wide.
    const bool wide = !has<ServiceDisplayScale>() || di<ServiceDisplayScale>().isWideScreen();
    return wide ? f(500) : w(344);
}

double WidgetPromoBar::side() const
{
    // The square shrinks to the tighter of the two dimensions but does not grow beyond the nominal
    // side.
    return std::max(0.0, std::min({nominalSide(), double(width()), double(height())}));
}

QRectF WidgetPromoBar::squareRect(double page) const
{
    const double s = side();
    const double x = (page - m_pager->page()) * width() + (width() - s) / 2;
    return QRectF(x, height() - s, s, s);
}

QWidget *WidgetPromoBar::pageWidget(int index) const
{
    // Null also comes back for a valid index whose page is not made, as with promotions that are
    // neither in view nor next.
    if (index < 0 || index >= m_pageWidgets.size())
        return nullptr;
    return m_pageWidgets[index].data();
}

QSize WidgetPromoBar::sizeHint() const
{
    const int s = int(std::ceil(nominalSide()));
    return {s, s};
}

QSize WidgetPromoBar::minimumSizeHint() const
{
    // Shrinks with the room the guest card leaves, down to this.
    const int s = int(std::ceil(nominalSide() / 2));
    return {s, s};
}

void WidgetPromoBar::setItems(const QList<Promotion> &promotions, const QList<Recommendation> &recommendations,
                              const QString &orderKey)
{
    if (orderKey != m_orderKey) {
        // A new order: covers that were cut off get another chance.
        m_orderKey = orderKey;
        // All three sets go together: a url left in m_preloaded would not be fetched again, and
        // one left in m_reported would have its next failure ignored. Urls that ServiceAppContext
        // holds as failed still stay out.
        m_transient.clear();
        m_reported.clear();
        m_preloaded.clear();
    }
    m_promotions = promotions;
    m_recommendations = recommendations;
    _recompute();
    _preload();
}

void WidgetPromoBar::_recompute()
{
    m_recomputeScheduled = false;
    QList<Promotion> shown;
    const bool held = has<ServiceAppContext>();
    for (const Promotion &promotion : std::as_const(m_promotions)) {
        if (m_transient.contains(promotion.imageUrl))
            continue;
        if (held && !promotion.imageUrl.isEmpty() && di<ServiceAppContext>().isFailedImageUrl(promotion.imageUrl))
            continue;
        shown.append(promotion);
    }
    const QList<Page> pages = initAllItems(shown, m_recommendations);
    if (pages == m_allItems) {
        rebuild();
        return;
    }
    const bool wasEmpty = m_allItems.isEmpty();
    // Pages that stay keep their widgets (and pictures); the rest go.
    QList<QPointer<QWidget>> widgets(pages.size());
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const qsizetype old = m_allItems.indexOf(pages[i]);
        if (old >= 0 && old < m_pageWidgets.size() && m_pageWidgets[old]) {
            widgets[i] = m_pageWidgets[old];
            m_pageWidgets[old] = nullptr;
        }
    }
    // A page whose content changed keeps the widget of its place when it is
    // of the same kind: a new order rarely changes the shape of the bar, and
    // making cards and fitting names anew costs a frame.
    int promotions = 0;
    for (const Page &page : pages)
        promotions += page.promotion ? 1 : 0;
    for (qsizetype i = 0; i < pages.size() && i < m_pageWidgets.size(); ++i) {
        QWidget *old = m_pageWidgets[i];
        if (widgets[i] || !old)
            continue;
        if (auto *promo = qobject_cast<WidgetPromo *>(old); promo && pages[i].promotion) {
            promo->setPromotion(*pages[i].promotion, promotions == 1);
        } else if (auto *dishes = dynamic_cast<PromoDishesPage *>(old);
                   dishes && dishes->count() == pages[i].dishes.size()) {
            dishes->setDishes(pages[i].dishes);
        } else {
            continue;
        }
        widgets[i] = old;
        m_pageWidgets[i] = nullptr;
    }
    for (const QPointer<QWidget> &left : std::as_const(m_pageWidgets))
        delete left.data();
    m_allItems = pages;
    m_pageWidgets = widgets;
    if (wasEmpty && !m_allItems.isEmpty()) {
        // Room to swipe backwards from the first page.
        m_pager->jumpTo(10.0 * double(m_allItems.size()));
    }
    if (m_allItems.size() <= 1)
        m_pager->jumpTo(std::round(m_pager->page()));
    rebuild();
}

void WidgetPromoBar::_preload()
{
    if (!has<ServiceImages>())
        return;
    ServiceImages &images = di<ServiceImages>();
    QPointer<WidgetPromoBar> self(this);
    for (const Promotion &promotion : std::as_const(m_promotions)) {
        const QString url = promotion.imageUrl;
        // A url is asked for once per order, however often setItems is called with the same key.
        if (url.isEmpty() || m_preloaded.contains(url) || m_transient.contains(url))
            continue;
        if (has<ServiceAppContext>() && di<ServiceAppContext>().isFailedImageUrl(url))
            continue;
        m_preloaded.insert(url);
        // The answer is only looked at: the picture stays with the cache
        // until a page shows it.
        images.fetch(url, this, [self, url](const QImage &image, const QString &error) {
            if (self && image.isNull())
                self->_onCoverFailed(url, error);
        });
    }
    for (const Recommendation &dish : std::as_const(m_recommendations)) {
        // Dish pictures are only warmed up in the cache; their failure does not change the pages.
        if (!dish.imageUrl.isEmpty() && ServiceImages::isAllowedUrl(dish.imageUrl))
            images.precache(dish.imageUrl);
    }
}

void WidgetPromoBar::_onCoverFailed(const QString &url, const QString &error)
{
    // The same failure can arrive twice, from the preload and from the page showing the cover.
    // Only the first one counts within an order.
    if (url.isEmpty() || m_reported.contains(url))
        return;
    m_reported.insert(url);
    const QString text = error.isEmpty() ? u"Image not loaded"_s : error;
    logE(u"Failed show "_s + url, text);
    logE(u"errorWidget "_s + url, text);
    const bool transient =
        has<ServiceImages>() && di<ServiceImages>().lastFailure(url) == ServiceImages::Failure::transient;
    bool post = false;
    if (transient) {
        logI(u"Cover cut off on the way, left out of this order and tried again with the next: "_s + url);
        // Kept in the bar alone and forgotten with the next order key, whereas other failures go
        // to ServiceAppContext and outlast the order.
        m_transient.insert(url);
    } else if (has<ServiceAppContext>()) {
        post = di<ServiceAppContext>().addFailedImageUrl(url);
    }
    // Covers that fail before the scheduled run share it, so the pages are worked out once for all
    // of them.
    if (m_recomputeScheduled)
        return;
    m_recomputeScheduled = true;
    // Not from inside the page's own callback: the page may be dropped.
    QPointer<WidgetPromoBar> self(this);
    QTimer::singleShot(0, this, [self, post] {
        if (!self)
            return;
        self->_recompute();
        // Sent after the pages are settled, so a listener that asks for them sees the new state.
        Q_EMIT self->pagesChanged();
        if (post && has<ToolsEventBus>())
            di<ToolsEventBus>().post(EventAppContextChanged{});
    });
}

void WidgetPromoBar::rebuild()
{
    const int n = int(m_allItems.size());
    m_indicator->setPages(n, PagerSteps::indicatorIndex(m_pager->page(), n));
    m_indicator->rebuild();
    for (const QPointer<QWidget> &page : std::as_const(m_pageWidgets)) {
        if (auto *promo = qobject_cast<WidgetPromo *>(page.data()))
            promo->rebuild();
        else if (auto *dishes = dynamic_cast<PromoDishesPage *>(page.data()))
            dishes->rebuild();
    }
    _place();
    if (n <= 1 || !isVisible() || m_pager->isPaused())
        m_pager->autoScrollTimer()->stop();
    else if (!m_pager->isAutoScrollActive() && !m_pager->isDragging() && !m_pager->isSliding())
        m_pager->startAutoScroll();
}

QWidget *WidgetPromoBar::_makePage(const Page &page)
{
    if (page.promotion) {
        auto *promo = new WidgetPromo(this);
        int promotions = 0;
        for (const Page &p : std::as_const(m_allItems))
            promotions += p.promotion ? 1 : 0;
        promo->setPromotion(*page.promotion, promotions == 1);
        connect(promo, &WidgetPromo::coverFailed, this,
                [this](const QString &url, const QString &error) { _onCoverFailed(url, error); });
        promo->setAttribute(Qt::WA_TransparentForMouseEvents);
        return promo;
    }
    return new PromoDishesPage(page.dishes, m_dishNames, this);
}

void WidgetPromoBar::_place()
{
    const int n = int(m_allItems.size());
    const double s = side();
    if (n == 0 || s <= 0) {
        for (const QPointer<QWidget> &page : std::as_const(m_pageWidgets)) {
            if (page)
                page->hide();
        }
        m_indicator->hide();
        return;
    }
    const double whole = std::floor(m_pager->page());
    const double fraction = m_pager->page() - whole;
    QList<int> inView{PagerSteps::itemIndex(qint64(whole), n)};
    if (fraction > 0 && n > 1)
        inView.append(PagerSteps::itemIndex(qint64(whole) + 1, n));
    const QRect rest = _pageRect(m_pager->page());
    const QSize hint = m_indicator->sizeHint();
    const double indicatorRoom = h(kIndicatorBottom) * 2 + hint.height();
    for (int i = 0; i < n; ++i) {
        const qsizetype at = inView.indexOf(i);
        const bool dishes = !m_allItems[i].promotion;
        // The page the next turn brings in is made while the bar waits, not
        // in the first frame of the slide.
        const bool upcoming = n > 1 && i == PagerSteps::itemIndex(qint64(whole) + 1, n);
        if (at < 0 && !dishes && !upcoming) {
            // Out of view: the promotion's page and its cover go.
            if (m_pageWidgets[i])
                delete m_pageWidgets[i].data();
            continue;
        }
        if (at < 0 && !dishes && !m_pageWidgets[i] && !m_makingUpcoming) {
            // Making a promotion's page and fitting its cover takes longer
            // than a frame: not in the slide's last one but on the next turn
            // of the loop, when the bar stands still.
            _scheduleUpcoming();
            continue;
        }
        // Dish pages stay, hidden, at their size: every dish name of the bar
        // has its say in the one size they share.
        if (!m_pageWidgets[i])
            m_pageWidgets[i] = _makePage(m_allItems[i]);
        QWidget *page = m_pageWidgets[i];
        if (auto *dishPage = dynamic_cast<PromoDishesPage *>(page))
            dishPage->setBottomRoom(n > 1 ? indicatorRoom : 0);
        if (at < 0) {
            page->setGeometry(QRect(QPoint(0, 0), rest.size()));
            page->hide();
            // Only while the bar stands still: the promotion next in line
            // fits its name and scales its cover now, not in the frame it
            // comes into view with.
            if (auto *promo = qobject_cast<WidgetPromo *>(page))
                promo->prepare();
            continue;
        }
        page->setGeometry(_pageRect(whole + at));
        page->show();
    }
    m_indicator->setVisible(n > 1);
    m_indicator->setGeometry(int(std::lround((width() - hint.width()) / 2.0)),
                             int(std::lround(height() - h(kIndicatorBottom) - hint.height())), hint.width(),
                             hint.height());
    m_indicator->raise();
}

QRect WidgetPromoBar::_pageRect(double page) const
{
    // One size for every frame of a slide: a page a pixel wider or narrower
    // in some frames would fit its names and scale its pictures again there.
    const QRect rest = squareRect(m_pager->page()).toAlignedRect();
    return rest.translated(int(std::lround((page - m_pager->page()) * width())), 0);
}

void WidgetPromoBar::_scheduleUpcoming()
{
    // A slide calls _place for each frame; one pending call is enough for all of them.
    if (m_upcomingScheduled)
        return;
    m_upcomingScheduled = true;
    QPointer<WidgetPromoBar> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_upcomingScheduled = false;
        // Whatever is next by now: the page may have moved meanwhile.
        self->m_makingUpcoming = true;
        self->_place();
        self->m_makingUpcoming = false;
    });
}

void WidgetPromoBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _place();
}

void WidgetPromoBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_pager->startAutoScroll();
}

void WidgetPromoBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_pager->settle();
}
