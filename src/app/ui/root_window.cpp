/*
 * Stacks five sibling widgets that fill the window. The constructor creates them, setHome() puts a
 * screen into the lowest one, and each resize refits the layers, restores their order and then
 * emits resized().
 */
#include "app/ui/root_window.h"

#include <QResizeEvent>

RootWindow::RootWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RootWindow"));
    m_home = new QWidget(this);
    m_home->setObjectName(QStringLiteral("homeLayer"));
    m_navigator = new QWidget(this);
    m_navigator->setObjectName(QStringLiteral("navigatorLayer"));
    m_navigator->hide();
    m_toast = new QWidget(this);
    m_toast->setObjectName(QStringLiteral("toastLayer"));
    m_toast->hide();
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("overlayLayer"));
    // The overlay layer lets clicks through until something is shown on it.
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("progressLayer"));
    m_progress->hide();
}

void RootWindow::setHome(QWidget *home)
{
    // setParent() hides the widget, so show() has to come after it.
    home->setParent(m_home);
    home->setGeometry(m_home->rect());
    home->show();
}

void RootWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect r = rect();
    m_home->setGeometry(r);
    // Direct children of the home layer are sized by hand; r starts at (0,0), so it also fits
    // their parent's coordinates.
    for (QObject *child : m_home->children())
        if (auto *w = qobject_cast<QWidget *>(child))
            w->setGeometry(r);
    // Raising in this order leaves progress on top and home at the bottom.
    for (QWidget *layer : {m_navigator, m_toast, m_overlay, m_progress}) {
        layer->setGeometry(r);
        layer->raise();
    }
    // Emitted last, so listeners find the layers at their new size.
    Q_EMIT resized(event->size(), devicePixelRatioF());
}
