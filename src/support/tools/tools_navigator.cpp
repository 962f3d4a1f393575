/*
 * Keeps a stack of pages and dialogs in one layer widget and lets callers wait for a route's
 * result. The push calls wrap the widget in a container, and addRoute() stacks, focuses and
 * animates it. pop(), back(), a tap on the barrier and the route's own close() all end in
 * remove(), which unstacks the route, passes its container to animateOut() and completes the
 * result. A leaving container stays in m_leaving until its exit ends, and the layer is hidden once
 * both lists are empty. A layer must be attached before a push, or the pushed widget is dropped.
 */
#include "support/tools/tools_navigator.h"

#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_progress_indicator.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

const QString kTag = u"ToolsNavigator"_s;
const QString kFadeEffect = u"ToolsNavigator_fade"_s;

// Lays one widget over the whole container.
void fill(QWidget *container, QWidget *child)
{
    // The layout makes the child follow each resize of the container, so layoutContainers() has to
    // size only the containers.
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    child->setParent(container);
    layout->addWidget(child);
    child->show();
}

// What a route's container shows of itself while it fades: 0 nothing, 1 all.
// A container fades without drawing the whole window into an offscreen
// picture each frame (8 MB at 1920 x 1080, a graphics effect's way).
class FadingContainer : public QWidget
{
public:
    using QWidget::QWidget;
    virtual void setFade(double fade) = 0;
    double fade() const { return m_fade; }

protected:
    double m_fade = 1.0;
};

// A plain colour over a page while it fades: the page is drawn as it is and
// the veil, in the colour seen behind pages, thins out over it (or thickens
// as the page leaves).
class FadeVeil final : public QWidget
{
public:
    explicit FadeVeil(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"ToolsNavigator_veil"_s);
        // The veil lies on top of the page, so without this it would swallow taps while the page
        // fades in.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(const QColor &color, double amount)
    {
        m_color = color;
        m_amount = amount;
        // The amount is also published as a property, so it can be read without knowing this
        // class.
        setProperty("amount", amount);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QColor c = m_color;
        // The colour's own alpha is kept as a factor: an opaque colour at amount 0.25 is drawn a
        // quarter opaque.
        c.setAlphaF(float(c.alphaF() * m_amount));
        QPainter(this).fillRect(rect(), c);
    }

private:
    QColor m_color;
    double m_amount = 0;
};

// The colour seen behind a page: its own background when it fills one, the
// window's otherwise.
QColor backgroundOf(const QWidget *page)
{
    // A page that does not fill its background shows the window's colour through it, so the veil
    // takes that one.
    if (page && page->autoFillBackground())
        return page->palette().color(page->backgroundRole());
    const QWidget *window = page ? page->window() : nullptr;
    return window ? window->palette().color(QPalette::Window) : QColor(Qt::black);
}

// Holds a page. Clicks the page leaves unhandled end here instead of reaching
// the screens below.
class PageContainer final : public FadingContainer
{
public:
    explicit PageContainer(QWidget *parent) : FadingContainer(parent) { setObjectName(u"ToolsNavigator_page"_s); }

    // The veil exists only while the fade is below 1: it is created on the first lower value and
    // deleted on reaching 1, so a settled page carries no extra widget. A fade of 0.3 puts the
    // veil at 0.7.
    void setFade(double fade) override
    {
        m_fade = fade;
        if (fade >= 1.0) {
            // The guarded pointer turns null with the deletion, so a later fade creates a new
            // veil.
            delete m_veil.data();
            return;
        }
        if (!m_veil) {
            m_veil = new FadeVeil(this);
            m_veil->setGeometry(rect());
            m_veil->show();
        }
        // Raising keeps the veil above the page, and also puts it last among the children, so the
        // search below meets the page first.
        m_veil->raise();
        const auto *page = findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        // When the page is gone the search finds the veil itself; the container then stands in for
        // the page.
        m_veil->set(backgroundOf(page && page != m_veil ? page : this), 1.0 - fade);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The veil is not in the layout, so it has to be resized by hand.
        if (m_veil)
            m_veil->setGeometry(rect());
    }

private:
    QPointer<FadeVeil> m_veil;
};

// The veil behind a dialog. It covers the whole window and keeps taps from the
// screens below; a tap that reaches it closes a dismissible dialog.
// While it fades, the veil's colour thins and the dialog's own parts (a card,
// not the whole window) are drawn at the fade's opacity.
class DialogBarrier final : public FadingContainer
{
public:
    DialogBarrier(ToolsNavigatorRoute *route, QWidget *parent) : FadingContainer(parent), m_route(route)
    {
        setObjectName(u"ToolsNavigator_barrier"_s);
    }

