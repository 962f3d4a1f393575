#include "app/api/request.h"

#include "app/app_translates.h"
#include "app/services/service_auth.h"
#include "support/app/service_locator.h"
#include "support/libs/crash/crash_reporter.h"

using namespace Qt::StringLiterals;

namespace RequestSupport {

QString errorConnectionText()
{
    return AppTranslatesText::toString(AppTranslates::errorConnection);
}

QString errorUnknownText()
{
    return AppTranslatesText::toString(AppTranslates::errorUnknown);
}

QString authErrorTitleText()
{
    return AppTranslatesText::toString(AppTranslates::authErrorTitle);
}

void reportFailure(const RequestError &error)
{
    if (FailedRequestInterceptor::isOutageReported())
        return;
    CrashReporter::captureException(error.type + u": "_s + error.text);
}

bool isTokenRejected(const HttpClientError &error)
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (!locator.isRegistered<ServiceAuth>() || !locator.get<ServiceAuth>().isContainsToken())
        return false;
    // Once per outage, like the report: each automatic retry meets it again.
    if (!FailedRequestInterceptor::isOutageReported())
        Logger::instance().log(
            LogLevel::Info,
            error.isRefreshUnreachable()
                ? u"[Request] 401 kept the token: the authentication service did not answer"_s
                : u"[Request] 401 after the token refresh; the pairing stays, the next try asks again"_s);
    return true;
}

void showAlert(const QString &title, const QString &debugMessage)
{
    // Every alert a person sees is in the log; the window's alert writes its
    // own line.
    if (!RequestUi::current().logsAlerts())
        Logger::instance().log(LogLevel::Error, u"[Request] alert: "_s + title, debugMessage);
    try {
        RequestUi::current().showErrorAlert(title, debugMessage);
    } catch (...) {
        // An alert that cannot be shown must not break the request's caller.
    }
}

} // namespace RequestSupport
