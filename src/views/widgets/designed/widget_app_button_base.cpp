/*
 * Turns mouse taps, keys and calls to tap() into a run of one asynchronous action. Keys and code
 * go through tap() to the haptic widget, mouse taps reach that directly, and its callback starts
 * _handleTap, which has the busy flag set around the action. A subclass must call installSurface
 * in its constructor, since taps and focus changes use the pointers set there.
 */
#include "views/widgets/designed/widget_app_button_base.h"

#include "support/utils/utils_async.h"
#include "views/widgets/designed/haptic_widget.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QKeyEvent>
#include <QVBoxLayout>

WidgetAppButtonBase::WidgetAppButtonBase(const QString &text, double height, TapAction onTap, QWidget *parent)
    : QWidget(parent), m_text(text), m_height(height), m_onTap(std::move(onTap))
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

WidgetAppButtonBase::~WidgetAppButtonBase() = default;

void WidgetAppButtonBase::installSurface(QWidget *surface)
{
    m_surface = surface;
    m_haptic = new HapticWidget(
        surface, [this] { runDetached(_handleTap()); }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_haptic);
}

void WidgetAppButtonBase::tap()
{
    if (!acceptsTaps())
        return;
    m_haptic->tap();
}

QCoro::Task<void> WidgetAppButtonBase::_handleTap()
{
    // Asked again after the press animation, as the button may have been disabled meanwhile; mouse
    // taps are first checked here.
    if (!acceptsTaps() || m_busy || !m_onTap)
        co_return;
    // The button may be destroyed while the action runs: the guard checks.
    co_await runBusyGuarded(this, [this](bool busy) { setBusy(busy); }, m_onTap);
}

void WidgetAppButtonBase::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

void WidgetAppButtonBase::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_Space:
        if (!event->isAutoRepeat())
            tap();
        // Accepted even for a repeat or a refused tap, so the key does not go on to the parent.
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void WidgetAppButtonBase::focusInEvent(QFocusEvent *event)
{
    // Focus from a click, from code or from the window becoming active again leaves the ring off.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    m_surface->update();
    QWidget::focusInEvent(event);
}

void WidgetAppButtonBase::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    m_surface->update();
    QWidget::focusOutEvent(event);
}
