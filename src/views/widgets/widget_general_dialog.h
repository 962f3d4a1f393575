#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QScrollArea;
class QTimer;
class WidgetAppIcon;
class ToolsNavigatorRoute;
class EventBusSubscriberBase;
class ToolsEventBus;

// The frame of every dialog: a surface with rounded corners centred over the
// window, its content scrolling when taller than the room left, and a close
// icon when the dialog may be dismissed. Behind it, a tap area over the whole
// window dismisses it the same way.
class WidgetGeneralDialog final : public QWidget
{
    Q_OBJECT
public:
    using ContentBuilder = std::function<QWidget *(QWidget *parent)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Room kept free above the frame, in design pixels (scaled .h).
    static constexpr double kTopReserve = 84;
    static constexpr int kCloseIconSize = 32;

    WidgetGeneralDialog(const ContentBuilder &builder, bool isCancelable, double topReserve, QWidget *parent = nullptr);
    ~WidgetGeneralDialog() override;

    // Opens a dialog with the content over the preset's veil and completes
    // with the value it is closed with: true for a dismissal by tap, nothing
    // for a back request, whatever the content closes it with otherwise.
    static QCoro::Task<QVariant> show(const ContentBuilder &builder, const QString &name, bool isCancelable = true);
    // The same, handing back the route instead of waiting for it; nullptr
    // when no navigator is attached to a window.
    static ToolsNavigatorRoute *open(const ContentBuilder &builder, const QString &name, bool isCancelable = true);
    using QWidget::show;

    // The dialog page that holds `widget`, or nullptr.
    static WidgetGeneralDialog *of(const QWidget *widget);

    // The preset's veil: the dialog barrier and the busy overlay's default.
    static QColor veilColor();
    // The preset's dialog surface.
    static QColor surfaceColor();
    // What is drawn on the surface without a colour of its own: the close
    // icon and the scroll handle.
    static QColor inkColor();

    bool isCancelable() const { return m_isCancelable; }
    QWidget *content() const { return m_content; }
    QWidget *frame() const;
    ToolsNavigatorRoute *route() const;

    // Closes the dialog this page is on with the result.
    void pop(const QVariant &result = {});
    // A tap outside the frame or on the close icon: closes with true when
    // the dialog is cancelable, else nothing.
    void onCancelTap();
    // Re-reads the design into the frame in place.
    void rebuild();

    // Closes the dialog without a result once `timeout` passed on `clock`
    // without any mouse, touch or key input anywhere in the program.
    // `mayClose`, when given, is asked at that moment; a no starts a new wait.
    void closeWhenIdle(std::chrono::milliseconds timeout, Clock clock, std::function<bool()> mayClose = {});
    // Closes the dialog if its time without input is up, else waits for the
    // rest of it. Its timer calls it; tests with a clock of their own may too.
    void checkIdle();
    bool isClosingWhenIdle() const { return m_idleTimer != nullptr; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attachRoute(ToolsNavigatorRoute *route);
    void relayout();
    void styleScrollBar();
    void armIdleTimer();

    bool m_isCancelable;
    double m_topReserve;
    QWidget *m_background = nullptr;
    QWidget *m_frame = nullptr;
    QScrollArea *m_scroll = nullptr;
    WidgetAppIcon *m_close = nullptr;
    QPointer<QWidget> m_content;
    QPointer<ToolsNavigatorRoute> m_route;
    ToolsEventBus *m_bus = nullptr;
    std::shared_ptr<EventBusSubscriberBase> m_designSubscription;

    QTimer *m_idleTimer = nullptr;
    std::chrono::milliseconds m_idleTimeout{0};
    Clock m_idleClock;
    std::function<bool()> m_mayCloseWhenIdle;
    std::chrono::steady_clock::time_point m_lastInput{};
};