    void setFade(double fade) override
    {
        m_fade = fade;
        update();
        QWidget *page = m_route ? m_route->content() : nullptr;
        if (!page)
            return;
        // Only the page's direct children get an effect; what they contain fades along with them.
        for (QWidget *part : page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            auto *own = qobject_cast<QGraphicsOpacityEffect *>(part->graphicsEffect());
            if (own && own->objectName() != kFadeEffect)
                continue; // the part's own effect stays
            // The effect comes off at full view, and is not used for a hidden part or one that
            // covers the whole page, which would need an offscreen picture of full size.
            if (fade >= 1.0 || !part->isVisible() || part->geometry().contains(page->rect())) {
                if (own)
                    part->setGraphicsEffect(nullptr);
                continue;
            }
            if (!own) {
                own = new QGraphicsOpacityEffect(part);
                // The name tells this effect from one the part brought itself, which the check
                // above leaves alone.
                own->setObjectName(kFadeEffect);
                part->setGraphicsEffect(own);
            }
            own->setOpacity(fade);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_route)
            return;
        QColor c = m_route->barrierColor();
        // A barrier colour with alpha 0.5 at fade 0.4 is drawn at 0.2.
        c.setAlphaF(float(c.alphaF() * m_fade));
        QPainter p(this);
        p.fillRect(rect(), c);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        m_pressed = true;
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        // Press and release must both reach the barrier, so a press that began on the dialog and
        // ended outside does not close it.
        const bool tap = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
        // isActive() keeps a second tap from closing a route that has already finished.
        if (tap && m_route && m_route->isActive() && m_route->isBarrierDismissible())
            m_route->close();
    }

private:
    QPointer<ToolsNavigatorRoute> m_route;
    bool m_pressed = false;
};

} // namespace

// ---------------------------------------------------------------------------

void ToolsNavigatorDetail::Completion::complete(const QVariant &value)
{
    // The first result wins; later calls neither change it nor resume anyone.
    if (done)
        return;
    done = true;
    result = value;
    // The list is emptied before any handle is resumed, so no coroutine is resumed twice.
    const auto handles = std::exchange(waiters, {});
    for (std::coroutine_handle<> handle : handles) {
        // Resuming through the event loop lets the caller, often in the middle of remove(), finish
        // before the waiting code runs. Without an application there is no loop to queue on, so
        // the handle is resumed at once.
        if (auto *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [handle] { handle.resume(); }, Qt::QueuedConnection);
        else
            handle.resume();
    }
}

// ---------------------------------------------------------------------------

ToolsNavigatorRoute::ToolsNavigatorRoute(ToolsNavigator *navigator, Kind kind, QString name, QWidget *content)
    : QObject(navigator), m_navigator(navigator), m_kind(kind), m_name(std::move(name)), m_content(content),
      m_completion(std::make_shared<ToolsNavigatorDetail::Completion>())
{
    // A page destroyed behind the navigator's back takes its route with it.
    // Queued: its container may be half torn down at this moment.
    connect(content, &QObject::destroyed, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    });
}

ToolsNavigatorRoute::~ToolsNavigatorRoute()
{
    // A route torn down with its navigator still lets its waiters go on.
    finish({});
    // Deleting the container destroys the page inside it; without the disconnect its destroyed
    // signal would call back into this half-destroyed route.
    if (m_content)
        disconnect(m_content, nullptr, this, nullptr);
    if (m_container)
        delete m_container.data();
}

void ToolsNavigatorRoute::close(const QVariant &result)
{
    // Closing twice is harmless: finish() clears the flag, so the second call returns here.
    if (!m_active)
        return;
    // remove() calls finish() itself, so finish() is called directly only when no navigator is
    // left.
    if (m_navigator)
        m_navigator->remove(this, result);
    else
        finish(result);
}

void ToolsNavigatorRoute::setBarrierColor(const QColor &color)
{
    m_barrierColor = color;
    if (m_container)
        m_container->update();
}

void ToolsNavigatorRoute::finish(const QVariant &result)
{
    // Read before complete() sets the flag, so finished is emitted once even though the destructor
    // calls finish() again.
    const bool first = !m_completion->done;
    m_active = false;
    m_completion->complete(result);
    if (first)
        Q_EMIT finished(result);
}

// ---------------------------------------------------------------------------

ToolsNavigator::ToolsNavigator() = default;

