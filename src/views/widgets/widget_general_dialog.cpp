#include "views/widgets/widget_general_dialog.h"

#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_navigator.h"
#include "views/debug/debug_overlay.h"
#include "views/widgets/designed/widget_app_icon.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

constexpr double kFrameRadius = 8;
constexpr double kSideMargin = 40; // .w, kept free on each side of the frame
const QString kCloseIconPath = u"assets/icons/close.32.svg"_s;

// A plain tap: press and release inside the widget.
class TapArea final : public QWidget
{
public:
    TapArea(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap)) {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressed = true;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        const bool tap = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
        if (tap && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    bool m_pressed = false;
};

// The surface behind the content.
class DialogFrame final : public QWidget
{
public:
    explicit DialogFrame(QWidget *parent) : QWidget(parent) { setObjectName(u"WidgetGeneralDialog_frame"_s); }
    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kFrameRadius, kFrameRadius);
        p.fillPath(path, m_color);
    }
    // Taps on the surface stay on the surface.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }

private:
    QColor m_color;
};

// What a member of staff does at the display: any of these means someone is
// still there.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

} // namespace

WidgetGeneralDialog::WidgetGeneralDialog(const ContentBuilder &builder, bool isCancelable, double topReserve,
                                         QWidget *parent)
    : QWidget(parent), m_isCancelable(isCancelable), m_topReserve(topReserve)
{
    setObjectName(u"WidgetGeneralDialog"_s);
    m_background = new TapArea([this] { onCancelTap(); }, this);
    m_background->setObjectName(u"WidgetGeneralDialog_background"_s);

    auto *frame = new DialogFrame(this);
    m_frame = frame;
    m_scroll = new QScrollArea(frame);
    m_scroll->setObjectName(u"WidgetGeneralDialog_scroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The frame paints the surface; everything in front of it is see-through.
    m_scroll->viewport()->setAutoFillBackground(false);

    if (builder) {
        if (QWidget *content = builder(m_scroll)) {
            m_content = content;
            m_scroll->setWidget(content);
            content->setAutoFillBackground(false);
            content->installEventFilter(this);
        }
    }

    // Staff reach the debug screen from any dialog (a failure alert too);
    // a dialog has no data of its own to show.
    DebugOverlay::install(this, {});

    if (isCancelable) {
        // The icon takes the preset's icon colour by itself.
        m_close = new WidgetAppIcon(kCloseIconPath, kCloseIconSize, frame);
        m_close->setObjectName(u"WidgetGeneralDialog_Close"_s);
        m_close->setOnTap([this] { onCancelTap(); });
    }

    ServiceLocator &locator = ServiceLocator::instance();
    if (locator.isRegistered<ToolsEventBus>()) {
        m_bus = &locator.get<ToolsEventBus>();
        m_designSubscription =
            m_bus->subscribe<EventDesignUpdate>(this, [this](const EventDesignUpdate &) { rebuild(); });
    }
    rebuild();
}

WidgetGeneralDialog::~WidgetGeneralDialog()
{
    // The bus may have been replaced (tests reset the registry); only the
    // one that took the subscription may be asked to drop it.
    ServiceLocator &locator = ServiceLocator::instance();
    if (m_designSubscription && locator.isCreated<ToolsEventBus>() && &locator.get<ToolsEventBus>() == m_bus)
        m_bus->unsubscribe(m_designSubscription);
}

QCoro::Task<QVariant> WidgetGeneralDialog::show(const ContentBuilder &builder, const QString &name, bool isCancelable)
{
    return ToolsNavigator::waitFor(open(builder, name, isCancelable));
}

ToolsNavigatorRoute *WidgetGeneralDialog::open(const ContentBuilder &builder, const QString &name, bool isCancelable)
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (!locator.isRegistered<ToolsNavigator>() || !locator.get<ToolsNavigator>().layer()) {
        logE(u"no navigator to show the dialog [%1] in"_s.arg(name));
        return nullptr;
    }
    ToolsNavigator &navigator = locator.get<ToolsNavigator>();
    auto *page = new WidgetGeneralDialog(builder, isCancelable, kTopReserve);
    ToolsNavigatorRoute *route = navigator.pushDialog(page, name, veilColor(), isCancelable);
    page->attachRoute(route);
    return route;
}

