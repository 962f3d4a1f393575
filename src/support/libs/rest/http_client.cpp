/*
 * Runs a call as a coroutine: fetch passes the options through the request hooks, _send does the
 * transfer, and the result goes through either the response or the error hooks. Each hook may let
 * the call go on, resolve it with an answer or reject it with an error. Interceptors marked as
 * queued handle one failure at a time, by tickets kept in m_queues and the queueReleased signal.
 * Every transfer is bounded in time, and in size while the cap is above 0. A process-wide set of
 * live clients lets all transfers be aborted at exit.
 */
#include "support/libs/rest/http_client.h"

#include "support/tools/tools_metrics.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// An abort can resume the waiting call while the reply is still inside its own code, so the reply
// must not be deleted on the spot.
struct DeleteLater {
    void operator()(QObject *o) const { o->deleteLater(); }
};

// Why the client itself ended a transfer.
struct Cut {
    enum class Reason { none, deadline, size };
    // Set before the abort, because the abort ends the wait and _send then reads the reason to
    // choose its error.
    Reason reason = Reason::none;
    bool answering = false; // the head of an answer came
};

// Cuts for deadline or size do not get here, since _send returns earlier for those. Aborts by
// abortAllTransfers do, and so count as receiveTimeout.
HttpClientError::Type typeOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        // Nothing here aborts a reply except the transfer time-out.
        return HttpClientError::Type::receiveTimeout;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpClientError::Type::badCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::UnknownNetworkError:
        return HttpClientError::Type::connectionError;
    default:
        return HttpClientError::Type::unknown;
    }
}

} // namespace

namespace {

// Every live client; UI thread only.
std::set<HttpClient *> &liveClients()
{
    static std::set<HttpClient *> clients;
    return clients;
}

} // namespace

HttpClient::HttpClient(QObject *parent) : QObject(parent)
{
    // A function-local static runs its initializer once, so the routine is registered by the first
    // client only. Qt calls it while the application object is being destroyed.
    static const bool exitHookInstalled = [] {
        qAddPostRoutine(&HttpClient::abortAllTransfers);
        return true;
    }();
    Q_UNUSED(exitHookInstalled);
    liveClients().insert(this);
    // Redirects are not followed: one could lead a request carrying a bearer
    // token to another host or to plain HTTP.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient()
{
    liveClients().erase(this);
}

void HttpClient::abortAllTransfers()
{
    // The replies are gathered first because a client released by an abort removes itself from the
    // set, which would break a loop over it. QPointer turns null for a reply deleted meanwhile.
    QList<QPointer<QNetworkReply>> replies;
    for (HttpClient *client : liveClients()) {
        for (QNetworkReply *reply : client->m_network.findChildren<QNetworkReply *>())
            replies.append(reply);
    }
    // Each abort finishes its call at once, which may release clients.
    for (const QPointer<QNetworkReply> &reply : std::as_const(replies)) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
}

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor)
{
    m_interceptors.push_back(std::move(interceptor));
}

void HttpClient::insertInterceptor(qsizetype index, std::shared_ptr<HttpInterceptor> interceptor)
{
    // An index out of range is moved to the nearest end: with two interceptors, 5 becomes 2 and
    // appends, and -1 becomes 0.
    index = std::clamp<qsizetype>(index, 0, qsizetype(m_interceptors.size()));
    m_interceptors.insert(m_interceptors.begin() + index, std::move(interceptor));
}

bool HttpClient::isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QCoro::Task<HttpResult> HttpClient::fetch(HttpRequestOptions options)
{
    // The lock gives null when no shared_ptr owns the client. In that case nothing here keeps it
    // alive, and its owner must outlive the call.
    const std::shared_ptr<HttpClient> keepAlive = weak_from_this().lock();
    // Interceptors may be added while a call runs: walk a snapshot.
    const auto chain = m_interceptors;
    for (const auto &interceptor : chain) {
        InterceptorResult step = co_await interceptor->onRequest(options);
        // An answer given here skips both the transfer and the response hooks. A Resolve without a
        // response, or a Reject without an error, counts as "go on".
        if (step.kind == InterceptorResult::Kind::Resolve && step.response)
            co_return HttpResult{std::move(step.response), std::nullopt};
        if (step.kind == InterceptorResult::Kind::Reject && step.error)
            co_return co_await _runErrorChain(std::move(*step.error));
    }
    HttpResult sent = co_await _send(std::move(options));
    if (sent.response)
        co_return co_await _runResponseChain(std::move(*sent.response));
    co_return co_await _runErrorChain(std::move(*sent.error));
}

