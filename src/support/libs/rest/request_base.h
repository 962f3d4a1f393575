/*
 * Drives a call from its start to the callbacks. send() starts _run(), which awaits the call, then
 * waits on a shared Pending that either _run() or cancel() settles, whichever comes first. A
 * failure goes through _classify(), whose virtual hooks let a subclass choose the kind of error.
 * The result then reaches _notify(), which offers it to the registered executors and callbacks; a
 * cancelled run skips that step. Run one send() at a time, since the flags, the overlay key and
 * m_pending belong to the object, not to the run.
 */
#pragma once

#include "support/libs/logger/logger.h"
#include "support/libs/rest/error_executor.h"
#include "support/libs/rest/request_ui.h"
#include "support/libs/rest/response_details.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <vector>

// Runs one REST call and turns every outcome into a ResponseDetails: success,
// an HTTP error answer (API error), a failure without an answer (network
// error) or an internal failure (unhandled error). Errors go to prioritised
// executors; the progress overlay is always hidden before callbacks run.
// `send()` never throws for a failure of the call.
//
// Create it with std::make_shared when callbacks or the overlay outlive the
// caller's frame; `send()` keeps a shared instance alive until it returns.
template <typename T>
class RequestBase : public std::enable_shared_from_this<RequestBase<T>>
{
public:
    using Call = std::function<QCoro::Task<T>()>;
    using Details = ResponseDetails<T>;

    // `mapper` must not be null: catchErrorApiHttpException() dereferences it unchecked for an
    // HTTP error answer.
    RequestBase(Call call, std::shared_ptr<const RequestExceptionMapperBase> mapper)
        : m_call(std::move(call)), m_mapper(std::move(mapper))
    {
        m_displayFunction = [](const std::optional<QString> &text) {
            if (text)
                RequestUi::current().showErrorToast(*text);
        };
    }
    virtual ~RequestBase() = default;
    RequestBase(const RequestBase &) = delete;
    RequestBase &operator=(const RequestBase &) = delete;

    // Every progress overlay of this program can be dismissed by the user.
    RequestBase &withProgressDialog()
    {
        m_withProgress = true;
        m_isCancelable = true;
        return *this;
    }
    RequestBase &onShowProgress(std::function<void()> callback) { return _append(m_onShowProgress, std::move(callback)); }
    RequestBase &onHideProgress(std::function<void()> callback) { return _append(m_onHideProgress, std::move(callback)); }
    RequestBase &onResponse(std::function<void(const T &)> callback) { return _append(m_onResponse, std::move(callback)); }
    RequestBase &onFinish(std::function<void(const Details &)> callback) { return _append(m_onFinish, std::move(callback)); }
    RequestBase &onFinishWithError(std::function<void(const Details &)> callback)
    {
        return _append(m_onFinishWithError, std::move(callback));
    }

    // A handler for a code shuts out the default ones for that code: with one for 404 and a
    // default, a 404 reaches only the first and a 500 only the default.
    RequestBase &onErrorApi(std::function<void(const RequestException &)> handler, int forCode)
    {
        ErrorExecutor<RequestException> e;
        e.forCode = forCode;
        e.handler = std::move(handler);
        m_apiExecutors.push_back(std::move(e));
        return *this;
    }
    RequestBase &onErrorApiDefault(std::function<void(const RequestException &)> handler)
    {
        return _appendDefault(m_apiExecutors, std::move(handler));
    }
    RequestBase &onErrorNetworkDefault(std::function<void(const RequestError &)> handler)
    {
        return _appendDefault(m_networkExecutors, std::move(handler));
    }
    // Also the fallback for network and API errors that no executor of their own list took.
    RequestBase &onErrorUnhandledDefault(std::function<void(const RequestError &)> handler)
    {
        return _appendDefault(m_unhandledExecutors, std::move(handler));
    }

    QCoro::Task<Details> send()
    {
        // Null when no shared_ptr owns the object; the owner must then keep it alive until send()
        // returns.
        const auto keepAlive = this->weak_from_this().lock();
        // Cleared for each run, so an object that was cancelled earlier can be sent again.
        m_skipped = false;
        m_errorDisplayed = false;
        const auto pending = std::make_shared<Pending>();
        m_pending = pending;
        if (m_withProgress)
            _showProgress();
        // The call runs on its own so that a cancel can end this wait at once;
        // its late answer is then dropped.
        _run(m_call, pending, m_alive, this);
        // A call that finishes without suspending has settled `pending` inside _run() already, and
        // there is nothing to wait for.
        if (!pending->done) {
            QFuture<void> settled = pending->promise.future();
            co_await settled;
        }
        m_pending.reset();
        // A cancel wins even if a result was stored just before send() resumed. No executor or
        // finish callback runs on this path, and cancel() has already hidden the overlay.
        if (m_skipped || !pending->result)
            co_return Details::unhandled(RequestError::fromText(QStringLiteral("Was Skip")));
        Details details = std::move(*pending->result);
        _hideProgress();
        _notify(details);
        co_return details;
    }