ToolsNavigator::~ToolsNavigator()
{
    if (m_filterInstalled && qApp)
        qApp->removeEventFilter(this);
    // Routes are children: each finishes with no result as it goes.
    m_stack.clear();
    // Leaving containers belong to no route any more, so they are deleted here instead of being
    // left in the layer.
    for (const QPointer<QWidget> &c : std::as_const(m_leaving))
        if (c)
            delete c.data();
}

// Moves the navigator to a layer, or detaches it when given null. The routes stay stacked in
// either case.
void ToolsNavigator::attach(QWidget *layer)
{
    if (m_layer)
        m_layer->removeEventFilter(this);
    m_layer = layer;
    if (!layer)
        return;
    layer->installEventFilter(this);
    // The application-wide filter and the focus connection are made once; attaching again must not
    // add a second focus connection.
    if (!m_filterInstalled && qApp) {
        qApp->installEventFilter(this);
        m_filterInstalled = true;
        connect(qApp, &QApplication::focusChanged, this, &ToolsNavigator::onFocusChanged);
    }
    for (ToolsNavigatorRoute *route : std::as_const(m_stack))
        if (route->m_container)
            route->m_container->setParent(layer);
    layoutContainers();
    updateLayerVisibility();
}

QCoro::Task<QVariant> ToolsNavigator::push(QWidget *page, const QString &name)
{
    return waitFor(pushRoute(page, name, ToolsNavigatorRoute::Transition::fade));
}

QCoro::Task<QVariant> ToolsNavigator::pushSliding(QWidget *page, const QString &name)
{
    return waitFor(pushRoute(page, name, ToolsNavigatorRoute::Transition::slide));
}

// Takes the page over: with no layer it is deleted later and nullptr comes back, otherwise it
// lives in the new container. A null page is ignored without a log line.
ToolsNavigatorRoute *ToolsNavigator::pushRoute(QWidget *page, const QString &name,
                                               ToolsNavigatorRoute::Transition transition)
{
    if (!page)
        return nullptr;
    const QString routeName = name.isEmpty() ? QString::fromLatin1(page->metaObject()->className()) : name;
    if (!m_layer) {
        TaggedLogger::error(kTag, u"no layer to show the page in, route[%1] dropped"_s.arg(routeName));
        page->deleteLater();
        return nullptr;
    }
    auto *route = new ToolsNavigatorRoute(this, ToolsNavigatorRoute::Kind::page, routeName, page);
    auto *container = new PageContainer(m_layer);
    fill(container, page);
    // Set before addRoute(), which reads the container from the route.
    route->m_container = container;
    return addRoute(route, transition,
                    transition == ToolsNavigatorRoute::Transition::slide ? kSlideDuration : kFadeDuration);
}

ToolsNavigatorRoute *ToolsNavigator::pushDialog(QWidget *dialogPage, const QString &name, const QColor &barrierColor,
                                                bool barrierDismissible)
{
    if (!dialogPage)
        return nullptr;
    if (!m_layer) {
        TaggedLogger::error(kTag, u"no layer to show the dialog in, route[%1] dropped"_s.arg(name));
        dialogPage->deleteLater();
        return nullptr;
    }
    auto *route = new ToolsNavigatorRoute(this, ToolsNavigatorRoute::Kind::dialog, name, dialogPage);
    route->m_barrierColor = barrierColor;
    route->m_barrierDismissible = barrierDismissible;
    // The barrier is given the route because it asks it for colour, dismissal and content while it
    // lives.
    auto *barrier = new DialogBarrier(route, m_layer);
    fill(barrier, dialogPage);
    route->m_container = barrier;
    return addRoute(route, ToolsNavigatorRoute::Transition::fade, kDialogDuration);
}