QCoro::Task<HttpResult> HttpClient::_runResponseChain(HttpResponse response)
{
    const auto chain = m_interceptors;
    for (const auto &interceptor : chain) {
        InterceptorResult step = co_await interceptor->onResponse(response);
        if (step.kind == InterceptorResult::Kind::Resolve && step.response)
            co_return HttpResult{std::move(step.response), std::nullopt};
        // A rejected answer starts the error chain from its first interceptor, including those
        // whose onResponse has already run.
        if (step.kind == InterceptorResult::Kind::Reject && step.error)
            co_return co_await _runErrorChain(std::move(*step.error));
    }
    co_return HttpResult{std::move(response), std::nullopt};
}

QCoro::Task<HttpResult> HttpClient::_runErrorChain(HttpClientError error)
{
    // Counted before the hooks run, so a failure that an interceptor later turns into an answer is
    // still included.
    ToolsMetrics::instance().add(QString::fromLatin1(ToolsMetrics::kHttpFailures), u"status"_s,
                                 error.response() ? QString::number(error.response()->statusCode) : u"none"_s);
    const auto chain = m_interceptors;
    for (const auto &interceptor : chain) {
        // Read once and kept, so that acquire and release stay paired even if the interceptor's
        // reply to isQueued changes during the wait.
        const bool queued = interceptor->isQueued();
        if (queued)
            co_await _acquire(interceptor.get());
        InterceptorResult step;
        try {
            step = co_await interceptor->onError(error);
        } catch (...) {
            // Without this release an exception would leave the turn taken, and every later
            // failure would wait at this interceptor forever.
            if (queued)
                _release(interceptor.get());
            throw;
        }
        if (queued)
            _release(interceptor.get());
        if (step.kind == InterceptorResult::Kind::Resolve && step.response)
            co_return HttpResult{std::move(step.response), std::nullopt};
        // Unlike a reject in the other chains, this one ends the call at once. Starting the error
        // chain again could loop without end.
        if (step.kind == InterceptorResult::Kind::Reject && step.error)
            co_return HttpResult{std::nullopt, std::move(step.error)};
    }
    co_return HttpResult{std::nullopt, std::move(error)};
}

QCoro::Task<void> HttpClient::_acquire(HttpInterceptor *interceptor)
{
    // Two failures arriving together draw tickets 0 and 1. Serving starts at 0, so the first goes
    // straight on and the second waits until _release raises serving to 1. The signal is shared by
    // all queues, so a wake-up may belong to another interceptor and the turn must be tested
    // again.
    Queue &queue = m_queues[interceptor];
    const quint64 ticket = queue.nextTicket++;
    // Tickets keep arrival order; the bounded wait only re-checks the turn.
    while (m_queues[interceptor].serving != ticket)
        co_await qCoro(this, &HttpClient::queueReleased, std::chrono::seconds(1));
}

void HttpClient::_release(HttpInterceptor *interceptor)
{
    ++m_queues[interceptor].serving;
    Q_EMIT queueReleased();
}

