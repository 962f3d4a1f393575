#pragma once

#include "app/models/app_context.h"
#include "support/tools/tools_navigator.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class DialogPayment;
class EventBusSubscriberBase;
class LinkWatch;
class QStackedLayout;
class QTimer;
class WidgetAnonym;
class WidgetAppScaffold;
class WidgetClient;
class WidgetIdle;
class WidgetLinkLoss;
class WidgetOrder;
class WidgetPromoBar;

// The display's one screen. Once it has drawn its first frame it connects
// the display to its terminal (checkConfig), and on every guest context,
// design or scale change it shows what the guest should see: the idle
// pictures between orders, else the guest panel beside the order, with the
// payment prompt over both while the terminal takes the payment.
//
// rebuild() runs on every context message, so it reuses its children: each
// part is created once and updated in place.
class ScreenHome final : public QWidget
{
    Q_OBJECT
public:
    enum class Layout { idle, order, payment };

    static constexpr std::chrono::milliseconds kSettingsVisibleTime{5000};
    // The connection retries by itself while its failure alert is shown,
    // waiting longer after each failure, up to the cap.
    static constexpr std::chrono::milliseconds kFirstAutoRetry{5000};
    static constexpr std::chrono::milliseconds kMaxAutoRetry{30000};

    explicit ScreenHome(QWidget *parent = nullptr);
    ~ScreenHome() override;

    // What the guest sees for a context and its usable greeting pictures.
    static Layout layoutFor(const std::optional<AppContext> &context, const QStringList &usableImages);
    Layout currentLayout() const { return m_layout; }

    Q_INVOKABLE void rebuild();

    // The connection sequence; also what the failure alert's button runs.
    // Its busy overlay shows; the automatic retries run without it.
    QCoro::Task<void> checkConfig();
    void onDoubleTap();

    bool isSettingsVisible() const { return m_settingsVisible; }
    bool isSettingsTimerActive() const;
    // The failure alert on show, if any.
    ToolsNavigatorRoute *retryAlert() const { return m_retryAlert; }
    bool isAutoRetryScheduled() const;
    std::chrono::milliseconds nextAutoRetryDelay() const { return m_retryDelay; }
    // Seams for tests: the automatic retry's first wait and cap.
    void setAutoRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds cap);
    // Whether checkConfig runs once after the first frame (on by default).
    void setCheckConfigOnShow(bool on) { m_checkOnShow = on; }

    WidgetIdle *idle() const { return m_idle; }
    WidgetOrder *order() const { return m_order; }
    DialogPayment *payment() const { return m_payment; }
    WidgetClient *client() const { return m_client; }
    WidgetAnonym *anonym() const { return m_anonym; }
    QWidget *leftColumn() const { return m_left; }
    WidgetPromoBar *promotionBar() const { return m_promotionBar; }
    WidgetAppScaffold *scaffold() const { return m_scaffold; }
    // Whether the terminal's state on screen may be out of date, and what
    // the guest then sees over the order or the payment prompt (created with
    // the order layout).
    LinkWatch *linkWatch() const { return m_linkWatch; }
    WidgetLinkLoss *linkLoss() const { return m_linkLoss; }

Q_SIGNALS:
    // The sequence ran to its end (connected and subscribed).
    void connected();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void onEvent();
    void onContext();
    void onDisplayScaleChange();
    void _ensureOrderLayout();
    void _layoutColumns();
    void _rebuildOrderLayout(Layout layout);
    void _placeLinkLoss();
    void _placePromotionBar();
    void _onFailure(const QString &logText, const QString &error);
    void _scheduleAutoRetry();
    void _takeOver();
    // attended: started at start-up or by staff, with the busy overlay.
    void _runCheckConfig(bool attended);
    QCoro::Task<void> _checkConfigRun(bool attended);
    QCoro::Task<void> _checkConfig(bool attended);

    Layout m_layout = Layout::order;
    QStackedLayout *m_stack = nullptr;
    WidgetIdle *m_idle = nullptr;
    WidgetAppScaffold *m_scaffold = nullptr;
    QWidget *m_orderLayout = nullptr;
    QWidget *m_left = nullptr;
    WidgetClient *m_client = nullptr;
    WidgetAnonym *m_anonym = nullptr;
    WidgetPromoBar *m_promotionBar = nullptr;
    WidgetOrder *m_order = nullptr;
    DialogPayment *m_payment = nullptr;
    WidgetLinkLoss *m_linkLoss = nullptr;
    LinkWatch *m_linkWatch = nullptr;

    // Whether the order marks what the last context changed: not for one
    // that only catches up after the link was down.
    bool m_highlightChanges = true;
    bool m_settingsVisible = false;
    QTimer *m_settingsHideTimer = nullptr;

    bool m_checkOnShow = true;
    bool m_shown = false;
    bool m_checkScheduled = false;
    bool m_checkRunning = false;
    QPointer<ToolsNavigatorRoute> m_retryAlert;
    QTimer *m_retryTimer = nullptr;
    std::chrono::milliseconds m_firstRetry = kFirstAutoRetry;
    std::chrono::milliseconds m_maxRetry = kMaxAutoRetry;
    std::chrono::milliseconds m_retryDelay = kFirstAutoRetry;

    std::shared_ptr<EventBusSubscriberBase> m_designSubscription;
    std::shared_ptr<EventBusSubscriberBase> m_contextSubscription;
};
