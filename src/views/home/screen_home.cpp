#include "views/widgets/carousel_pager.h"
#include "views/home/screen_home.h"

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/link_watch.h"
#include "app/services/service_app_context.h"
#include "app/services/service_auth.h"
#include "app/services/service_display_scale.h"
#include "app/services/service_payloads.h"
#include "app/services/service_terminals.h"
#include "support/app/service_locator.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/utils/utils_async.h"
#include "views/debug/debug_overlay.h"
#include "views/debug/screen_debug_open.h"
#include "views/home/home_style.h"
#include "views/home/widget_anonym.h"
#include "views/home/widget_client.h"
#include "views/home/widget_idle.h"
#include "views/home/widget_link_loss.h"
#include "views/order/dialog_payment.h"
#include "views/order/order_style.h"
#include "views/order/widget_order.h"
#include "views/promo/widget_promo_bar.h"
#include "views/service/dialog_connect.h"
#include "views/service/staff_settings.h"
#include "views/widgets/widget_alert.h"
#include "views/widgets/widget_app_scaffold.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

// Setting a palette makes Qt notify the widget and its children, so an unchanged colour is
// skipped. Both conditions count: a widget with the right colour but no auto-fill would still
// paint no background.
void fill(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    if (palette.color(QPalette::Window) == color && widget->autoFillBackground())
        return;
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Lets the screen be built and torn down with some services absent; di() is called after this
// check in those places.
template <class Service> bool has()
{
    return ServiceLocator::instance().isRegistered<Service>();
}

// Without a display scale service the screen counts as wide. The order of the test matters, as
// di() is reached only when the service is registered.
bool isWideScreen()
{
    return !has<ServiceDisplayScale>() || di<ServiceDisplayScale>().isWideScreen();
}

} // namespace

ScreenHome::ScreenHome(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"ScreenHome"_s);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_idle = new WidgetIdle(this);
    m_stack->addWidget(m_idle);
    connect(m_idle, &WidgetIdle::imagesExhausted, this, [this] { QTimer::singleShot(0, this, [this] { rebuild(); }); });
    connect(m_idle, &WidgetIdle::settingsRequested, this, [] { runDetached(StaffSettings::open()); });

    m_settingsHideTimer = new QTimer(this);
    m_settingsHideTimer->setObjectName(u"ScreenHome_settingsHideTimer"_s);
    m_settingsHideTimer->setSingleShot(true);
    m_settingsHideTimer->setInterval(kSettingsVisibleTime);
    connect(m_settingsHideTimer, &QTimer::timeout, this, [this] {
        m_settingsVisible = false;
        m_idle->setSettingsVisible(false);
        if (m_order)
            m_order->setSettingsVisible(false);
    });

    m_retryTimer = new QTimer(this);
    m_retryTimer->setObjectName(u"ScreenHome_autoRetry"_s);
    m_retryTimer->setSingleShot(true);
    // Also when the alert went away without a tap: the display must come
    // back by itself once the platform heals (a run by hand is not doubled).
    // Unpaired by staff meanwhile: the connect dialog has taken over.
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        if (di<ServicePayloads>().getData())
            _runCheckConfig(false);
    });
    // The pairing in the connect dialog tries once; when it leaves a paired
    // display without its link, this sequence and its retries take over.
    if (has<ServiceTerminals>())
        connect(&di<ServiceTerminals>(), &ServiceTerminals::linkHandedOver, this, &ScreenHome::_takeOver);

    if (has<ServiceDisplayScale>())
        di<ServiceDisplayScale>().addListener(this, [this] { onDisplayScaleChange(); });
    // Made before the screen subscribes to contexts: a fresh context has
    // cleared the stale state by the time the screen rebuilds for it.
    m_linkWatch = new LinkWatch(this);
    connect(m_linkWatch, &LinkWatch::staleChanged, this, [this] { _placeLinkLoss(); });
    if (has<ToolsEventBus>()) {
        ToolsEventBus &bus = di<ToolsEventBus>();
        m_designSubscription = bus.subscribe<EventDesignUpdate>(this, [this](const EventDesignUpdate &) { onEvent(); });
        m_contextSubscription =
            bus.subscribe<EventAppContextChanged>(this, [this](const EventAppContextChanged &) { onContext(); });
    }
    rebuild();
}

