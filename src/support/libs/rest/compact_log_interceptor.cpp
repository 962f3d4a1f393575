/*
 * Logs HTTP traffic as one entry per request, response or error, and can hold back responses whose
 * URL contains a chosen fragment. The delay settings sit in one function-local static, so they
 * apply to every instance of the interceptor. The three hooks build their text with the static
 * line functions and then let the chain go on.
 */
#include "support/libs/rest/compact_log_interceptor.h"

#include "support/libs/logger/logger.h"
#include "support/libs/rest/http_log_text.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

const QString kTag = u"Request"_s;

struct SlowRequests {
    QString url;
    int ms = 0;
};

SlowRequests &slow()
{
    static SlowRequests s;
    return s;
}

QString target(const QByteArray &method, const QUrl &url)
{
    return QString::fromLatin1(method) + u' ' + url.toString();
}

} // namespace

void CompactLogInterceptor::setSlowRequests(const QString &urlFragment, int delayMs)
{
    // A negative delay becomes 0, which onResponse treats as switched off.
    slow() = SlowRequests{urlFragment, std::max(0, delayMs)};
}

void CompactLogInterceptor::applySlowRequestSettings(bool isOn, const QString &urlFragment, const QString &delayText)
{
    bool ok = false;
    const int ms = delayText.trimmed().toInt(&ok);
    // Anything short of a complete, positive setting clears the earlier one: " 1500 " is taken as
    // 1500 ms, while "1.5", "0" or a blank text turns the delay off.
    if (isOn && !urlFragment.isEmpty() && ok && ms > 0)
        setSlowRequests(urlFragment, ms);
    else
        setSlowRequests({}, 0);
}

QString CompactLogInterceptor::slowRequestsUrl()
{
    return slow().url;
}

int CompactLogInterceptor::slowRequestsMs()
{
    return slow().ms;
}

QString CompactLogInterceptor::requestLine(const HttpRequestOptions &options)
{
    return u"=> ["_s + target(options.method, options.url) + u"] headers["_s + options.headersText() + u"] data["_s
        + HttpLogText::body(options.body) + u']';
}

QString CompactLogInterceptor::responseLine(const HttpResponse &response)
{
    return u"<= ["_s + target(response.request.method, response.request.url) + u"] code["_s
        + QString::number(response.statusCode) + u"] headers["_s + response.headersText() + u"] data["_s
        + HttpLogText::body(response.body) + u']';
}

QString CompactLogInterceptor::errorLine(const HttpClientError &error)
{
    const HttpRequestOptions &request = error.request();
    if (!error.response()) {
        QString text = error.text();
        // The pair "\r\n" has to go first; replacing "\n" alone would leave a stray "\r" in the
        // entry.
        text.replace(u"\r\n"_s, u", "_s).replace(u'\n', u", "_s);
        return u"Request <= ["_s + target(request.method, request.url) + u"] headers["_s + request.headersText()
            + u"] Exception ["_s + HttpClientError::typeName() + u"] ["_s + text + u']';
    }
    const HttpResponse &response = *error.response();
    const QString code = QString::number(response.statusCode);
    // The request held by the error and the one held by its response are both printed, so a
    // difference between them shows in the log.
    return u"Request <= ["_s + target(request.method, request.url) + u"] ERROR "_s + code + u" headers["_s
        + request.headersText() + u"] ["_s + target(response.request.method, response.request.url) + u"] code["_s
        + code + u"] data["_s + HttpLogText::body(response.body) + u']';
}

QCoro::Task<InterceptorResult> CompactLogInterceptor::onRequest(HttpRequestOptions &options)
{
    TaggedLogger::info(kTag, requestLine(options));
    co_return InterceptorResult::next();
}

QCoro::Task<InterceptorResult> CompactLogInterceptor::onResponse(HttpResponse &response)
{
    const SlowRequests settings = slow();
    const QString url = response.request.url.toString();
    // The empty fragment is ruled out explicitly because contains() is true for an empty string,
    // which would slow every response. Case is ignored on both sides.
    if (!settings.url.isEmpty() && settings.ms > 0 && url.toLower().contains(settings.url.toLower())) {
        // Written before the wait, so the log shows when the response arrived as well as when it
        // was passed on.
        TaggedLogger::error(kTag, u"!= ["_s + target(response.request.method, response.request.url) + u"] headers["_s
                                      + response.headersText() + u"] Запрос замедлен!"_s);
        QTimer timer;
        timer.setSingleShot(true);
        // A coarse timer may fire up to 5 % early; the delay is a promise.
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(std::chrono::milliseconds(settings.ms));
        // Suspends only this coroutine; the event loop keeps running, and the timer lives in the
        // coroutine's frame until it fires.
        co_await timer;
    }
    TaggedLogger::info(kTag, responseLine(response));
    co_return InterceptorResult::next();
}

QCoro::Task<InterceptorResult> CompactLogInterceptor::onError(HttpClientError &error)
{
    // Goes to the logger without kTag, as errorLine already starts its text with "Request".
    Logger::instance().log(LogLevel::Error, errorLine(error));
    co_return InterceptorResult::next();
}