ToolsNavigatorRoute *ToolsNavigator::addRoute(ToolsNavigatorRoute *route, ToolsNavigatorRoute::Transition transition,
                                              std::chrono::milliseconds duration)
{
    route->m_transition = transition;
    route->m_duration = duration;
    // Taken before the container grabs the focus below, otherwise the container itself would be
    // remembered.
    route->m_focusBefore = QApplication::focusWidget();
    QWidget *container = route->m_container;
    // The container is in no layout of the layer, so it gets its size here and later from
    // layoutContainers().
    container->setGeometry(m_layer->rect());
    m_stack.append(route);
    updateLayerVisibility();
    container->show();
    container->raise();
    // A plain QWidget has no focus policy, so one is set before the focus is moved here, away from
    // the screen below.
    container->setFocusPolicy(Qt::StrongFocus);
    container->setFocus(Qt::OtherFocusReason);

    // As a direct child of the container the animation dies with it, and animateOut() can find it
    // and stop it.
    auto *animation = new QVariantAnimation(container);
    animation->setDuration(int(duration.count()));
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    if (transition == ToolsNavigatorRoute::Transition::slide) {
        // Starts just beyond the right edge. On a layer 1920 px wide, an animation value of 0.25
        // puts the page at x = 1440.
        container->move(m_layer->width(), 0);
        connect(animation, &QVariantAnimation::valueChanged, container, [container](const QVariant &v) {
            if (QWidget *parent = container->parentWidget())
                container->move(qRound(parent->width() * (1.0 - v.toDouble())), 0);
        });
    } else {
        // The cast holds because pushRoute() and pushDialog() create only PageContainer and
        // DialogBarrier, both derived from FadingContainer.
        auto *fading = static_cast<FadingContainer *>(container);
        // Applied before the animation starts, so the page is not painted in full for a moment.
        fading->setFade(0.0);
        connect(animation, &QVariantAnimation::valueChanged, fading,
                [fading](const QVariant &v) { fading->setFade(v.toDouble()); });
        // Ends at exactly 1, the value at which the veil and the dialog's fade effects are
        // removed.
        connect(animation, &QVariantAnimation::finished, fading, [fading] { fading->setFade(1.0); });
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    TaggedLogger::info(kTag, u"push route[%1]"_s.arg(route->name()));
    Q_EMIT stackChanged();
    return route;
}

QCoro::Task<QVariant> ToolsNavigator::waitFor(ToolsNavigatorRoute *route)
{
    // A push that was refused gives an empty result at once, so the waiting code goes on as if the
    // page had been closed without one.
    if (!route)
        co_return QVariant();
    // Only the shared completion is kept: the route may be gone on resume.
    ToolsNavigatorDetail::CompletionAwaiter awaiter{route->completion()};
    co_return co_await awaiter;
}

void ToolsNavigator::pop(const QVariant &result)
{
    if (!canPop())
        return;
    remove(m_stack.last(), result);
}

void ToolsNavigator::clearBackStack()
{
    // Each pass removes the top route, and whoever waits on it gets an empty result.
    while (canPop())
        remove(m_stack.last(), {});
}

bool ToolsNavigator::back()
{
    // A progress indicator gets the back press before any route, and is asked only when the
    // locator reports it as created. If it handles the press, the stack stays as it is.
    ServiceLocator &locator = ServiceLocator::instance();
    if (locator.isCreated<ToolsProgressIndicator>() && locator.get<ToolsProgressIndicator>().handleBack())
        return true;
    ToolsNavigatorRoute *route = top();
    if (!route)
        return false;
    // A handler replaces the default closing entirely: the route stays unless the handler closes
    // it. In both cases the press counts as used.
    if (route->m_backHandler) {
        // Copied: the handler may close the route and with it itself.
        const auto handler = route->m_backHandler;
        handler();
    } else {
        remove(route, {});
    }
    return true;
}

// The single way off the stack, for the top route or one further down. A route no longer listed is
// ignored, so a repeated close has no effect.
void ToolsNavigator::remove(ToolsNavigatorRoute *route, const QVariant &result)
{
    const qsizetype index = m_stack.indexOf(route);
    if (index < 0)
        return;
    // Unstacked before finish(), so a slot on finished already sees the stack without this route.
    m_stack.removeAt(index);
    TaggedLogger::info(kTag, u"pop route[%1]"_s.arg(route->name()));
    // Used only when no route with a container remains; the focus then returns to where it was
    // before the push.
    const QPointer<QWidget> focusBefore = route->m_focusBefore;
    animateOut(route);
    route->finish(result);
    // Deferred because the call may come from the route's own close(), or from the barrier that
    // holds it.
    route->deleteLater();
    if (ToolsNavigatorRoute *next = top(); next && next->m_container) {
        // Back where the typing went on the route below (the field under a
        // closed alert), so staff go on typing without a tap.
        const QPointer<QWidget> last = next->m_lastFocus;
        if (last && next->m_container->isAncestorOf(last) && last->isVisible())
            last->setFocus(Qt::OtherFocusReason);
        else
            next->m_container->setFocus(Qt::OtherFocusReason);
    } else if (focusBefore)
        focusBefore->setFocus(Qt::OtherFocusReason);
    updateLayerVisibility();
    Q_EMIT stackChanged();
}

// Remembers the last focused widget per route for remove() to return to. Focus lost to nothing is
// ignored, so the memory survives it.
void ToolsNavigator::onFocusChanged(QWidget *, QWidget *now)
{
    if (!now)
        return;
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it) {
        ToolsNavigatorRoute *route = *it;
        // The container itself is not recorded: taking the focus on a push or a pop must not
        // overwrite the field remembered inside it.
        if (route->m_container && route->m_container != now && route->m_container->isAncestorOf(now)) {
            route->m_lastFocus = now;
            return;
        }
    }
}