// The service is looked up again because it may already be unregistered at shutdown. Subscriptions
// exist only if there was an event bus at construction.
ScreenHome::~ScreenHome()
{
    if (has<ServiceDisplayScale>())
        di<ServiceDisplayScale>().removeListener(this);
    m_settingsHideTimer->stop();
    m_retryTimer->stop();
    if (m_designSubscription)
        m_designSubscription->unsubscribe();
    if (m_contextSubscription)
        m_contextSubscription->unsubscribe();
}

// A pure choice from its arguments. The order of the tests is the rule: pictures win over payment
// once the order is not open, so a paid, closed order gives way to them. With no usable pictures
// the same context falls through to payment.
ScreenHome::Layout ScreenHome::layoutFor(const std::optional<AppContext> &context, const QStringList &usableImages)
{
    // Nothing is known yet, so the order layout stands even when pictures are at hand.
    if (!context)
        return Layout::order;
    // An unset orderOpened counts as not open.
    if (!context->orderOpened.value_or(false) && !usableImages.isEmpty())
        return Layout::idle;
    if (context->isPaymentScreen() || (context->order && context->order->isPayed()))
        return Layout::payment;
    return Layout::order;
}

void ScreenHome::onEvent()
{
    rebuild();
}

// A context that only catches up after a break is not news to the guest, so its differences are
// not highlighted. The flag is kept for later rebuilds that bring no new context.
void ScreenHome::onContext()
{
    m_highlightChanges = !m_linkWatch->isCatchUp();
    rebuild();
}

void ScreenHome::onDisplayScaleChange()
{
    rebuild();
}

// Safe to call repeatedly: the layout is worked out anew from the context service, and widgets
// already made are reused.
void ScreenHome::rebuild()
{
    // Gives the reference below something to bind to when there is no context service.
    std::optional<AppContext> none;
    const bool held = has<ServiceAppContext>();
    const std::optional<AppContext> &context = held ? di<ServiceAppContext>().payload() : none;
    const QStringList images = held ? di<ServiceAppContext>().getGreetingPromoImages() : QStringList();
    // Kept before m_layout is overwritten; the highlighting below needs to know whether the
    // pictures were showing.
    const Layout previous = m_layout;
    m_layout = layoutFor(context, images);
    // Back from the pictures, the order is shown anew: what it had before
    // them is no reference.
    if (m_order)
        m_order->setHighlightChanges(m_highlightChanges && previous != Layout::idle);
    // The order widgets are left as they were, so they may be out of date until the next rebuild
    // that leaves the pictures.
    if (m_layout == Layout::idle) {
        m_idle->rebuild();
        m_stack->setCurrentWidget(m_idle);
        _placeLinkLoss();
        return;
    }
    // Made, filled and only then brought to the front, so the guest does not see the previous
    // order for a moment.
    _ensureOrderLayout();
    _rebuildOrderLayout(m_layout);
    m_stack->setCurrentWidget(m_scaffold);
    _placeLinkLoss();
}

// Called after a change of staleness, layout or size. Until the first order layout is made there
// is no widget to place.
void ScreenHome::_placeLinkLoss()
{
    if (!m_linkLoss)
        return;
    // Pictures need no live link, and with no context yet there is nothing
    // the terminal could have changed.
    const bool held = has<ServiceAppContext>() && di<ServiceAppContext>().payload().has_value();
    const bool show = m_linkWatch->isStale() && held && m_layout != Layout::idle;
    if (!show) {
        m_linkLoss->hide();
        return;
    }
    // Over the order column; the payment prompt covers the whole layout.
    const QRect area = m_layout == Layout::payment ? m_orderLayout->rect() : m_order->geometry();
    // The prompt's own card stays readable; the message stands beside it.
    m_linkLoss->setClearOf(m_layout == Layout::payment ? m_payment->card() : nullptr);
    // Rebuilt before it is placed and shown, so it appears with current colours and texts.
    m_linkLoss->rebuild();
    m_linkLoss->setGeometry(area);
    m_linkLoss->show();
    // Needed each time, because _layoutColumns() raises the payment prompt, which would otherwise
    // cover the message.
    m_linkLoss->raise();
}

