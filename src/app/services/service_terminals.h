#pragma once

#include "app/api/api_unknown_error.h"
#include "app/models/connect_response.h"
#include "app/models/root_payload.h"
#include "app/models/task_data.h"
#include "support/libs/rest/response_details.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QLatin1StringView>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// This display's own terminal id and the platform's answer to its connect call
// (broker settings and terminal configuration). Both survive restarts. The
// answer holds the broker password: it is never logged.
class ServiceTerminals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceTerminals)
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // How long sendConnect waits for the broker listener to run.
    static constexpr std::chrono::seconds kListenTimeout{30};
    // The longest wait between renewal attempts after failures.
    static constexpr std::chrono::seconds kMaxRenewalRetry{60};

    // The link to the terminal as the connection sequence, the renewal and
    // the resubscription after a broker reconnect have last seen it.
    enum class LinkState { unknown, live, failing };

    static constexpr QLatin1StringView keyStorage{"ServiceTerminals.keyStorage"};
    static constexpr QLatin1StringView keyTerminalId{"ServiceTerminals.keyTerminalId"};

    ServiceTerminals();
    ~ServiceTerminals() override;

    // Restores the saved connect answer (unreadable text counts as none: logged,
    // reported and removed) and the terminal id; on first run creates a random
    // UUID v4 and saves it.
    void init();

    // Keeps the answer and saves it; none forgets it and removes the saved copy.
    void setData(const std::optional<ConnectResponse> &response);
    // Forgets the connect answer and stops the renewal timer.
    void clear();
    void onDispose();

    const std::optional<ConnectResponse> &getData() const { return m_data; }
    const QString &getTerminalId() const { return m_terminalId; }
    // The held answer's terminal configuration data, if any.
    std::optional<TerminalConfigData> configData() const;

    // The PIN that opens the staff settings: the platform's when it gave one
    // (an empty text included, and "" for a value that is not a text, which
    // no entry matches), else the installation's default.
    QString getSettingsPin() const;

    // A new terminal configuration from an "update_config" message. Replaces
    // the held answer's configuration in memory only (the saved answer keeps
    // the one from the last connect); without an answer nothing changes.
    void updateConfig(const TerminalConfigData &data);

    // Registers this display with the terminals service, keeps the answer and
    // starts the broker listener on the broker it names. Succeeds when the
    // listener runs; the details carry the failure otherwise (the listener's
    // failure, or its silence for kListenTimeout, as a network error). The
    // busy overlay covers the request unless withProgressDialog is false (a
    // retry nobody waits at). An answer for a pairing that is gone by the time
    // it comes is dropped: no data and no error.
    QCoro::Task<ResponseDetails<ConnectResponse>> sendConnect(bool isShowDefaultErrors = true,
                                                              bool withProgressDialog = true);
    // Asks the paired terminal's component to send this display its updates;
    // its answer carries the current guest context, which is applied. No data
    // and no error when unpaired (nothing is sent), or when the pairing it was
    // sent for is gone by the time it is answered (the answer is dropped). A
    // task answer other than "done" is an unhandled error whose type is
    // "FailedSubscribeError".
    QCoro::Task<ResponseDetails<TaskResponse>> sendSubscribe(bool withProgressDialog = false,
                                                              bool isShowDefaultErrors = true);

    // The renewal: a check every subscriptionCheckPeriod; a subscription older
    // than three quarters of the session time-out is renewed.
    void startSubscriptionTimer();
    void updateSubscribedAt();
    bool isSubscriptionTimerActive() const { return m_renewalTimer && m_renewalTimer->isActive(); }
    // The renewal age in minutes for a session time-out (halves away from zero).
    static int renewalAgeMinutes(int sessionTimeoutMinutes);

    // Seams for tests: the monotonic clock and the check period.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setCheckPeriod(std::chrono::milliseconds period) { m_checkPeriod = period; }

    LinkState linkState() const { return m_linkState; }
    // One line for staff (the status dialog): live, or down since when, how
    // many tries failed and when the next one comes.
    QString linkStatusText() const;
    // A failed try of `step`, named by its log text ("Failed connect to
    // terminals"). Only a change is logged and reported: the first failure
    // of an outage, or another step failing; the repeats of an outage stay
    // out of the log and the crash reporter. `nextTry`: the wait before the
    // next automatic try, none when nothing retries by itself.
    void noteLinkFailure(const QString &step, const QString &error,
                         std::optional<std::chrono::milliseconds> nextTry = std::nullopt);
    // Subscribed: an outage, if any, is over (logged once).
    void noteLinkLive();
    // A sequence that does not retry by itself (the pairing in the connect
    // dialog) left a paired display without its link: noted as a failure,
    // and the one sequence that retries (the home screen's) is asked to take
    // over.
    void handOverLink(const QString &step, const QString &error);

    // "FailedSubscribeError" or "FailedSubscribeError: " + message.
    static QString failedSubscribeText(const std::optional<QString> &message);
    // The error of a failed connect or subscription as one text: the API
    // error, else the network error, else the unhandled error, else
    // ApiUnknownError("Failed terminals connect").
    template <typename T>
    static QString errorText(const ResponseDetails<T> &details)
    {
        return responseErrorText(details, ApiUnknownError{QStringLiteral("Failed terminals connect")});
    }

Q_SIGNALS:
    void linkStateChanged();
    void linkHandedOver();

private:
    void _registerSecrets() const;
    void _onRenewalCheck();
    void _startRenewalTimer(std::chrono::milliseconds delay);
    QCoro::Task<void> _renew(bool isShowDefaultErrors);
    QCoro::Task<void> _resubscribeAfterReconnect();
    QCoro::Task<std::optional<QString>> _startListenWithin(RabbitMQConfig config);
    // The pairing a request is sent for, to check its answer against.
    struct AskedFor {
        std::optional<RootPayload> payload;
        quint64 pairing = 0;
    };
    AskedFor _askedFor() const;
    // Whether that pairing still holds; logs the dropped answer if not.
    bool _isStillPaired(const AskedFor &askedFor, const QString &answer) const;

    QString m_terminalId;
    std::optional<ConnectResponse> m_data;
    // Counts the unpairings (clear()), so that an answer asked for before one
    // is known for what it is, even when the same terminal was paired again.
    quint64 m_pairing = 0;
    QPointer<QTimer> m_renewalTimer;
    std::optional<std::chrono::steady_clock::time_point> m_subscribedAt;
    int m_renewalFailures = 0;
    LinkState m_linkState = LinkState::unknown;
    QString m_failingStep;
    int m_failedTries = 0;
    QDateTime m_downSince;
    std::optional<QDateTime> m_nextTryAt;
    Clock m_clock;
    std::chrono::milliseconds m_checkPeriod;
};
