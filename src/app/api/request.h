#pragma once

#include "app/api/request_exception_mapper.h"
#include "support/libs/rest/failed_request_interceptor.h"
#include "support/libs/rest/request_base.h"

#include <memory>

// The parts of Request that do not depend on the result type.
namespace RequestSupport {
QString errorConnectionText();
QString errorUnknownText();
QString authErrorTitleText();
// Reports a failure without an answer (or an internal one) to the crash
// reporter, unless an outage already reported stands behind it.
void reportFailure(const RequestError &error);
// Whether a 401 that survived the token refresh came while a token is held:
// then the platform refused the display's credentials. Logged; the pairing
// and the token data stay, since an incident of the identity service would
// otherwise unpair every display of a chain, and the next try refreshes again.
bool isTokenRejected(const HttpClientError &error);
// Logs the alert at error level and shows it.
void showAlert(const QString &title, const QString &debugMessage);
} // namespace RequestSupport

// The application's request: default alerts, crash reports for every failure
// and the handling of a rejected token (HTTP 401).
template <typename T>
class Request final : public RequestBase<T>
{
public:
    using Call = typename RequestBase<T>::Call;
    using Details = ResponseDetails<T>;

    explicit Request(Call call, bool isAutoCatchTokenError = true, bool isShowDefaultErrors = true)
        : RequestBase<T>(std::move(call), std::make_shared<RequestExceptionMapper>()),
          m_isAutoCatchTokenError(isAutoCatchTokenError), m_isShowDefaultErrors(isShowDefaultErrors)
    {
        if (!m_isShowDefaultErrors)
            return;
        this->onErrorNetworkDefault([this](const RequestError &error) {
            m_debugMessage = error.text;
            this->displayError(RequestSupport::errorConnectionText());
        });
        this->onErrorApiDefault([this](const RequestException &error) {
            m_debugMessage = error.toString();
            this->displayError(error.displayText());
        });
        this->onErrorUnhandledDefault([this](const RequestError &error) {
            m_debugMessage = error.text;
            this->displayError(RequestSupport::errorUnknownText());
        });
        this->setDisplayFunction([this](const std::optional<QString> &text) {
            if (text)
                RequestSupport::showAlert(*text, m_debugMessage);
        });
    }

    static std::shared_ptr<Request> create(Call call, bool isAutoCatchTokenError = true, bool isShowDefaultErrors = true)
    {
        return std::make_shared<Request>(std::move(call), isAutoCatchTokenError, isShowDefaultErrors);
    }

    bool isAutoCatchTokenError() const { return m_isAutoCatchTokenError; }
    bool isShowDefaultErrors() const { return m_isShowDefaultErrors; }
    const QString &debugMessage() const { return m_debugMessage; }

protected:
    Details catchErrorNetwork(const RequestError &error) override
    {
        RequestSupport::reportFailure(error);
        return Details::network(error);
    }

    Details catchErrorApiHttpException(const HttpClientError &error) override
    {
        m_failedReporter.onError(error);
        if (m_isAutoCatchTokenError && error.response() && error.response()->statusCode == 401 &&
            RequestSupport::isTokenRejected(error) && m_isShowDefaultErrors) {
            this->hideProgressNow();
            this->displayError(RequestSupport::authErrorTitleText());
        }
        return RequestBase<T>::catchErrorApiHttpException(error);
    }

    Details catchInternalError(const RequestError &error) override
    {
        RequestSupport::reportFailure(error);
        return RequestBase<T>::catchInternalError(error);
    }

private:
    bool m_isAutoCatchTokenError;
    bool m_isShowDefaultErrors;
    QString m_debugMessage;
    FailedRequestInterceptor m_failedReporter{FailedRequestInterceptor::BodyLimit::small,
                                              FailedRequestInterceptor::BodyLimit::small};
};