// Detaches the container from its route and plays the entrance backwards, after which the
// container is deleted.
void ToolsNavigator::animateOut(ToolsNavigatorRoute *route)
{
    QPointer<QWidget> container = route->m_container;
    // Cleared so that the route's destructor, which deletes its container, does not cut the exit
    // short.
    route->m_container = nullptr;
    if (!container)
        return;
    // Nobody would see an exit here, so the container is deleted at once.
    if (!container->isVisible() || !m_layer || !m_layer->isVisible()) {
        delete container.data();
        return;
    }
    // A page on its way out must not take taps meant for the one below.
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    // While listed, the container keeps the layer visible, follows its size and is deleted with
    // the navigator.
    m_leaving.append(container);
    // A pop during the entrance: the exit takes over, the entrance stops.
    for (auto *running : container->findChildren<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly))
        delete running;
    const bool slide = route->m_transition == ToolsNavigatorRoute::Transition::slide;
    auto *fading = static_cast<FadingContainer *>(container.data());
    // Leave from wherever the entrance got to.
    double from = 1.0;
    // At x = 480 on a layer 1920 px wide the page is three quarters in, so from is 0.75. The lower
    // bound of 1 avoids a division by zero.
    if (slide)
        from = 1.0 - double(container->x()) / std::max(1, m_layer->width());
    else
        from = fading->fade();
    auto *animation = new QVariantAnimation(container);
    // A half-finished entrance leaves in half the time.
    animation->setDuration(qRound(route->m_duration.count() * from));
    animation->setStartValue(from);
    animation->setEndValue(0.0);
    animation->setEasingCurve(QEasingCurve::InCubic);
    if (slide) {
        QWidget *c = container;
        connect(animation, &QVariantAnimation::valueChanged, c, [c](const QVariant &v) {
            if (QWidget *parent = c->parentWidget())
                c->move(qRound(parent->width() * (1.0 - v.toDouble())), 0);
        });
    } else {
        connect(animation, &QVariantAnimation::valueChanged, fading,
                [fading](const QVariant &v) { fading->setFade(v.toDouble()); });
    }
    // Taken off the list before the visibility check, or this container would keep the layer shown
    // after the last route has gone.
    connect(animation, &QVariantAnimation::finished, this, [this, container] {
        m_leaving.removeAll(container);
        if (container)
            container->deleteLater();
        updateLayerVisibility();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToolsNavigator::updateLayerVisibility()
{
    if (!m_layer)
        return;
    // A container destroyed before its exit ended never reaches the finished handler; its null
    // entry is dropped here so that it cannot hold the layer open.
    m_leaving.removeAll(nullptr);
    const bool anything = !m_stack.isEmpty() || !m_leaving.isEmpty();
    // Showing a hidden layer keeps its place among the window's layers.
    m_layer->setVisible(anything);
}

void ToolsNavigator::layoutContainers()
{
    if (!m_layer)
        return;
    const QRect r = m_layer->rect();
    // Only the size is set, not the position, so a page in the middle of its slide keeps its
    // place.
    for (ToolsNavigatorRoute *route : std::as_const(m_stack))
        if (route->m_container)
            route->m_container->resize(r.size());
    for (const QPointer<QWidget> &c : std::as_const(m_leaving))
        if (c)
            c->resize(r.size());
}

bool ToolsNavigator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_layer && event->type() == QEvent::Resize) {
        layoutContainers();
        return false;
    }
    // The application-wide filter sees key presses wherever the focus is, so back works even when
    // the focused widget would use the key itself.
    if (event->type() == QEvent::KeyPress && m_layer) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape && key->key() != Qt::Key_Back)
            return false;
        // Qt delivers a key to the window object first and then to a widget. The cast lets the
        // first pass, so one press goes back once; keys of other windows are left alone.
        auto *target = qobject_cast<QWidget *>(watched);
        if (!target || target->window() != m_layer->window())
            return false;
        // The key is consumed only when back() used it; with nothing to close it goes on to the
        // focused widget.
        return back();
    }
    return false;
}
