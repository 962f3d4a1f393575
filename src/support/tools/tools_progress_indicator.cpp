/*
 * Keeps a list of outstanding busy requests and shows one modal overlay while that list holds
 * anything and a layer is attached. Showing and hiding only edit the list; updateState() then
 * compares it with m_overlay and builds or removes the widget, so each change to the list must be
 * followed by that call. A back request, from outside or from the overlay's own key handler,
 * starts the delayed hide of the oldest request and runs its callback. The layer is event-filtered
 * so the overlay follows its size.
 */
#include "support/tools/tools_progress_indicator.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// The stock spinner of the default overlay: an arc turning once a second,
// animated only while it is on screen.
class DefaultSpinner final : public QWidget
{
public:
    explicit DefaultSpinner(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"ToolsProgressIndicator_spinner"_s);
        setFixedSize(48, 48);
        m_animation.setStartValue(0.0);
        m_animation.setEndValue(360.0);
        m_animation.setDuration(1000);
        m_animation.setLoopCount(-1);
        QObject::connect(&m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void showEvent(QShowEvent *) override { m_animation.start(); }
    void hideEvent(QHideEvent *) override { m_animation.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::white, 4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // QPainter counts arc angles in sixteenths of a degree, counter-clockwise, so the negated
        // value turns clockwise: at 90.0 the start is -1440. The fixed span of 270 * 16 leaves a
        // quarter of the ring open.
        const int start = -qRound(m_animation.currentValue().toDouble() * 16);
        p.drawArc(rect().adjusted(4, 4, -4, -4), start, 270 * 16);
    }

private:
    QVariantAnimation m_animation;
};

QWidget *buildDefaultContent(QWidget *parent)
{
    auto *veil = new QWidget(parent);
    veil->setAutoFillBackground(true);
    QPalette palette = veil->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 128));
    veil->setPalette(palette);
    auto *layout = new QVBoxLayout(veil);
    layout->addWidget(new DefaultSpinner(veil), 0, Qt::AlignCenter);
    return veil;
}

// The modal surface: it takes every tap and keeps the keyboard away from the
// screens below while it stands.
class ProgressOverlay final : public QWidget
{
public:
    ProgressOverlay(ToolsProgressIndicator *owner, QWidget *parent) : QWidget(parent), m_owner(owner)
    {
        setObjectName(u"ToolsProgressIndicator_overlay"_s);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // Accepting stops Qt from passing the event on to the parent widget.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Reached only when no navigator took the key first.
        if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) && m_owner)
            m_owner->handleBack();
        event->accept();
    }

private:
    // Guarded because deletion of a removed overlay is deferred, so it can outlive the indicator.
    QPointer<ToolsProgressIndicator> m_owner;
};

} // namespace

ToolsProgressIndicator::ToolsProgressIndicator() : m_builder(buildDefaultContent) {}

ToolsProgressIndicator::~ToolsProgressIndicator()
{
    // Already null when the layer was destroyed first and took its child overlay along.
    if (m_overlay)
        delete m_overlay.data();
}

void ToolsProgressIndicator::attach(QWidget *layer)
{
    if (m_layer)
        m_layer->removeEventFilter(this);
    // Must run while m_layer is still the old layer, which it hides. Open requests survive and
    // reappear in the new layer through updateState().
    removeOverlay();
    m_layer = layer;
    if (layer) {
        layer->installEventFilter(this);
        layer->setVisible(false);
    }
    updateState();
}

void ToolsProgressIndicator::setDialogBuilder(Builder builder)
{
    // An empty builder restores the default, so showOverlay() can call m_builder unchecked.
    m_builder = builder ? std::move(builder) : Builder(buildDefaultContent);
}

ToolsProgressIndicator::Key ToolsProgressIndicator::show(bool isCancelable, std::function<void()> onCancel)
{
    const Key key = m_nextKey++;
    // Appending keeps the oldest request first, which handleBack() relies on.
    m_requests.append(DialogParams{key, isCancelable, std::move(onCancel)});
    updateState();
    return key;
}

