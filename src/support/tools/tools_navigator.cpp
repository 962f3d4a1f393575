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

// Lays one widget over the whole container.
void fill(QWidget *container, QWidget *child)
{
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    child->setParent(container);
    layout->addWidget(child);
    child->show();
}

// Holds a page. Clicks the page leaves unhandled end here instead of reaching
// the screens below.
class PageContainer final : public QWidget
{
public:
    explicit PageContainer(QWidget *parent) : QWidget(parent) { setObjectName(u"ToolsNavigator_page"_s); }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};

// The veil behind a dialog. It covers the whole window and keeps taps from the
// screens below; a tap that reaches it closes a dismissible dialog.
class DialogBarrier final : public QWidget
{
public:
    DialogBarrier(ToolsNavigatorRoute *route, QWidget *parent) : QWidget(parent), m_route(route)
    {
        setObjectName(u"ToolsNavigator_barrier"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_route)
            return;
        QPainter p(this);
        p.fillRect(rect(), m_route->barrierColor());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        m_pressed = true;
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        const bool tap = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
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
    if (done)
        return;
    done = true;
    result = value;
    const auto handles = std::exchange(waiters, {});
    for (std::coroutine_handle<> handle : handles) {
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
    if (m_content)
        disconnect(m_content, nullptr, this, nullptr);
    if (m_container)
        delete m_container.data();
}

void ToolsNavigatorRoute::close(const QVariant &result)
{
    if (!m_active)
        return;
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
    for (const QPointer<QWidget> &c : std::as_const(m_leaving))
        if (c)
            delete c.data();
}

void ToolsNavigator::attach(QWidget *layer)
{
    if (m_layer)
        m_layer->removeEventFilter(this);
    m_layer = layer;
    if (!layer)
        return;
    layer->installEventFilter(this);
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
    route->m_focusBefore = QApplication::focusWidget();
    QWidget *container = route->m_container;
    container->setGeometry(m_layer->rect());
    m_stack.append(route);
    updateLayerVisibility();
    container->show();
    container->raise();
    container->setFocusPolicy(Qt::StrongFocus);
    container->setFocus(Qt::OtherFocusReason);

    auto *animation = new QVariantAnimation(container);
    animation->setDuration(int(duration.count()));
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    if (transition == ToolsNavigatorRoute::Transition::slide) {
        container->move(m_layer->width(), 0);
        connect(animation, &QVariantAnimation::valueChanged, container, [container](const QVariant &v) {
            if (QWidget *parent = container->parentWidget())
                container->move(qRound(parent->width() * (1.0 - v.toDouble())), 0);
        });
    } else {
        auto *effect = new QGraphicsOpacityEffect(container);
        effect->setOpacity(0.0);
        container->setGraphicsEffect(effect);
        connect(animation, &QVariantAnimation::valueChanged, effect,
                [effect](const QVariant &v) { effect->setOpacity(v.toDouble()); });
        // Drawing through the effect costs a buffer per frame; drop it once
        // the page is in.
        connect(animation, &QVariantAnimation::finished, container,
                [container] { container->setGraphicsEffect(nullptr); });
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    TaggedLogger::info(kTag, u"push route[%1]"_s.arg(route->name()));
    Q_EMIT stackChanged();
    return route;
}

QCoro::Task<QVariant> ToolsNavigator::waitFor(ToolsNavigatorRoute *route)
{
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
    while (canPop())
        remove(m_stack.last(), {});
}

bool ToolsNavigator::back()
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (locator.isCreated<ToolsProgressIndicator>() && locator.get<ToolsProgressIndicator>().handleBack())
        return true;
    ToolsNavigatorRoute *route = top();
    if (!route)
        return false;
    if (route->m_backHandler) {
        // Copied: the handler may close the route and with it itself.
        const auto handler = route->m_backHandler;
        handler();
    } else {
        remove(route, {});
    }
    return true;
}

void ToolsNavigator::remove(ToolsNavigatorRoute *route, const QVariant &result)
{
    const qsizetype index = m_stack.indexOf(route);
    if (index < 0)
        return;
    m_stack.removeAt(index);
    TaggedLogger::info(kTag, u"pop route[%1]"_s.arg(route->name()));
    const QPointer<QWidget> focusBefore = route->m_focusBefore;
    animateOut(route);
    route->finish(result);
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

void ToolsNavigator::onFocusChanged(QWidget *, QWidget *now)
{
    if (!now)
        return;
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it) {
        ToolsNavigatorRoute *route = *it;
        if (route->m_container && route->m_container != now && route->m_container->isAncestorOf(now)) {
            route->m_lastFocus = now;
            return;
        }
    }
}

void ToolsNavigator::animateOut(ToolsNavigatorRoute *route)
{
    QPointer<QWidget> container = route->m_container;
    route->m_container = nullptr;
    if (!container)
        return;
    if (!container->isVisible() || !m_layer || !m_layer->isVisible()) {
        delete container.data();
        return;
    }
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_leaving.append(container);
    // A pop during the entrance: the exit takes over, the entrance stops.
    for (auto *running : container->findChildren<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly))
        delete running;
    const bool slide = route->m_transition == ToolsNavigatorRoute::Transition::slide;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(container->graphicsEffect());
    // Leave from wherever the entrance got to.
    double from = 1.0;
    if (slide)
        from = 1.0 - double(container->x()) / std::max(1, m_layer->width());
    else if (effect)
        from = effect->opacity();
    auto *animation = new QVariantAnimation(container);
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
        if (!effect) {
            effect = new QGraphicsOpacityEffect(container);
            container->setGraphicsEffect(effect);
        }
        connect(animation, &QVariantAnimation::valueChanged, effect,
                [effect](const QVariant &v) { effect->setOpacity(v.toDouble()); });
    }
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
    if (event->type() == QEvent::KeyPress && m_layer) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape && key->key() != Qt::Key_Back)
            return false;
        auto *target = qobject_cast<QWidget *>(watched);
        if (!target || target->window() != m_layer->window())
            return false;
        return back();
    }
    return false;
}