WidgetGeneralDialog *WidgetGeneralDialog::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *dialog = qobject_cast<WidgetGeneralDialog *>(w))
            return dialog;
    return nullptr;
}

QColor WidgetGeneralDialog::veilColor()
{
    return configSwitch([](const DesignConfigBasic &c) { return withAlpha(c.colorPlain000000, 102); },
                        [](const DesignConfigClassic &c) { return withAlpha(c.colorSuperDark303030, 204); },
                        [](const DesignConfigModern &c) { return withAlpha(c.colorPlain000000, 102); });
}

QColor WidgetGeneralDialog::surfaceColor()
{
    return configSwitch(
        [](const DesignConfigBasic &c) { return c.colorPlainFFFFFF; },
        [](const DesignConfigClassic &c) { return c.colorBasic080808; },
        [](const DesignConfigModern &c) { return isLight() ? c.colorBasic202020 : c.colorBasicF0F0F0; });
}

QColor WidgetGeneralDialog::inkColor()
{
    // The modern preset's icon colour is its light theme's surface colour:
    // the close icon takes the colour the alert's title has on that surface.
    return configSwitch(
        [](const DesignConfigBasic &c) { return c.color101010; },
        [](const DesignConfigClassic &c) { return c.colorBasicD8D8D8; },
        [](const DesignConfigModern &c) { return isLight() ? c.colorBasicF0F0F0 : c.colorBasic202020; });
}

void WidgetGeneralDialog::styleScrollBar()
{
    // A thin handle inside the frame, clear of its rounded corners: the
    // desktop style's bar would stand square over the corner.
    QColor handle = inkColor();
    handle.setAlpha(110);
    const int thickness = std::max(3, qRound(w(4)));
    const int gap = std::max(2, qRound(w(4)));
    const int inset = qRound(kFrameRadius) + gap;
    // The track starts below the close icon, which sits in the same corner.
    const int top = m_close ? kCloseIconSize + gap : inset;
    const QString sheet = u"QScrollBar:vertical { background: transparent; width: %1px; margin: %7px %3px %2px 0px; }"
                          u"QScrollBar::handle:vertical { background: %4; border-radius: %5px; min-height: %6px; }"
                          u"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; }"
                          u"QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"_s
                              .arg(thickness + gap)
                              .arg(inset)
                              .arg(gap)
                              .arg(handle.name(QColor::HexArgb))
                              .arg(thickness / 2)
                              .arg(qRound(h(32)))
                              .arg(top);
    if (m_scroll->verticalScrollBar()->styleSheet() != sheet)
        m_scroll->verticalScrollBar()->setStyleSheet(sheet);
}

QWidget *WidgetGeneralDialog::frame() const
{
    return m_frame;
}

ToolsNavigatorRoute *WidgetGeneralDialog::route() const
{
    return m_route;
}

void WidgetGeneralDialog::attachRoute(ToolsNavigatorRoute *route)
{
    m_route = route;
    if (!route)
        return;
    // A back request never pops the page by itself; a cancelable dialog
    // closes without a result.
    QPointer<WidgetGeneralDialog> self(this);
    route->setBackHandler([self] {
        if (self && self->m_isCancelable)
            self->pop();
    });
}

void WidgetGeneralDialog::pop(const QVariant &result)
{
    if (m_route)
        m_route->close(result);
}

void WidgetGeneralDialog::onCancelTap()
{
    if (m_isCancelable)
        pop(true);
}

