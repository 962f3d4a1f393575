/*
 * Draws the floating debug icon and turns mouse input on it into a tap, a long press or a drag. A
 * press starts a timer: if it fires first the long-press action runs, if the release comes first
 * the tap path runs, and a drag cancels both and hides the icon. The tap path checks the data
 * source, waits for DebugAccess to confirm staff, then asks the source again and opens the viewer.
 * An event filter on the host keeps the icon in its corner and above its siblings.
 */
#include "views/debug/debug_overlay.h"

#include "app/libs/ornelo_core/services/service_ornelo_debug.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_navigator.h"
#include "support/utils/utils_async.h"
#include "views/debug/debug_access.h"
#include "views/debug/screen_debug_open.h"
#include "views/widgets/painted_once.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

using namespace Qt::StringLiterals;

DebugOverlay::DebugOverlay(QWidget *host, bool enabled, QColor background, QColor iconColor, DataSource dataSource,
                           Action longPressAction)
    : QWidget(host), m_host(host), m_enabled(enabled), m_background(background), m_iconColor(iconColor),
      m_dataSource(std::move(dataSource)), m_longPressAction(std::move(longPressAction))
{
    setObjectName(u"DebugOverlay"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    // 32 plus 8 on either side gives a 48 pixel square; the padding also enlarges the touch area.
    setFixedSize(kIconSize + 2 * kPadding, kIconSize + 2 * kPadding);
    setCursor(Qt::PointingHandCursor);
    m_longPressTimer = new QTimer(this);
    m_longPressTimer->setSingleShot(true);
    m_longPressTimer->setInterval(kLongPressMs);
    connect(m_longPressTimer, &QTimer::timeout, this, [this] {
        if (!m_pressed)
            return;
        // Set before the action runs, so the release that follows is not taken for a tap as well.
        m_longPressed = true;
        onLongPress();
    });
    // Resizes and new children of the host are seen through this filter, as the overlay is in no
    // layout that would move it.
    if (host)
        host->installEventFilter(this);
    setVisible(m_enabled);
    place();
    raise();
}

// Without the design service there is no preset to ask, so the dark-on-light pair is used here and
// in iconColor.
QColor DebugOverlay::backgroundColor()
{
    if (!ServiceLocator::instance().isRegistered<ServiceOrneloDesign>())
        return QColor(0, 0, 0, 31);
    return configSwitch(QColor(0, 0, 0, 31), QColor(255, 255, 255, 31), QColor(255, 255, 255, 31));
}

QColor DebugOverlay::iconColor()
{
    if (!ServiceLocator::instance().isRegistered<ServiceOrneloDesign>())
        return QColor(Qt::black);
    return configSwitch(QColor(Qt::black), QColor(Qt::white), QColor(Qt::white));
}

DebugOverlay *DebugOverlay::install(QWidget *host, DataSource dataSource)
{
    ServiceLocator &locator = ServiceLocator::instance();
    // Read once: m_enabled does not change afterwards, so a later change of the switch shows only
    // on a newly installed overlay. A disabled overlay is still created, just not visible.
    const bool enabled =
        locator.isRegistered<ServiceOrneloDebug>() && locator.get<ServiceOrneloDebug>().isDebugEnabled();
    auto *overlay = new DebugOverlay(host, enabled, backgroundColor(), iconColor(), std::move(dataSource),
                                     [] { ScreenDebugOpen::openDebugScreen(); });
    // After the frame the overlay is part of: the log file follows its switch.
    QTimer::singleShot(0, overlay, [] {
        if (ServiceLocator::instance().isRegistered<ServiceOrneloDebug>())
            runDetached(di<ServiceOrneloDebug>().syncLogFile());
    });
    return overlay;
}

void DebugOverlay::place()
{
    if (!m_host)
        return;
    // On an 800 by 480 host the 48 pixel icon lands at 740, 420, which leaves the 12 pixel margin
    // on both sides.
    move(m_host->width() - width() - kMargin, m_host->height() - height() - kMargin);
    raise();
}

bool DebugOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // Put off to the next turn of the event loop: ChildAdded arrives while the new child is still
    // being constructed, and raising the icon then would come too early to be sure of staying on
    // top.
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        QTimer::singleShot(0, this, &DebugOverlay::place);
    return QWidget::eventFilter(watched, event);
}