QCoro::Task<void> ToolsProgressIndicator::hide(Key key)
{
    QPointer<ToolsProgressIndicator> self(this);
    co_await QCoro::sleepFor(kHideDelay);
    if (!self)
        co_return;
    // If key 2 was shown while key 1 waited out its 100 ms, the list is not empty now and the
    // overlay stays.
    self->removeRequest(key);
    self->updateState();
}

void ToolsProgressIndicator::hideLater(Key key)
{
    QTimer::singleShot(kHideDelay, this, [this, key] {
        removeRequest(key);
        updateState();
    });
}

bool ToolsProgressIndicator::contains(Key key) const
{
    return std::any_of(m_requests.cbegin(), m_requests.cend(), [key](const DialogParams &p) { return p.key == key; });
}

bool ToolsProgressIndicator::handleBack()
{
    if (!m_overlay)
        return false;
    // Only the oldest request counts: with key 1 not cancelable and key 2 cancelable, the back
    // request is swallowed and neither is cancelled.
    if (m_requests.isEmpty() || !m_requests.first().isCancelable)
        return true;
    // Copied first: onCancel may show or hide other requests.
    const DialogParams oldest = m_requests.first();
    // QCoro tasks start at once, so the discarded task still runs; the request leaves the list
    // only after the delay.
    hide(oldest.key);
    if (oldest.onCancel)
        oldest.onCancel();
    return true;
}

void ToolsProgressIndicator::removeRequest(Key key)
{
    m_requests.removeIf([key](const DialogParams &p) { return p.key == key; });
}

void ToolsProgressIndicator::updateState()
{
    if (!m_layer)
        return;
    if (!m_requests.isEmpty() && !m_overlay)
        showOverlay();
    else if (m_requests.isEmpty() && m_overlay)
        removeOverlay();
}

void ToolsProgressIndicator::showOverlay()
{
    auto *overlay = new ProgressOverlay(this, m_layer);
    auto *layout = new QVBoxLayout(overlay);
    layout->setContentsMargins(0, 0, 0, 0);
    if (QWidget *content = m_builder(overlay)) {
        content->setParent(overlay);
        layout->addWidget(content);
    }
    overlay->setGeometry(m_layer->rect());
    m_overlay = overlay;
    // Read before the overlay takes the focus below, or there would be nothing to give back.
    m_focusBefore = QApplication::focusWidget();
    m_layer->setVisible(true);
    overlay->show();
    overlay->raise();
    overlay->setFocus(Qt::OtherFocusReason);

    auto *effect = new QGraphicsOpacityEffect(overlay);
    // Starts transparent so the first paint does not flash; input is blocked from the start, only
    // the look fades in.
    effect->setOpacity(0.0);
    overlay->setGraphicsEffect(effect);
    auto *fade = new QVariantAnimation(overlay);
    fade->setDuration(int(kFadeDuration.count()));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant &v) { effect->setOpacity(v.toDouble()); });
    // Clearing the effect also deletes it, so later repaints skip the offscreen pass.
    connect(fade, &QVariantAnimation::finished, overlay, [overlay] { overlay->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    Q_EMIT shownChanged(true);
}

void ToolsProgressIndicator::removeOverlay()
{
    if (!m_overlay)
        return;
    // Removed at once, without an exit animation; deleted later because a
    // cancel may be running inside one of its handlers.
    QWidget *overlay = m_overlay;
    m_overlay = nullptr;
    overlay->hide();
    overlay->deleteLater();
    if (m_layer)
        m_layer->setVisible(false);
    if (m_focusBefore)
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    m_focusBefore = nullptr;
    // Emitted last, with all state cleared, so a slot may call show() and get a fresh overlay.
    Q_EMIT shownChanged(false);
}

bool ToolsProgressIndicator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_layer && event->type() == QEvent::Resize && m_overlay)
        m_overlay->setGeometry(m_layer->rect());
    // Only observes; the layer still handles its own resize.
    return false;
}
