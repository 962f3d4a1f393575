#pragma once

#include <QObject>
#include <QtGlobal>

#include <functional>

class QMouseEvent;
class QTimer;
class QVariantAnimation;
class QWidget;
class WidgetSliderIndicator;

// What the endless carousels (idle pictures, the promotions bar) share: the
// page position, the turn every kPeriodMs with a kSlideMs ease-in-out slide,
// the guest's swipe and the indicator's page. The host lays its pages out
// for the position (`place`) and says how many items there are (`count`).
//
// Page number p shows item p mod count. Each turn, by the timer or by hand,
// starts the wait again; a turn first brings a number grown past the count
// back by the modulo (the same item stays in view). The timer runs only
// while the host is on screen, not paused, and has `minPages` items or more.
class CarouselPager final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 6000;
    static constexpr int kSlideMs = 500;
    static constexpr int kSettleMs = 300;

    // `forwardOnly`: nothing lies before page 0 (a swipe back there does
    // nothing). `minPages`: the fewest items that turn and can be swiped.
    CarouselPager(QWidget *host, WidgetSliderIndicator *indicator, int minPages, bool forwardOnly,
                  std::function<int()> count, std::function<void()> place);
    ~CarouselPager() override;

    double page() const { return m_page; }
    int indicatorIndex() const { return m_index; }
    bool isAutoScrollActive() const;
    bool isSliding() const;
    bool isDragging() const { return m_dragging; }
    QTimer *autoScrollTimer() const { return m_timer; }

    // (Re)starts the wait for the next turn.
    void startAutoScroll();
    // One turn of the timer: slides to the next page.
    void onAutoScrollTick();
    // Jumps to a page without a slide and without restarting the wait.
    void jumpTo(double page);
    // Moves to a page as a slide or a drag does.
    void setPage(double page);
    void stopSlide();
    // Out of sight or covered: the slide, if any, ends at once where it was
    // going, and nothing ticks.
    void settle();

    // Covered (the payment prompt): no turns until uncovered.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

protected:
    // The guest's swipe, from the host's mouse events.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool _press(QMouseEvent *event);
    bool _move(QMouseEvent *event);
    bool _release(QMouseEvent *event);
    void _slideTo(double page, int durationMs);
    bool _canTurn() const;

    QWidget *m_host;
    WidgetSliderIndicator *m_indicator;
    int m_minPages;
    bool m_forwardOnly;
    std::function<int()> m_count;
    std::function<void()> m_place;
    QTimer *m_timer = nullptr;
    QVariantAnimation *m_slide = nullptr;
    double m_page = 0;
    int m_index = 0;
    qint64 m_roundedPage = 0;
    bool m_paused = false;
    bool m_dragging = false;
    double m_dragStartX = 0;
    double m_dragStartPage = 0;
};
