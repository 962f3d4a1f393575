#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace ToolsNavigatorDetail {

// The outcome of one route, shared between the route and whoever awaits it,
// so a waiter outlives the route, its page and the navigator alike.
struct Completion {
    bool done = false;
    QVariant result;
    std::vector<std::coroutine_handle<>> waiters;

    // Only the first completion counts. Waiters resume from the event loop,
    // never inside the pop that completed them.
    void complete(const QVariant &value);
};

struct CompletionAwaiter {
    std::shared_ptr<Completion> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    QVariant await_resume() const { return state->result; }
};

} // namespace ToolsNavigatorDetail

class ToolsNavigator;

// One entry of the navigator's stack: a full-window page, or a dialog shown
// over a barrier. The navigator owns it; it completes with the result it was
// closed with, or with nothing when it left without one or was destroyed.
class ToolsNavigatorRoute final : public QObject
{
    Q_OBJECT
public:
    enum class Kind { page, dialog };
    enum class Transition { fade, slide };

    ~ToolsNavigatorRoute() override;

    QString name() const { return m_name; }
    Kind kind() const { return m_kind; }
    // The page or the dialog page that was pushed.
    QWidget *content() const { return m_content; }
    // What the navigator lays into its layer: the page, or barrier and dialog.
    QWidget *container() const { return m_container; }
    bool isActive() const { return m_active; }
    bool isFinished() const { return m_completion->done; }

    // What a back request does on this route. Without a handler the route
    // pops; with one, the handler decides (it may leave the route open).
    void setBackHandler(std::function<void()> handler) { m_backHandler = std::move(handler); }
    // Closes this route wherever it stands in the stack.
    void close(const QVariant &result = {});

    void setBarrierColor(const QColor &color);
    QColor barrierColor() const { return m_barrierColor; }
    bool isBarrierDismissible() const { return m_barrierDismissible; }

    std::shared_ptr<ToolsNavigatorDetail::Completion> completion() const { return m_completion; }

Q_SIGNALS:
    // Emitted once, when the route leaves the stack.
    void finished(const QVariant &result);

private:
    friend class ToolsNavigator;
    ToolsNavigatorRoute(ToolsNavigator *navigator, Kind kind, QString name, QWidget *content);
    void finish(const QVariant &result);

    QPointer<ToolsNavigator> m_navigator;
    Kind m_kind;
    QString m_name;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_container;
    QPointer<QWidget> m_focusBefore;
    // The last widget inside this route that had the focus, given it back
    // when the route is on top again.
    QPointer<QWidget> m_lastFocus;
    std::function<void()> m_backHandler;
    QColor m_barrierColor;
    bool m_barrierDismissible = false;
    bool m_active = true;
    Transition m_transition = Transition::fade;
    std::chrono::milliseconds m_duration{0};
    std::shared_ptr<ToolsNavigatorDetail::Completion> m_completion;
};

// The in-window route stack above the home screen. Pages and dialogs are
// child layers of one window, never windows of their own. Escape (or the
// platform's back key) goes to the busy overlay first, then to the top route.
class ToolsNavigator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolsNavigator)
public:
    static constexpr std::chrono::milliseconds kFadeDuration{200};
    static constexpr std::chrono::milliseconds kSlideDuration{300};
    static constexpr std::chrono::milliseconds kDialogDuration{200};

    ToolsNavigator();
    ~ToolsNavigator() override;

    // The layer the routes are shown in; it is hidden while nothing is shown.
    void attach(QWidget *layer);
    QWidget *layer() const { return m_layer; }

    // Pushes the page with a fade and completes with the result it is popped
    // with. The route is named after the page's class unless a name is given.
    // The navigator owns the page from here on.
    QCoro::Task<QVariant> push(QWidget *page, const QString &name = {});
    // The same, sliding in from the right.
    QCoro::Task<QVariant> pushSliding(QWidget *page, const QString &name = {});
    // Shows a dialog page over a barrier of the given colour that covers the
    // whole window. A tap on the barrier itself closes the dialog without a
    // result when it is dismissible.
    ToolsNavigatorRoute *pushDialog(QWidget *dialogPage, const QString &name, const QColor &barrierColor,
                                    bool barrierDismissible);
    ToolsNavigatorRoute *pushRoute(QWidget *page, const QString &name, ToolsNavigatorRoute::Transition transition);

    // Completes with the route's result; empty when there is no route or it
    // left without a result.
    static QCoro::Task<QVariant> waitFor(ToolsNavigatorRoute *route);

    bool canPop() const { return !m_stack.isEmpty(); }
    // Pops the top route with the result; does nothing when nothing can pop.
    void pop(const QVariant &result = {});
    // Pops every route, without results.
    void clearBackStack();
    // One back request: the busy overlay first, then the top route. Returns
    // whether anything took it.
    bool back();

    int depth() const { return int(m_stack.size()); }
    ToolsNavigatorRoute *top() const { return m_stack.isEmpty() ? nullptr : m_stack.last(); }
    QList<ToolsNavigatorRoute *> routes() const { return m_stack; }

Q_SIGNALS:
    void stackChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ToolsNavigatorRoute;
    ToolsNavigatorRoute *addRoute(ToolsNavigatorRoute *route, ToolsNavigatorRoute::Transition transition,
                                  std::chrono::milliseconds duration);
    void remove(ToolsNavigatorRoute *route, const QVariant &result);
    void animateOut(ToolsNavigatorRoute *route);
    void updateLayerVisibility();
    void onFocusChanged(QWidget *old, QWidget *now);
    void layoutContainers();

    QPointer<QWidget> m_layer;
    QList<ToolsNavigatorRoute *> m_stack;
    // Containers playing their exit animation.
    QList<QPointer<QWidget>> m_leaving;
    bool m_filterInstalled = false;
};