void DebugOverlay::paintEvent(QPaintEvent *)
{
    // Over a sliding picture the icon is painted again on every frame.
    paintOnce(*this, m_drawn, [this](QPainter &painter) { drawIcon(painter); });
}

void DebugOverlay::drawIcon(QPainter &p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(m_background);
    p.drawEllipse(rect());
    // A bug: body, head, six legs, two feelers.
    const QRectF box = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    // The figure is laid out on a 24 by 24 grid. With a 32 pixel box one unit is about 1.33
    // pixels, so grid point 12, 12 falls on the widget's centre at 24, 24.
    const double u = box.width() / 24.0;
    const QPointF o = box.topLeft();
    auto at = [&](double x, double y) { return o + QPointF(x * u, y * u); };
    p.setBrush(m_iconColor);
    p.drawEllipse(QRectF(at(7, 8), at(17, 21)));
    p.drawEllipse(QRectF(at(9, 4.5), at(15, 9.5)));
    QPen legs(m_iconColor, 1.8 * u, Qt::SolidLine, Qt::RoundCap);
    p.setPen(legs);
    for (double y : {11.0, 14.5, 18.0}) {
        p.drawLine(at(7.5, y), at(3.5, y - 1.5));
        p.drawLine(at(16.5, y), at(20.5, y - 1.5));
    }
    p.drawLine(at(10.5, 5.5), at(8.5, 2.5));
    p.drawLine(at(13.5, 5.5), at(15.5, 2.5));
    // The line down the back takes the background's colour without its alpha, or white when the
    // background is fully transparent.
    p.setPen(QPen(m_background.alpha() > 0 ? QColor(m_background.red(), m_background.green(), m_background.blue())
                                           : QColor(Qt::white),
                  1.2 * u));
    p.drawLine(at(12, 10), at(12, 20.5));
}

void DebugOverlay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_longPressed = false;
    m_pressPos = event->globalPosition().toPoint();
    m_longPressTimer->start();
    event->accept();
}

void DebugOverlay::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    // A drag puts the icon out of the way (of a screenshot, a demo).
    if ((event->globalPosition().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // Clearing the press and stopping the timer keeps the hidden icon from firing a long press
        // or a tap.
        m_pressed = false;
        m_longPressTimer->stop();
        m_isHidden = true;
        hide();
    }
}

void DebugOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    m_longPressTimer->stop();
    // Sliding off the icon before letting go cancels the tap.
    if (!m_longPressed && rect().contains(event->position().toPoint()))
        onTap();
}

// The source runs here only to learn whether there is anything to show, and its result is dropped.
// It runs again after the PIN, so it must bear being called twice per tap.
void DebugOverlay::onTap()
{
    // A source with nothing to show makes the tap do nothing, PIN included.
    if (!m_dataSource || !m_dataSource())
        return;
    runDetached(_openData());
}

void DebugOverlay::onLongPress()
{
    if (m_longPressAction)
        m_longPressAction();
}

QCoro::Task<void> DebugOverlay::_openData()
{
    // The screen under the overlay may be closed while the PIN dialog is up; the guard is tested
    // before m_dataSource is used again.
    QPointer<DebugOverlay> self(this);
    const bool staff = co_await DebugAccess::instance().ensureStaff();
    if (!self || !staff)
        co_return;
    // Built now, not before the PIN: what the viewer shows is current.
    const std::optional<DebugPayload> payload = m_dataSource ? m_dataSource() : std::nullopt;
    if (payload)
        ScreenDebugOpen::openData(*payload);
}
