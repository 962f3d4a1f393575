/*
 * Turns a host widget's pages by timer and by mouse around one shared, fractional page number. A
 * timer tick or the end of a drag starts a slide; the slide's values and the drag's moves both go
 * through setPage(). That calls the host's layout callback, updates the indicator and restarts the
 * wait when the nearest page changes. Because setPage() can start the timer, code that wants it
 * quiet must stop it afterwards or set m_roundedPage beforehand.
 */
#include "views/widgets/carousel_pager.h"

#include "views/widgets/designed/widget_slider_indicator.h"
#include "views/widgets/pager_steps.h"

#include <QMouseEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

CarouselPager::CarouselPager(QWidget *host, WidgetSliderIndicator *indicator, int minPages, bool forwardOnly,
                             std::function<int()> count, std::function<void()> place)
    : QObject(host), m_host(host), m_indicator(indicator), m_minPages(minPages), m_forwardOnly(forwardOnly),
      m_count(std::move(count)), m_place(std::move(place))
{
    m_timer = new QTimer(this);
    m_timer->setObjectName(host->objectName() + u"_autoScroll"_s);
    m_timer->setInterval(kPeriodMs);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &CarouselPager::onAutoScrollTick);

    m_slide = new QVariantAnimation(this);
    m_slide->setEasingCurve(PagerSteps::easeInOut());
    connect(m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setPage(value.toDouble()); });
    host->installEventFilter(this);
}

CarouselPager::~CarouselPager()
{
    // Timer and slide are child objects, deleted after this class's own members, so they are
    // stopped while the callbacks still exist.
    m_timer->stop();
    m_slide->stop();
}

bool CarouselPager::isAutoScrollActive() const
{
    return m_timer->isActive();
}

bool CarouselPager::isSliding() const
{
    return m_slide->state() == QAbstractAnimation::Running;
}

bool CarouselPager::_canTurn() const
{
    return m_count() >= m_minPages && m_host->isVisible() && !m_paused;
}

void CarouselPager::startAutoScroll()
{
    m_timer->stop();
    if (_canTurn())
        m_timer->start();
}

void CarouselPager::onAutoScrollTick()
{
    const int n = m_count();
    // Dragging past the middle of a page restarts the timer through setPage(), so a tick can
    // arrive during a drag.
    if (!_canTurn() || m_dragging)
        return;
    // During a slide the next turn counts from the slide's end. With 3 items and a slide ending at
    // 4, 4 > 3 jumps to page 1, which shows the same item, then slides to 2.
    qint64 current = isSliding() ? qint64(m_slide->endValue().toDouble()) : qint64(m_page);
    if (current > n) {
        current = PagerSteps::itemIndex(current, n);
        jumpTo(double(current));
    }
    _slideTo(double(current + 1), kSlideMs);
}

void CarouselPager::jumpTo(double page)
{
    stopSlide();
    // Between numbers that show the same item: not a turn the guest sees.
    m_roundedPage = qRound64(page);
    // With m_roundedPage already matching, setPage() sees no turn and leaves the timer alone.
    setPage(page);
}

void CarouselPager::stopSlide()
{
    m_slide->stop();
}

void CarouselPager::_slideTo(double page, int durationMs)
{
    m_slide->stop();
    m_slide->setDuration(durationMs);
    m_slide->setStartValue(m_page);
    m_slide->setEndValue(page);
    m_slide->start();
}

void CarouselPager::setPage(double page)
{
    m_page = page;
    m_place();
    const int n = m_count();
    if (n == 0)
        return;
    const int index = PagerSteps::indicatorIndex(page, n);
    // The count is compared too, since it can change while the index stays the same.
    if (index != m_index || m_indicator->pages() != n) {
        m_index = index;
        m_indicator->setPages(n, index);
    }
    // Each turn, by the timer or by hand, starts the wait again.
    const qint64 rounded = PagerSteps::nearestPage(page);
    if (rounded != m_roundedPage) {
        m_roundedPage = rounded;
        startAutoScroll();
    }
}

void CarouselPager::settle()
{
    m_timer->stop();
    if (isSliding()) {
        const double end = m_slide->endValue().toDouble();
        stopSlide();
        setPage(end);
        // setPage() may have met a new nearest page and started the timer again.
        m_timer->stop();
    }
    m_dragging = false;
}

void CarouselPager::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    // Stored before the calls below, because startAutoScroll() reads it through _canTurn().
    m_paused = paused;
    if (paused)
        settle();
    else
        startAutoScroll();
}

bool CarouselPager::_press(QMouseEvent *event)
{
    if (m_count() < m_minPages || event->button() != Qt::LeftButton)
        return false;
    stopSlide();
    m_timer->stop();
    m_dragging = true;
    m_dragStartX = event->position().x();
    m_dragStartPage = m_page;
    event->accept();
    return true;
}

bool CarouselPager::_move(QMouseEvent *event)
{
    const int width = m_host->width();
    if (!m_dragging || width <= 0)
        return false;
    // Dragging left raises the page: from page 2, 400 pixels left on a host 800 wide gives 2 + 0.5
    // = 2.5.
    const double page = m_dragStartPage - (event->position().x() - m_dragStartX) / width;
    setPage(m_forwardOnly ? std::max(0.0, page) : page);
    event->accept();
    return true;
}

bool CarouselPager::_release(QMouseEvent *event)
{
    if (!m_dragging)
        return false;
    m_dragging = false;
    const int width = m_host->width();
    const double moved = width > 0 ? (m_dragStartX - event->position().x()) / width : 0;
    // A short flick is enough to turn the page.
    const double target = PagerSteps::swipeTarget(m_dragStartPage, moved);
    _slideTo(m_forwardOnly ? std::max(0.0, target) : target, kSettleMs);
    // The press stopped the timer, and a swipe that falls back to its own page may cross no
    // nearest page, so the wait is restarted here.
    startAutoScroll();
    event->accept();
    return true;
}

bool CarouselPager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_host)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return _press(static_cast<QMouseEvent *>(event));
    case QEvent::MouseMove:
        return _move(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        return _release(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonDblClick:
        // Not the start of a swipe: the home screen's double tap for staff.
        event->ignore();
        // Returning true keeps the event from the host's own handler; as it is ignored, Qt offers
        // it to the host's parent.
        return true;
    default:
        return false;
    }
}
