#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// A result that arrives later, for coroutines to await: completed or failed
// once, by whoever holds a copy. Copies share one state. Waiters resume from
// the event loop, never inside the call that completed them, so the
// completing code may go on using its own state. (At the end of the
// process, once the application is gone, they are not resumed at all.)
template <typename T = std::monostate> class AmqpResult final
{
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
        bool done() const { return value.has_value() || error != nullptr; }
    };

public:
    AmqpResult() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->done(); }

    // Only the first completion or failure counts; later ones return false.
    bool complete(T value = T())
    {
        if (m_state->done())
            return false;
        m_state->value = std::move(value);
        resumeWaiters();
        return true;
    }
    bool fail(std::exception_ptr error)
    {
        if (m_state->done())
            return false;
        m_state->error = std::move(error);
        resumeWaiters();
        return true;
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done(); }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        T await_resume() const
        {
            if (state->error)
                std::rethrow_exception(state->error);
            return *state->value;
        }
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    void resumeWaiters()
    {
        std::vector<std::coroutine_handle<>> waiters = std::exchange(m_state->waiters, {});
        // Without an application the process is ending: nobody is left to
        // run the waiters, and resuming them here would run them amid the
        // destruction of everything they use.
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        for (std::coroutine_handle<> handle : waiters)
            QMetaObject::invokeMethod(
                app, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<State> m_state;
};
