#pragma once

#include "support/libs/rest/http_interceptor.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// The outcome of one call: the answer or the failure, never both.
struct HttpResult {
    std::optional<HttpResponse> response;
    std::optional<HttpClientError> error;
    bool isOk() const { return response.has_value(); }
};

// An HTTP client over QNetworkAccessManager with an interceptor chain.
// HTTPS is verified against the system's certificate authorities; plain HTTP
// is sent only to loopback hosts (a local test server), anything else fails
// with an insecureAddress error before a byte leaves the machine.
// Shared ownership: a call in flight holds its client, so the owner may let
// go of it mid-call and the call still ends (at the latest at its time-out)
// instead of waiting forever on a transfer that went with the client.
class HttpClient final : public QObject, public std::enable_shared_from_this<HttpClient>
{
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 30'000;
    // The platform's answers are small JSON records; anything near this is
    // not one of them.
    static constexpr qint64 kDefaultMaxBodyBytes = 1024 * 1024;

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // The whole call, from sending to the last byte of the answer, must end
    // within this time, or it fails with a time-out: a server that drips its
    // answer cannot hold a request for longer.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }
    // An answer announced or grown larger than this is cut off and fails the
    // call (tooLarge), before it can fill the memory.
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }

    void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);
    void insertInterceptor(qsizetype index, std::shared_ptr<HttpInterceptor> interceptor);
    const std::vector<std::shared_ptr<HttpInterceptor>> &interceptors() const { return m_interceptors; }

    // Runs the whole chain; failures come back as values.
    QCoro::Task<HttpResult> fetch(HttpRequestOptions options);

    static bool isLoopbackHost(const QString &host);

    // Ends every transfer of every client now, each as a failed call; for the
    // end of the process, when no time-out will fire any more.
    static void abortAllTransfers();

Q_SIGNALS:
    // A queued interceptor finished with one failure.
    void queueReleased();

private:
    QCoro::Task<HttpResult> _send(HttpRequestOptions options);
    QCoro::Task<HttpResult> _runErrorChain(HttpClientError error);
    QCoro::Task<HttpResult> _runResponseChain(HttpResponse response);
    QCoro::Task<void> _acquire(HttpInterceptor *interceptor);
    void _release(HttpInterceptor *interceptor);

    struct Queue {
        quint64 nextTicket = 0;
        quint64 serving = 0;
    };

    QNetworkAccessManager m_network;
    std::vector<std::shared_ptr<HttpInterceptor>> m_interceptors;
    std::unordered_map<HttpInterceptor *, Queue> m_queues;
    int m_timeoutMs = kDefaultTimeoutMs;
    qint64 m_maxBodyBytes = kDefaultMaxBodyBytes;
};
