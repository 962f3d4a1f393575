#pragma once

#include "app/models/app_context.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QWidget>

#include <optional>

class AutoSizeGroup;
class CarouselPager;
class WidgetSliderIndicator;

// The carousel under the guest card: pages of recommended dishes, four to a
// page, then a page for each promotion, turning by themselves every kPeriodMs
// with a kSlideMs slide and without end, the page indicator over them. A
// guest may swipe either way; the wait then starts again.
//
// Page number p shows allItems()[p mod N]; the carousel starts at 10 x N so a
// swipe back from the first page works, and each automatic turn first brings
// a number that has grown past N back by the modulo (the same page stays in
// view), so the numbers stay small however long the order stays open.
//
// A promotion's page has a widget only while in view or next: its cover is large,
// and the bar holds no more of them than it shows. Dish pages (small
// pictures) are all made at once, so their names share one size. The timer runs only while the bar is on screen and not
// paused (the payment prompt over it).
//
// Covers are loaded ahead when the lists change. A cover that fails is
// logged, left out of the bar, and:
//   - refused by its server (4xx, not an image): recorded with the context
//     service for the rest of the run, which then leaves its promotion out
//     everywhere (EventAppContextChanged is posted on the next turn);
//   - cut off on the way (time-out, lost connection, 5xx): left out of this
//     order only and tried again when the next order comes.
class WidgetPromoBar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDishesPerPage = 4;
    static constexpr double kIndicatorBottom = 12; // .h, from the square's bottom
    static constexpr double kCardGap = 10;         // .w between cards, .h between rows

    // One page: a group of dishes or one promotion.
    struct Page {
        QList<Recommendation> dishes;
        std::optional<Promotion> promotion;
        bool operator==(const Page &) const = default;
    };

    explicit WidgetPromoBar(QWidget *parent = nullptr);
    ~WidgetPromoBar() override;

    // The pages: the dishes in groups of four (toQuadrupleList), then every
    // promotion on a page of its own.
    static QList<Page> initAllItems(const QList<Promotion> &promotions, const QList<Recommendation> &recommendations);
    // The dishes cut into consecutive groups of four, the last one holding
    // the rest.
    static QList<QList<Recommendation>> toQuadrupleList(const QList<Recommendation> &recommendations);
    // Where the cards of a page of `count` dishes stand in a page of `size`
    // whose bottom `bottomRoom` is kept for the indicator: one card centred;
    // else rows of two from the bottom up (the third and fourth above the
    // first two), a lone card at the left, and two cards in the upper half
    // as if a row stood under them.
    static QList<QRectF> cardRects(int count, const QSizeF &size, double bottomRoom);
    // The page's side: 344.w on the square panel, 500.f on a wide one.
    static double nominalSide();

    // What to show. `orderKey` names the order: covers cut off on the way
    // are tried again once it changes.
    void setItems(const QList<Promotion> &promotions, const QList<Recommendation> &recommendations,
                  const QString &orderKey = {});
    const QList<Page> &allItems() const { return m_allItems; }
    bool hasPages() const { return !m_allItems.isEmpty(); }
    // Covers left out of this order because they were cut off on the way.
    QSet<QString> transientFailures() const { return m_transient; }

    // The pages' position, timer and swipe; setPaused() there while covered
    // (the payment prompt).
    CarouselPager *pager() const { return m_pager; }
    WidgetSliderIndicator *indicator() const { return m_indicator; }
    // The square of page number `page` in bar coordinates.
    QRectF squareRect(double page) const;
    double side() const;
    // The widget of allItems()[index], if it has one (promotions: in view).
    QWidget *pageWidget(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    Q_INVOKABLE void rebuild();

Q_SIGNALS:
    // The pages changed by themselves (a cover failed): the host checks
    // whether the bar still has something to show.
    void pagesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _recompute();
    void _preload();
    void _onCoverFailed(const QString &url, const QString &error);
    void _place();
    // Where the widget of page number `page` stands: the square at rest,
    // moved by whole pixels.
    QRect _pageRect(double page) const;
    QWidget *_makePage(const Page &page);
    // Makes the promotion's page next in line on the next turn of the loop.
    void _scheduleUpcoming();

    QList<Promotion> m_promotions;
    QList<Recommendation> m_recommendations;
    QString m_orderKey;
    QSet<QString> m_transient;
    QSet<QString> m_reported;
    QSet<QString> m_preloaded;
    QList<Page> m_allItems;
    // Parallel to m_allItems: the widget of each page in view, else null.
    QList<QPointer<QWidget>> m_pageWidgets;
    // The one size every dish name of the bar is set in.
    AutoSizeGroup *m_dishNames = nullptr;
    WidgetSliderIndicator *m_indicator = nullptr;
    CarouselPager *m_pager = nullptr;
    bool m_recomputeScheduled = false;
    bool m_upcomingScheduled = false;
    // Set while _place may make the page next in line.
    bool m_makingUpcoming = false;
};