void ScreenHome::_ensureOrderLayout()
{
    if (m_scaffold)
        return;
    m_orderLayout = new QWidget;
    m_orderLayout->setObjectName(u"ScreenHome_orderLayout"_s);
    auto *columns = new QHBoxLayout(m_orderLayout);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    m_left = new QWidget(m_orderLayout);
    m_left->setObjectName(u"ScreenHome_leftColumn"_s);
    auto *left = new QVBoxLayout(m_left);
    left->setSpacing(0);
    m_client = new WidgetClient(m_left);
    m_anonym = new WidgetAnonym(m_left);
    left->addWidget(m_client);
    left->addWidget(m_anonym);
    left->addStretch(1);
    // The promotions and recommended dishes, at the bottom of the free space.
    m_promotionBar = new WidgetPromoBar(m_left);
    m_promotionBar->hide();
    connect(m_promotionBar, &WidgetPromoBar::pagesChanged, this, [this] { _placePromotionBar(); });
    left->addWidget(m_promotionBar);
    columns->addWidget(m_left);

    m_order = new WidgetOrder(m_settingsVisible, m_orderLayout);
    // The column's layout places it later than a rebuild: follow it.
    m_order->installEventFilter(this);
    connect(m_order, &WidgetOrder::settingsRequested, this, [] { runDetached(StaffSettings::open()); });
    columns->addWidget(m_order, 1);

    m_payment = new DialogPayment(m_orderLayout);
    m_payment->hide();

    m_linkLoss = new WidgetLinkLoss(m_orderLayout);
    m_linkLoss->hide();

    m_scaffold = new WidgetAppScaffold(u"HomeScreen_ScaffoldKey"_s, m_orderLayout, this);
    m_stack->addWidget(m_scaffold);
    // Over the order; the idle pictures have one of their own. Opening it
    // asks for the PIN.
    DebugOverlay::install(m_scaffold, [] { return std::optional(ScreenDebugOpen::homePayload()); });
}

// Runs after a rebuild and on resize. The prompt and the link message are placed last, since they
// depend on the size settled here.
void ScreenHome::_layoutColumns()
{
    if (!m_left)
        return;
    // The order layout fills the screen. While the idle pictures were shown
    // it stayed hidden and kept the size it was made with, so the first order
    // after them would split that old width: split the screen's own.
    if (width() > 0 && m_orderLayout->size() != size())
        m_orderLayout->resize(size());
    const int total = m_orderLayout->width();
    // On a wide screen 540 / 1024 is about 0.527, so a width of 1280 gives the left column 675 and
    // the order 605. On a square one 768 is split into 384 and 384.
    const double share = isWideScreen() ? 540.0 / (540 + 484) : 0.5;
    const int leftWidth = int(std::lround(total * share));
    // setFixedWidth() sets both limits, so both are compared; skipping an unchanged width avoids
    // another round of layout.
    if (m_left->minimumWidth() != leftWidth || m_left->maximumWidth() != leftWidth)
        m_left->setFixedWidth(leftWidth);
    // Asks whether the prompt would show within its layout. isVisible() would be false while the
    // screen itself is hidden, and the prompt would miss its geometry.
    if (m_payment->isVisibleTo(m_orderLayout)) {
        m_payment->setGeometry(m_orderLayout->rect());
        m_payment->raise();
    }
    _placeLinkLoss();
}