    // The caller stops waiting: the overlay goes, and send() reports "Was Skip"
    // at once, whatever the call brings later.
    void cancel()
    {
        _hideProgress();
        // Set before settle(), so that send() finds it however soon it resumes.
        m_skipped = true;
        // Empty when no send() is waiting; the cancel then ends nothing, and the next send()
        // clears the flag.
        if (const auto pending = m_pending.lock())
            pending->settle();
    }

    // Handlers that show their own text should go through here: the flag keeps _notify() from
    // making its closing call without text.
    void displayError(const std::optional<QString> &text)
    {
        m_errorDisplayed = true;
        if (m_displayFunction)
            m_displayFunction(text);
    }

    bool isSkipped() const { return m_skipped; }
    bool isErrorDisplayed() const { return m_errorDisplayed; }

protected:
    virtual Details catchErrorNetwork(const RequestError &error) { return Details::network(error); }

    virtual Details catchErrorApiHttpException(const HttpClientError &error)
    {
        // _classify() comes here only with a response; the check covers subclasses that call this
        // directly.
        if (!error.response())
            return Details::unhandled(
                RequestError::fromText(QStringLiteral("The HTTP error has no response: ") + error.text()));
        // The mapper may throw on a body it cannot accept; _classify() catches that and turns it
        // into an internal error.
        return Details::api(m_mapper->instanceException(*error.response()));
    }

    // Reached when one of the other hooks, or the mapper, throws while a failure is being
    // classified.
    virtual Details catchInternalError(const RequestError &error)
    {
        TaggedLogger::error(QStringLiteral("RequestBase catchInternalError"),
                            QStringLiteral("\n\nException[") + error.type + QStringLiteral("][\n") + error.text
                                + QStringLiteral("\n]"));
        return Details::unhandled(error);
    }

    // Replaces the toast. The new function must accept nullopt, which _notify() passes when no
    // text was displayed; an empty function shows nothing.
    void setDisplayFunction(std::function<void(const std::optional<QString> &)> display)
    {
        m_displayFunction = std::move(display);
    }
    void hideProgressNow() { _hideProgress(); }

    std::vector<ErrorExecutor<RequestException>> m_apiExecutors;
    std::vector<ErrorExecutor<RequestError>> m_networkExecutors;
    std::vector<ErrorExecutor<RequestError>> m_unhandledExecutors;

private:
    template <typename F>
    RequestBase &_append(std::vector<F> &list, F callback)
    {
        list.push_back(std::move(callback));
        return *this;
    }

    template <typename E>
    RequestBase &_appendDefault(std::vector<ErrorExecutor<E>> &list, std::function<void(const E &)> handler)
    {
        ErrorExecutor<E> e;
        e.isDefault = true;
        e.handler = std::move(handler);
        list.push_back(std::move(e));
        return *this;
    }

