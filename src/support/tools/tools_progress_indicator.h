#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

class QWidget;

// Thrown into a task run under the busy overlay when the user cancels it.
class ProgressCancelledError final : public std::exception
{
public:
    const char *what() const noexcept override { return "cancelled by the user"; }
};

// The full-window busy overlay. Callers ask for it by key: one overlay stands
// for any number of outstanding requests; it appears at the first show and
// leaves a moment after the last matching hide, so back-to-back requests do
// not make it flicker. It sits above everything, dialogs included.
class ToolsProgressIndicator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolsProgressIndicator)
public:
    using Key = quint64;
    using Builder = std::function<QWidget *(QWidget *parent)>;

    static constexpr std::chrono::milliseconds kHideDelay{100};
    static constexpr std::chrono::milliseconds kFadeDuration{500};

    ToolsProgressIndicator();
    ~ToolsProgressIndicator() override;

    // The layer the overlay is shown in. Requests made before there is one
    // are shown once it is attached.
    void attach(QWidget *layer);
    QWidget *layer() const { return m_layer; }

    // Replaces the overlay's content. The default is a dark veil with a
    // spinner; start-up installs the design's own.
    void setDialogBuilder(Builder builder);

    // Adds a request and returns its key. A cancelable request is dropped by
    // a back request (Escape) when it is the oldest; onCancel then runs.
    Key show(bool isCancelable = true, std::function<void()> onCancel = {});
    // Waits the hide delay, then drops the request. An unknown key changes
    // nothing.
    QCoro::Task<void> hide(Key key);
    // The same for a caller that does not wait: a timer, not a coroutine, so
    // one still pending when the program ends goes with the indicator.
    void hideLater(Key key);

    // Runs `work` under the overlay. The result comes once the overlay is
    // hidden again; when the user cancels, the task fails at once with
    // ProgressCancelledError and the work's eventual result is dropped.
    template <typename T> QCoro::Task<T> run(QCoro::Task<T> work, bool isCancelable = true);

    // A back request while the overlay is shown: the oldest request is
    // cancelled when it may be. The overlay always takes the request.
    bool handleBack();

    bool isShown() const { return m_overlay != nullptr; }
    QWidget *overlay() const { return m_overlay; }
    int requestCount() const { return int(m_requests.size()); }
    bool contains(Key key) const;

Q_SIGNALS:
    void shownChanged(bool shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct DialogParams {
        Key key = 0;
        bool isCancelable = true;
        std::function<void()> onCancel;
    };

    template <typename T> struct Race;
    template <typename T> static QCoro::Task<void> drive(QCoro::Task<T> work, std::shared_ptr<Race<T>> race);

    void updateState();
    void showOverlay();
    void removeOverlay();
    void removeRequest(Key key);

    QList<DialogParams> m_requests;
    Key m_nextKey = 1;
    Builder m_builder;
    QPointer<QWidget> m_layer;
    QPointer<QWidget> m_overlay;
    QPointer<QWidget> m_focusBefore;
};

// ---------------------------------------------------------------------------

// Whichever ends first, the work or a cancel, decides the outcome.
template <typename T> struct ToolsProgressIndicator::Race {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr error;
    bool cancelled = false;
    bool done = false;
    std::coroutine_handle<> waiter;

    void finish()
    {
        if (done)
            return;
        done = true;
        if (auto handle = std::exchange(waiter, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    // Holds a plain pointer: the awaiting frame keeps the race alive, and a
    // temporary owning one inside co_await is not destroyed reliably by
    // every compiler.
    struct Awaiter {
        Race *race;
        bool await_ready() const noexcept { return race->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

template <typename T>
QCoro::Task<void> ToolsProgressIndicator::drive(QCoro::Task<T> work, std::shared_ptr<Race<T>> race)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
            if (!race->done)
                race->value.emplace();
        } else {
            auto value = co_await std::move(work);
            if (!race->done)
                race->value.emplace(std::move(value));
        }
    } catch (...) {
        if (!race->done)
            race->error = std::current_exception();
    }
    race->finish();
}

template <typename T> QCoro::Task<T> ToolsProgressIndicator::run(QCoro::Task<T> work, bool isCancelable)
{
    auto race = std::make_shared<Race<T>>();
    const Key key = show(isCancelable, [race] {
        if (race->done)
            return;
        race->cancelled = true;
        race->error = std::make_exception_ptr(ProgressCancelledError());
        race->finish();
    });
    QPointer<ToolsProgressIndicator> self(this);
    drive<T>(std::move(work), race);
    co_await typename Race<T>::Awaiter{race.get()};
    // A cancel already started the hide of its own request.
    if (!race->cancelled && self)
        co_await self->hide(key);
    if (race->error)
        std::rethrow_exception(race->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*race->value);
}