void WidgetGeneralDialog::rebuild()
{
    static_cast<DialogFrame *>(m_frame)->setColor(surfaceColor());
    if (m_close) {
        m_close->setColor(inkColor());
        m_close->rebuild();
    }
    styleScrollBar();
    if (m_route)
        m_route->setBarrierColor(veilColor());
    relayout();
}

void WidgetGeneralDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void WidgetGeneralDialog::closeWhenIdle(std::chrono::milliseconds timeout, Clock clock, std::function<bool()> mayClose)
{
    m_idleTimeout = timeout;
    m_idleClock = clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); });
    m_mayCloseWhenIdle = std::move(mayClose);
    m_lastInput = m_idleClock();
    if (!m_idleTimer) {
        m_idleTimer = new QTimer(this);
        m_idleTimer->setObjectName(u"WidgetGeneralDialog_idle"_s);
        m_idleTimer->setSingleShot(true);
        connect(m_idleTimer, &QTimer::timeout, this, &WidgetGeneralDialog::checkIdle);
        // Input anywhere counts: a tap on the dialog, a key typed into it,
        // and a tap on whatever lies above it (a confirmation) alike.
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installEventFilter(this);
    }
    armIdleTimer();
}

void WidgetGeneralDialog::checkIdle()
{
    if (!m_idleTimer || (m_route && m_route->isFinished()))
        return;
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(m_idleClock() - m_lastInput);
    if (idle < m_idleTimeout) {
        armIdleTimer();
        return;
    }
    if (m_mayCloseWhenIdle && !m_mayCloseWhenIdle()) {
        m_lastInput = m_idleClock();
        armIdleTimer();
        return;
    }
    m_idleTimer->stop();
    logI(u"Closing the dialog [%1]: nobody touched the display for %2 s"_s.arg(m_route ? m_route->name() : QString())
             .arg(std::chrono::duration_cast<std::chrono::seconds>(m_idleTimeout).count()));
    pop();
}

void WidgetGeneralDialog::armIdleTimer()
{
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(m_idleClock() - m_lastInput);
    // Input only moves the last-input time; the timer looks again when the
    // rest of the wait is over, so a busy pointer costs nothing.
    const auto rest = std::max(m_idleTimeout - idle, std::chrono::milliseconds(1));
    m_idleTimer->start(rest);
}

bool WidgetGeneralDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (m_idleTimer && isInput(event->type()))
        m_lastInput = m_idleClock();
    // The content changed its size (a rebuild, a longer text): fit the frame.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &WidgetGeneralDialog::relayout, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void WidgetGeneralDialog::relayout()
{
    m_background->setGeometry(rect());
    m_background->lower();
    if (!m_content) {
        m_frame->setGeometry(0, 0, 0, 0);
        return;
    }
    const int maxHeight = std::max(0, height() - qRound(h(m_topReserve)));
    const int maxWidth = std::max(0, width() - 2 * qRound(w(kSideMargin)));
    const QSize hint = m_content->sizeHint();
    int contentWidth = qBound(m_content->minimumWidth(), hint.width(), m_content->maximumWidth());
    contentWidth = std::min(contentWidth, maxWidth);
    const int contentHeight = m_content->hasHeightForWidth() ? m_content->heightForWidth(contentWidth)
                                                             : std::max(hint.height(), m_content->minimumHeight());
    int frameWidth = contentWidth;
    const bool scrolls = contentHeight > maxHeight;
    // The bar is decided here, not by the scroll area: a bar that showed for
    // a moment (a first layout at another size) would narrow the content,
    // wrap its text one line more and then stay for good.
    m_scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (scrolls)
        frameWidth = std::min(maxWidth, frameWidth + m_scroll->verticalScrollBar()->sizeHint().width());
    const int frameHeight = std::min(contentHeight, maxHeight);
    m_frame->setGeometry((width() - frameWidth) / 2, (height() - frameHeight) / 2, frameWidth, frameHeight);
    m_scroll->setGeometry(m_frame->rect());
    if (m_close) {
        m_close->move(frameWidth - m_close->width(), 0);
        m_close->raise();
    }
}