void ScreenHome::_rebuildOrderLayout(Layout layout)
{
    m_scaffold->set(
        configSwitch(&DesignConfigBasic::colorPlainFFFFFF, &DesignConfigClassic::colorBasic080808,
                     &DesignConfigModern::colorGeneralFF6060),
        configSwitch(&DesignConfigBasic::colorPlainFFFFFF, &DesignConfigClassic::colorPlain000000,
                     &DesignConfigModern::colorGeneralFF6060),
        true,
        configSwitch(
            &DesignConfigBasic::colorLight202020,
            [](const DesignConfigClassic &c) { return isLight() ? c.colorSuperDark303030 : c.colorBasic080808; },
            &DesignConfigModern::colorBasic202020));
    fill(m_left, HomeStyle::columnBackground());
    const int side = int(std::lround(w(16)));
    m_left->layout()->setContentsMargins(side, int(std::lround(h(16))), side, int(std::lround(h(16))));

    const Order &order = OrderStyle::currentOrder();
    if (order.client) {
        m_anonym->hide();
        m_client->rebuild();
    } else {
        m_client->hide();
        m_anonym->rebuild();
    }
    const QList<Promotion> promotions =
        has<ServiceAppContext>() ? di<ServiceAppContext>().getPromotions() : QList<Promotion>();
    // Covers cut off on the way are tried again with the next order.
    const QString orderKey = order.id.isEmpty() ? QString::number(order.number) : order.id;
    m_promotionBar->setItems(promotions, order.loyalty.recommendations, orderKey);
    m_promotionBar->pager()->setPaused(layout == Layout::payment);
    _placePromotionBar();

    m_order->setSettingsVisible(m_settingsVisible);
    m_order->rebuild();

    const bool payment = layout == Layout::payment;
    if (payment) {
        m_payment->rebuild();
        m_payment->show();
    } else {
        m_payment->hide();
    }
    _layoutColumns();
    const QSize logical = window()->size();
    logI(u"ScreenParams isWideScreen[%1] width[%2] height[%3]"_s.arg(isWideScreen() ? u"true"_s : u"false"_s)
             .arg(logical.width())
             .arg(logical.height()));
}

void ScreenHome::_placePromotionBar()
{
    // Only when there is something to show; the guest card keeps its place
    // above it either way.
    const bool show = m_promotionBar->hasPages();
    // Compares with the bar's state inside its column, so a hidden screen does not cause needless
    // calls.
    if (show != m_promotionBar->isVisibleTo(m_left))
        m_promotionBar->setVisible(show);
}

// Keeps the link message on the order column as the layout moves it. Only the order layout needs
// this; under payment the message covers the whole area and _layoutColumns() places it. The event
// is passed on, not consumed.
bool ScreenHome::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_order && (event->type() == QEvent::Resize || event->type() == QEvent::Move) && m_linkLoss &&
        m_linkLoss->isVisibleTo(m_orderLayout) && m_layout == Layout::order)
        m_linkLoss->setGeometry(m_order->geometry());
    return QWidget::eventFilter(watched, event);
}

void ScreenHome::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The scaffold is made together with the order layout, so one test covers both pointers.
    if (m_orderLayout)
        m_orderLayout->resize(m_scaffold->size());
    _layoutColumns();
}

void ScreenHome::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Built before it had a window: the first build on screen measures the real one.
    if (!std::exchange(m_shown, true))
        rebuild();
    if (!m_checkOnShow || m_checkScheduled)
        return;
    m_checkScheduled = true;
    // After the first frame: the guest sees the screen while it connects.
    QTimer::singleShot(0, this, [this] { _runCheckConfig(true); });
}

void ScreenHome::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The same way in from the idle pictures as from the order.
    onDoubleTap();
    event->accept();
}

// Toggles the icon: one double tap shows it until the timer runs out, another hides it at once.
// The timer is stopped first, so each showing gets its full time.
void ScreenHome::onDoubleTap()
{
    m_settingsVisible = !m_settingsVisible;
    m_settingsHideTimer->stop();
    if (m_settingsVisible)
        m_settingsHideTimer->start();
    m_idle->setSettingsVisible(m_settingsVisible);
    if (m_order)
        m_order->setSettingsVisible(m_settingsVisible);
}

bool ScreenHome::isSettingsTimerActive() const
{
    return m_settingsHideTimer->isActive();
}

bool ScreenHome::isAutoRetryScheduled() const
{
    return m_retryTimer->isActive();
}

// Takes effect with the next retry; one already waiting keeps the delay it was started with.
void ScreenHome::setAutoRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds cap)
{
    m_firstRetry = first;
    m_maxRetry = cap;
    m_retryDelay = first;
}