    // Rethrows to recover the static type, which an exception_ptr hides. HttpClientError must be
    // caught before std::exception so that the HTTP details are kept.
    static RequestError _errorOf(std::exception_ptr failure)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const HttpClientError &e) {
            return RequestError::fromHttp(e);
        } catch (const std::exception &e) {
            return RequestError{QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what()), {}};
        } catch (...) {
            return RequestError{QStringLiteral("unknown"), QStringLiteral("unknown exception"), {}};
        }
    }

    // What one send() waits for: the call's outcome, or a cancel.
    struct Pending
    {
        // Started at once, so that settle() can finish the promise at any time.
        Pending() { promise.start(); }
        void settle()
        {
            // Both the call and a cancel may settle the same run; only the first finishes the
            // promise.
            if (!done) {
                done = true;
                promise.finish();
            }
        }
        QPromise<void> promise;
        std::optional<Details> result;
        bool done = false;
    };

    // Owns a copy of the call, so the transfer may outlive a cancelled request.
    static QCoro::Task<void> _run(Call call, std::shared_ptr<Pending> pending, std::weak_ptr<bool> alive,
                                  RequestBase *self)
    {
        // The call is a parameter and so lives in this coroutine's frame. A coroutine lambda reads
        // its captures from that object, which must outlast the task.
        std::optional<T> data;
        std::exception_ptr failure;
        try {
            QCoro::Task<T> task = call();
            data.emplace(co_await task);
        } catch (...) {
            // Only stored here: classifying needs `self`, which may be gone by now and is checked
            // first.
            failure = std::current_exception();
        }
        // Nothing before this line may touch `self`. A cancelled run is done already, and a
        // destroyed request has released m_alive.
        if (pending->done || !alive.lock())
            co_return;
        // The result must be in place before settle(), because send() treats a settled run without
        // one as skipped.
        pending->result = data ? Details::success(std::move(*data)) : self->_classify(failure);
        pending->settle();
    }

    // The inner try sorts the call's failure and catches all of it, so the outer one sees only
    // what the handlers and hooks throw themselves.
    Details _classify(std::exception_ptr failure)
    {
        try {
            try {
                std::rethrow_exception(failure);
            } catch (const Details &details) {
                // A call may throw a finished Details to set its own outcome; it passes through
                // unchanged.
                return details;
            } catch (const RequestException &e) {
                return Details::api(e);
            } catch (const HttpClientError &e) {
                if (e.response())
                    return catchErrorApiHttpException(e);
                return catchErrorNetwork(RequestError::fromHttp(e));
            } catch (...) {
                // Any other exception from the call, whatever its type, counts as a network error
                // and not as an internal one.
                return catchErrorNetwork(_errorOf(std::current_exception()));
            }
        } catch (...) {
            return catchInternalError(_errorOf(std::current_exception()));
        }
    }

    void _showProgress()
    {
        // Removes an overlay left from before. The hide callbacks therefore run once ahead of the
        // show callbacks, and again when the run ends.
        _hideProgress();
        if (m_withProgress) {
            // The overlay keeps the entry for its hide delay after send()
            // returned: a back press then must not reach a request that is gone.
            std::weak_ptr<bool> alive = m_alive;
            m_progressKey = RequestUi::current().showProgress(m_isCancelable, [this, alive] {
                if (alive.lock())
                    cancel();
            });
        }
        for (const auto &callback : m_onShowProgress)
            callback();
    }

    void _hideProgress()
    {
        if (m_progressKey) {
            // The key is cleared before the UI is called, so a nested call cannot hide the same
            // overlay twice.
            const QString key = *std::exchange(m_progressKey, std::nullopt);
            RequestUi::current().hideProgress(key);
        }
        // These run even when no overlay was up, so hide callbacks must tolerate calls without a
        // matching show.
        for (const auto &callback : m_onHideProgress)
            callback();
    }

    // Runs every matching executor of one group, in the order of registration. Handlers must not
    // add to the list being walked, as push_back may move its elements.
    template <typename E>
    static bool _offer(const std::vector<ErrorExecutor<E>> &executors, const E &error, bool defaults)
    {
        bool handled = false;
        for (const auto &executor : executors) {
            if (executor.isDefault != defaults)
                continue;
            // Only API errors carry a status code; an executor without a code accepts each of
            // them.
            if constexpr (std::is_same_v<E, RequestException>) {
                if (executor.forCode && *executor.forCode != error.statusCode())
                    continue;
            }
            if (executor.handler)
                executor.handler(error);
            // Counts as handled even with an empty handler, which is a way to silence an error.
            handled = true;
        }
        return handled;
    }

    template <typename E>
    static bool _offerAll(const std::vector<ErrorExecutor<E>> &executors, const E &error)
    {
        // The short circuit sets the priority: defaults are asked only when no specific executor
        // matched.
        return _offer(executors, error, false) || _offer(executors, error, true);
    }

    void _notify(const Details &details)
    {
        if (details.isError) {
            if (details.networkError) {
                // An error nobody took moves on to the unhandled executors, so one handler there
                // can serve all three kinds.
                if (!_offerAll(m_networkExecutors, *details.networkError))
                    _offerAll(m_unhandledExecutors, *details.networkError);
            } else if (details.apiError) {
                if (!_offerAll(m_apiExecutors, *details.apiError))
                    _offerAll(m_unhandledExecutors, RequestError{QStringLiteral("RequestException"),
                                                                 details.apiError->toString(), {}});
            } else if (details.unhandledError) {
                _offerAll(m_unhandledExecutors, *details.unhandledError);
            }
        } else if (details.data) {
            for (const auto &callback : m_onResponse)
                callback(*details.data);
        }
        // Runs after success too, passing no text; the default display function ignores that.
        if (!m_errorDisplayed)
            displayError(std::nullopt);
        // Error finishers come before the general ones, and a failed run calls both lists.
        if (details.isError)
            for (const auto &callback : m_onFinishWithError)
                callback(details);
        for (const auto &callback : m_onFinish)
            callback(details);
    }

    Call m_call;
    // Gone with the request; the overlay's cancel callback checks it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<const RequestExceptionMapperBase> m_mapper;
    bool m_withProgress = false;
    bool m_isCancelable = false;
    bool m_skipped = false;
    bool m_errorDisplayed = false;
    std::optional<QString> m_progressKey;
    // Weak, because the run itself owns its Pending; cancel() then cannot reach a run that has
    // ended.
    std::weak_ptr<Pending> m_pending;
    std::function<void(const std::optional<QString> &)> m_displayFunction;
    std::vector<std::function<void()>> m_onShowProgress;
    std::vector<std::function<void()>> m_onHideProgress;
    std::vector<std::function<void(const T &)>> m_onResponse;
    std::vector<std::function<void(const Details &)>> m_onFinish;
    std::vector<std::function<void(const Details &)>> m_onFinishWithError;
};