QCoro::Task<HttpResult> HttpClient::_send(HttpRequestOptions options)
{
    // A copy, because the error results below move the options away while their message still
    // needs the address.
    const QUrl url = options.url;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()) {
        co_return HttpResult{std::nullopt, HttpClientError(HttpClientError::Type::insecureAddress,
                                                           u"Not a valid absolute URL: "_s + url.toDisplayString(),
                                                           std::move(options))};
    }
    if (scheme != u"https"_s && !(scheme == u"http"_s && isLoopbackHost(url.host()))) {
        co_return HttpResult{
            std::nullopt, HttpClientError(HttpClientError::Type::insecureAddress,
                                          u"Refused to send over "_s + scheme +
                                              u": only HTTPS is allowed, plain HTTP only to loopback hosts (host "_s +
                                              url.host() + u')',
                                          std::move(options))};
    }

    QNetworkRequest request(url);
    for (const auto &[name, value] : options.headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    // This limits silence between bytes, while the deadline timer of the same length limits the
    // whole call.
    request.setTransferTimeout(m_timeoutMs);
    if (scheme == u"https"_s) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(ssl);
    }

    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        options.body ? m_network.sendCustomRequest(request, options.method, *options.body)
                     : m_network.sendCustomRequest(request, options.method));
    // The transfer time-out above starts again with every byte; these two
    // bound the whole answer, in time and in size.
    const auto cut = std::make_shared<Cut>();
    QTimer deadline;
    deadline.setSingleShot(true);
    QNetworkReply *raw = reply.get();
    // The reply is the context object, so the connection ends with it. The status attribute is
    // read before the abort to tell a silent server from a slow one.
    connect(&deadline, &QTimer::timeout, raw, [raw, cut] {
        cut->reason = Cut::Reason::deadline;
        cut->answering = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        raw->abort();
    });
    deadline.start(m_timeoutMs);
    const qint64 cap = m_maxBodyBytes;
    const auto checkSize = [raw, cut, cap](qint64 received) {
        // The first reason stands, so a later size check cannot relabel a deadline. A cap of 0 or
        // less turns the limit off; with a cap of 1000, 1000 bytes pass and 1001 are cut.
        if (cut->reason != Cut::Reason::none || cap <= 0)
            return;
        const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
        if (received > cap || (announced.isValid() && announced.toLongLong() > cap)) {
            cut->reason = Cut::Reason::size;
            raw->abort();
        }
    };
    // When the headers arrive, nothing is counted as received yet, so only an announced length can
    // end the call here. An answer without one is caught by the progress signal.
    connect(raw, &QNetworkReply::metaDataChanged, raw, [checkSize] { checkSize(0); });
    connect(raw, &QNetworkReply::downloadProgress, raw, [checkSize](qint64 received, qint64) { checkSize(received); });
    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished();
    deadline.stop();

    // Both cuts are tested before the reply's own error, which would show no more than a cancelled
    // operation.
    if (cut->reason == Cut::Reason::size) {
        co_return HttpResult{std::nullopt,
                             HttpClientError(HttpClientError::Type::tooLarge,
                                             u"The answer is larger than "_s + QString::number(cap) + u" bytes"_s,
                                             std::move(options))};
    }
    if (cut->reason == Cut::Reason::deadline) {
        co_return HttpResult{std::nullopt,
                             HttpClientError(HttpClientError::Type::receiveTimeout,
                                             (cut->answering ? u"No whole answer within "_s : u"No answer within "_s) +
                                                 QString::number(m_timeoutMs) + u" ms"_s,
                                             std::move(options))};
    }

    // A connection lost mid-answer leaves a status and half a body: that is
    // no answer, however good its head looked.
    const bool transportFailed =
        reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied;
    // Qt numbers its connection and proxy errors below ContentAccessDenied and those drawn from
    // HTTP statuses from there up. A 404 therefore still counts as an answer, while a connection
    // closed halfway does not, even if its status was 200.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() > 0 && !transportFailed) {
        HttpResponse response;
        response.statusCode = status.toInt();
        for (const auto &pair : reply->rawHeaderPairs())
            response.headers.append(pair);
        response.body = reply->readAll();
        // Copied rather than moved, since a failing status needs the options again for its error.
        response.request = options;
        if (response.isSuccess())
            co_return HttpResult{std::move(response), std::nullopt};
        const QString message = u"The server answered with status code "_s + QString::number(response.statusCode);
        co_return HttpResult{std::nullopt, HttpClientError(HttpClientError::Type::badResponse, message,
                                                           std::move(options), std::move(response))};
    }

    const HttpClientError::Type type = typeOf(reply->error());
    QString message = reply->errorString();
    if (type == HttpClientError::Type::receiveTimeout)
        message = u"No answer within "_s + QString::number(m_timeoutMs) + u" ms"_s;
    // Qt's own wording is kept as the inner error, because the message may have been replaced by
    // the time-out text.
    co_return HttpResult{std::nullopt,
                         HttpClientError(type, message, std::move(options), std::nullopt, reply->errorString())};
}