void ScreenHome::_runCheckConfig(bool attended)
{
    if (m_checkRunning)
        return;
    runDetached(_checkConfigRun(attended));
}

void ScreenHome::_takeOver()
{
    if (m_checkRunning || m_retryTimer->isActive() || !di<ServicePayloads>().getData())
        return;
    m_retryDelay = m_firstRetry;
    _scheduleAutoRetry();
}

QCoro::Task<void> ScreenHome::checkConfig()
{
    return _checkConfigRun(true);
}

QCoro::Task<void> ScreenHome::_checkConfigRun(bool attended)
{
    QPointer<ScreenHome> self(this);
    m_checkRunning = true;
    m_retryTimer->stop();
    try {
        co_await _checkConfig(attended);
    } catch (const std::exception &e) {
        logE(u"Connection sequence failed"_s, QString::fromUtf8(e.what()));
        CrashReporter::captureException(QString::fromUtf8(e.what()));
    }
    if (self)
        self->m_checkRunning = false;
}

QCoro::Task<void> ScreenHome::_checkConfig(bool attended)
{
    QPointer<ScreenHome> self(this);
    if (!di<ServicePayloads>().getData()) {
        DialogConnect::show(false);
        co_return;
    }
    // A retry nobody asked for runs behind the guest's screen: the link-loss
    // state already tells the guest, and a busy overlay coming back with
    // every retry would hide the order again and again.
    if (!di<ServiceAuth>().isContainsToken()) {
        const auto token = co_await di<ServiceAuth>().getNewToken(attended);
        if (!self)
            co_return;
        if (token.isError) {
            _onFailure(u"Failed get new token"_s, ServiceAuth::errorText(token));
            co_return;
        }
    }
    const auto connectDetails = co_await di<ServiceTerminals>().sendConnect(false, attended);
    if (connectDetails.isError) {
        const QString error = ServiceTerminals::errorText(connectDetails);
        if (self)
            self->_onFailure(u"Failed connect to terminals"_s, error);
        else
            di<ServiceTerminals>().noteLinkFailure(u"Failed connect to terminals"_s, error);
        co_return;
    }
    const auto subscribed = co_await di<ServiceTerminals>().sendSubscribe(false, false);
    if (subscribed.isError) {
        const QString error = ServiceTerminals::errorText(subscribed);
        if (self)
            self->_onFailure(u"Failed subscribe to updates"_s, error);
        else
            di<ServiceTerminals>().noteLinkFailure(u"Failed subscribe to updates"_s, error);
        co_return;
    }
    // Unpaired meanwhile: the connect dialog has taken over.
    if (!self || !di<ServicePayloads>().getData())
        co_return;
    m_retryTimer->stop();
    m_retryDelay = m_firstRetry;
    if (m_retryAlert && !m_retryAlert->isFinished())
        m_retryAlert->close();
    m_retryAlert = nullptr;
    Q_EMIT connected();
}

void ScreenHome::_onFailure(const QString &logText, const QString &error)
{
    // Logged and reported once per outage, not once per automatic retry.
    di<ServiceTerminals>().noteLinkFailure(logText, error, m_retryDelay);
    if (!m_retryAlert || m_retryAlert->isFinished()) {
        QPointer<ScreenHome> self(this);
        auto *alert = new WidgetAlert(AppTranslatesText::toString(AppTranslates::errorUnknown),
                                      {.debugMessage = error,
                                       .isError = true,
                                       .buttonText = AppTranslatesText::toString(AppTranslates::alertRepeat),
                                       .onButtonTap = [self] {
                                           if (self)
                                               self->_runCheckConfig(true);
                                       }});
        m_retryAlert = alert->open(false);
    }
    _scheduleAutoRetry();
}

// The timer starts with the current delay before it is doubled for next time. With a first delay
// of 5 s and a cap of 60 s the waits are 5, 10, 20, 40, 60 and then 60 again.
void ScreenHome::_scheduleAutoRetry()
{
    m_retryTimer->start(m_retryDelay);
    m_retryDelay = std::min(m_retryDelay * 2, m_maxRetry);
}
