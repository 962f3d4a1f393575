/*
 * Keeps the display's terminal id and connect answer in storage and holds the subscription to the
 * paired terminal alive. A connect stores its answer and then starts the broker listener; a
 * successful subscription stamps its time, arms a one-shot timer and applies the returned guest
 * context. When the timer fires, the check either arms it again or renews, and failed renewals
 * come back at growing intervals. Both requests compare a snapshot of the pairing, taken before
 * sending, with the state at the answer, so late answers change nothing. init() has to run before
 * either request, because both send the terminal id it loads.
 */
#include "app/services/service_terminals.h"

#include "app/api/request.h"
#include "app/api/terminals_rest_client.h"
#include "app/services/service_app_context.h"
#include "app/services/service_device.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/stored_record.h"
#include "configs/app_settings.h"
#include "configs/config_product.h"
#include "support/app/service_locator.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/logger/logger.h"
#include "support/libs/rest/failed_request_interceptor.h"
#include "support/tools/tools_storage.h"
#include "support/utils/utils_async.h"
#include "support/utils/utils_redaction.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QUuid>

#include <cmath>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Looked up inside the request lambdas, at the moment of sending, so a client registered later is
// picked up by the next request.
TerminalsRestClient &terminalsClient()
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (locator.isRegistered<TerminalsRestClient>())
        return locator.get<TerminalsRestClient>();
    static TerminalsRestClient fallback; // the process's one client when none is registered
    return fallback;
}

// Carries the outcome of a listener start to whoever still waits for it; the
// waiter may have given up (time-out) before the listener answers.
class ListenOutcome final : public QObject
{
    Q_OBJECT
public:
    // None after finish() means that the listener runs; the value means nothing until done is
    // true.
    std::optional<QString> error;
    // Tells an outcome from a time-out, and shows a result that came before anyone waited for the
    // signal.
    bool done = false;
    void finish(std::optional<QString> e)
    {
        // Both fields are set before the signal, so whoever it wakes reads a complete outcome.
        error = std::move(e);
        done = true;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

// Both parameters are taken by value: the coroutine frame then shares ownership of the outcome,
// and a start that ends after the waiter gave up still has a live object to write to. Exceptions
// become text here because the coroutine runs detached, with no caller to catch them.
QCoro::Task<void> runListen(RabbitMQConfig config, std::shared_ptr<ListenOutcome> outcome)
{
    try {
        co_await di<ServiceRabbit>().startListen(std::move(config));
        outcome->finish(std::nullopt);
    } catch (const std::exception &e) {
        outcome->finish(QString::fromUtf8(e.what()));
    } catch (...) {
        outcome->finish(u"The broker listener failed"_s);
    }
}

} // namespace

// The default clock is monotonic, so a change of the system time neither ages nor rejuvenates a
// subscription.
ServiceTerminals::ServiceTerminals()
    : m_clock([] { return std::chrono::steady_clock::now(); }), m_checkPeriod(ConfigProduct().subscriptionCheckPeriod())
{
    // A new link knows of no outage yet.
    FailedRequestInterceptor::setOutageReported(false);
}

ServiceTerminals::~ServiceTerminals() = default;

void ServiceTerminals::init()
{
    m_data = restoreStoredRecord<ConnectResponse>(QString(keyStorage));
    // A restored password needs registering just like a fresh one, since no connect may happen in
    // this run before something is logged.
    _registerSecrets();

    ToolsStorage &storage = di<ToolsStorage>();
    m_terminalId = storage.getString(QString(keyTerminalId));
    // An empty id counts as none. The new one is saved at once, so the platform meets the same
    // display after a restart.
    if (m_terminalId.isEmpty()) {
        m_terminalId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        storage.putString(QString(keyTerminalId), m_terminalId);
    }
}

void ServiceTerminals::setData(const std::optional<ConnectResponse> &response)
{
    // Only whether there is an answer: it carries the broker password.
    logI(response ? u"Вызван ConnectResponse"_s : u"Вызван null"_s);
    // The member changes before the storage, and the password is registered from the member, so
    // the order of these two lines matters. The pairing count and the renewal timer are left
    // alone; clear() deals with those.
    m_data = response;
    _registerSecrets();
    ToolsStorage &storage = di<ToolsStorage>();
    if (!m_data)
        storage.remove(QString(keyStorage));
    else
        storage.putString(QString(keyStorage),
                          QString::fromUtf8(QJsonDocument(m_data->toJson()).toJson(QJsonDocument::Compact)));
}

void ServiceTerminals::clear()
{
    // Makes requests still in flight stale: their snapshots hold the old count, so their answers
    // are dropped even if the same terminal is paired again before they arrive.
    ++m_pairing;
    setData(std::nullopt);
    onDispose();
}

void ServiceTerminals::onDispose()
{
    if (m_renewalTimer) {
        m_renewalTimer->stop();
        // Deferred deletion allows a call from within the timer's own timeout handler.
        m_renewalTimer->deleteLater();
    }
    // The object lives on until the event loop deletes it. Without this reset the pointer would
    // still find it, and _startRenewalTimer() would arm a timer about to vanish.
    m_renewalTimer = nullptr;
}

QCoro::Task<ResponseDetails<ConnectResponse>> ServiceTerminals::sendConnect(bool isShowDefaultErrors,
                                                                            bool withProgressDialog)
{
    // The program keeps the service to its end, but a restart of the services
    // (and every test) drops it while a request may still be out.
    QPointer<ServiceTerminals> self(this);
    const QString deviceName = co_await di<ServiceDevice>().getDeviceName();
    if (!self)
        co_return ResponseDetails<ConnectResponse>{};
    const ConnectData body = ConnectData::forDevice(deviceName);
    const QString componentKey = ConfigProduct().componentKey();
    const QString terminalId = m_terminalId;
    // Taken after the wait for the device name and right before sending: an unpairing during that
    // wait is already part of the snapshot and does not make the answer stale.
    const AskedFor askedFor = _askedFor();

    // The lambda owns copies and does not capture this, so the request can run on after the
    // service is gone.
    auto request = Request<ConnectResponse>::create(
        [componentKey, body, terminalId] { return terminalsClient().sendConnect(componentKey, body, terminalId); },
        true, isShowDefaultErrors);
    if (withProgressDialog)
        request->withProgressDialog();
    ResponseDetails<ConnectResponse> details = co_await request->send();
    if (details.isError || !details.data || !self)
        co_return details;
    if (!_isStillPaired(askedFor, u"connect"_s))
        co_return ResponseDetails<ConnectResponse>{};

    // Kept before the listener starts: if the listener then fails, the call reports an error but
    // the answer stays held and saved.
    setData(*details.data);
    di<ServiceRabbit>().setOnReconnected([this] { runDetached(_resubscribeAfterReconnect()); });
    // No member is used after this wait, so the service needs no further check for being alive.
    const std::optional<QString> listenError = co_await _startListenWithin(details.data->rabbitMqConfig);
    if (listenError)
        co_return ResponseDetails<ConnectResponse>::network(RequestError{u"AmqpError"_s, *listenError, {}});
    co_return details;
}

// Returns none when the listener runs, else the text of its failure or of the time-out.
QCoro::Task<std::optional<QString>> ServiceTerminals::_startListenWithin(RabbitMQConfig config)
{
    auto outcome = std::make_shared<ListenOutcome>();
    // Detached, so that a time-out ends only the waiting; the start itself goes on.
    runDetached(runListen(std::move(config), outcome));
    // A start that fails or completes without suspending has already emitted its signal. Waiting
    // for it then would last the full 30 seconds and miss a known result.
    if (!outcome->done)
        co_await qCoro(outcome.get(), &ListenOutcome::finished, std::chrono::milliseconds(kListenTimeout));
    // The wait ends on the signal or on the time-out alike; the flag tells which it was.
    if (!outcome->done)
        co_return u"The broker listener did not start within "_s + QString::number(kListenTimeout.count()) + u" s"_s;
    co_return outcome->error;
}

QCoro::Task<ResponseDetails<TaskResponse>> ServiceTerminals::sendSubscribe(bool withProgressDialog,
                                                                           bool isShowDefaultErrors)
{
    QPointer<ServiceTerminals> self(this);
    const QString deviceName = co_await di<ServiceDevice>().getDeviceName();
    if (!self)
        co_return ResponseDetails<TaskResponse>{};
    const std::optional<Connection> connection = di<ServicePayloads>().connection();
    // With neither data nor error, the renewal takes this as nothing to do and arms no retry.
    if (!connection)
        co_return ResponseDetails<TaskResponse>{};

    const TaskData task = TaskData::subscribe(m_terminalId, deviceName, ConfigProduct().componentKey());
    const QString componentName = connection->componentName;
    const QString posTerminalId = connection->terminalId;
    // Nothing suspends between reading the connection and this snapshot, so both describe the same
    // pairing.
    const AskedFor askedFor = _askedFor();
    auto request = Request<TaskResponse>::create(
        [componentName, task, posTerminalId] {
            return terminalsClient().sendTask(componentName, task, true, posTerminalId);
        },
        true, isShowDefaultErrors);
    if (withProgressDialog)
        request->withProgressDialog();
    ResponseDetails<TaskResponse> details = co_await request->send();
    if (!self)
        co_return details;
    // Unpaired meanwhile: this answer, even a failure, speaks of a terminal
    // the display no longer follows. Its context would put the previous
    // guest's order back on screen.
    if (!_isStillPaired(askedFor, u"subscribe"_s))
        co_return ResponseDetails<TaskResponse>{};
    if (details.isError || !details.data)
        co_return details;

    const TaskResponse &answer = *details.data;
    // The request itself succeeded but the task did not. A result {"message":"Busy"} gives
    // "FailedSubscribeError: Busy", a plain text is used as it is, and {"code":5} is shown as that
    // JSON. Going through a variant lets a numeric message such as 7 appear as "7" rather than as
    // an empty text.
    if (!answer.isDone()) {
        std::optional<QString> message;
        if (answer.result && answer.result->isObject() && answer.result->toObject().contains(u"message"_s))
            message = answer.result->toObject().value(u"message"_s).toVariant().toString();
        else if (answer.result && answer.result->isString())
            message = answer.result->toString();
        else if (answer.result)
            // An answer without a message still says something: keep it whole.
            message = QString::fromUtf8(
                QJsonDocument::fromVariant(answer.result->toVariant()).toJson(QJsonDocument::Compact));
        co_return ResponseDetails<TaskResponse>::unhandled(
            RequestError{u"FailedSubscribeError"_s, failedSubscribeText(message), {}});
    }

    // These steps come before the context is decoded, so an unreadable context cannot undo the
    // renewal. Starting the timer also replaces a pending retry delay with the normal check
    // period.
    updateSubscribedAt();
    startSubscriptionTimer();
    noteLinkLive();
    if (answer.result && answer.result->isObject()) {
        try {
            di<ServiceAppContext>().setContext(AppContext::fromJson(answer.result->toObject()));
        } catch (const std::exception &e) {
            // The subscription holds; the next published context will show.
            logE(u"Failed decode subscribe result: "_s + QString::fromUtf8(e.what()));
            CrashReporter::captureException(u"Failed decode subscribe result: "_s + QString::fromUtf8(e.what()));
        }
    }
    co_return details;
}

// Without a registered payload service the payload is none in both snapshots, and the pairing
// count alone decides.
ServiceTerminals::AskedFor ServiceTerminals::_askedFor() const
{
    ServiceLocator &locator = ServiceLocator::instance();
    const bool held = locator.isRegistered<ServicePayloads>();
    return AskedFor{held ? locator.get<ServicePayloads>().getData() : std::nullopt, m_pairing};
}

bool ServiceTerminals::_isStillPaired(const AskedFor &askedFor, const QString &answer) const
{
    // The payload reveals a switch to another pairing, the count an unpairing followed by the same
    // pairing. Asked at count 2, with one clear() since, the count is 3 and the answer is dropped
    // although the payloads are equal.
    if (_askedFor().payload == askedFor.payload && m_pairing == askedFor.pairing)
        return true;
    const QString terminal = askedFor.payload ? askedFor.payload->payload.connection.terminalId : u"null"_s;
    logI(u"Ignore "_s + answer + u" answer: the pairing with terminal ["_s + terminal + u"] it was asked for is gone"_s);
    return false;
}

QString ServiceTerminals::failedSubscribeText(const std::optional<QString> &message)
{
    if (!message)
        return u"FailedSubscribeError"_s;
    return u"FailedSubscribeError: "_s + *message;
}

void ServiceTerminals::updateSubscribedAt()
{
    m_subscribedAt = m_clock();
    // Ends the series of failures: the next failed renewal shows its alert again and starts from
    // the shortest retry delay.
    m_renewalFailures = 0;
}

void ServiceTerminals::startSubscriptionTimer()
{
    _startRenewalTimer(m_checkPeriod);
}

// One single-shot timer serves both the regular checks and the retries. Starting it while active
// restarts it, so at most one check is pending.
void ServiceTerminals::_startRenewalTimer(std::chrono::milliseconds delay)
{
    if (!m_renewalTimer) {
        m_renewalTimer = new QTimer(this);
        m_renewalTimer->setSingleShot(true);
        connect(m_renewalTimer, &QTimer::timeout, this, &ServiceTerminals::_onRenewalCheck);
    }
    m_renewalTimer->start(delay);
}

int ServiceTerminals::renewalAgeMinutes(int sessionTimeoutMinutes)
{
    // A time-out of 20 minutes gives 15; one of 30 gives 22.5, rounded to 23.
    return int(std::lround(sessionTimeoutMinutes * 0.75));
}

void ServiceTerminals::_onRenewalCheck()
{
    // Returns without arming the timer again, which ends the chain of checks until the next
    // subscription.
    if (!m_data)
        return;
    // Read at each check, so a time-out changed by updateConfig() counts from the next one.
    const int timeout = m_data->config.data ? m_data->config.data->sessionTimeoutOrDefault()
                                            : TerminalConfigData::kDefaultSessionTimeoutMinutes;
    const auto age = std::chrono::minutes(renewalAgeMinutes(timeout));
    // With a 20-minute time-out, a subscription 15 minutes old still counts as fresh and one of 16
    // is renewed. With no recorded subscription the renewal starts at once. The timer stays idle
    // during a renewal; its outcome arms it again.
    if (m_subscribedAt && *m_subscribedAt >= m_clock() - age) {
        startSubscriptionTimer();
        return;
    }
    // The first failed renewal shows its alert; the retries that follow only
    // log, or a long outage would stack alerts on the guest's screen.
    runDetached(_renew(m_renewalFailures == 0));
}

QCoro::Task<void> ServiceTerminals::_renew(bool isShowDefaultErrors)
{
    QPointer<ServiceTerminals> self(this);
    const ResponseDetails<TaskResponse> details = co_await sendSubscribe(false, isShowDefaultErrors);
    if (!self || !details.isError)
        co_return; // renewed (the timer runs again), or unpaired: nothing to renew
    if (!m_data)
        co_return; // disconnected meanwhile
    ++m_renewalFailures;
    // The count is raised first, so even the first retry waits two periods: a 5-second period
    // gives 10, 20, 40 and then 60 seconds, the cap. Limiting the shift to 8 keeps the factor at
    // 256 at most, however long the outage lasts.
    const auto doubled = m_checkPeriod * (1 << std::min(m_renewalFailures, 8));
    const auto delay = std::min<std::chrono::milliseconds>(doubled, std::chrono::milliseconds(kMaxRenewalRetry));
    noteLinkFailure(u"Failed renew subscription"_s, errorText(details), delay);
    // The retry passes through the age check again; the old subscription time was not touched by
    // the failure, so it leads to another renewal.
    _startRenewalTimer(delay);
}

QCoro::Task<void> ServiceTerminals::_resubscribeAfterReconnect()
{
    // The exclusive queue of the lost connection is gone with whatever was
    // published meanwhile: ask for the current state again.
    logI(u"Resubscribe after reconnect"_s);
    QPointer<ServiceTerminals> self(this);
    const ResponseDetails<TaskResponse> details = co_await sendSubscribe(false, false);
    // Noted without a next try, because this path arms no timer of its own.
    if (self && details.isError)
        noteLinkFailure(u"Failed subscribe to updates"_s, errorText(details));
}

void ServiceTerminals::noteLinkFailure(const QString &step, const QString &error,
                                       std::optional<std::chrono::milliseconds> nextTry)
{
    // Both flags compare with the previous failure, so they must be worked out before the state
    // and the step are overwritten below. If connecting fails twice and then subscribing fails,
    // the first failure is logged and reported, the second is only counted, and the third is
    // logged but not reported; the count is then 3.
    const bool newOutage = m_linkState != LinkState::failing;
    const bool otherStep = !newOutage && step != m_failingStep;
    if (newOutage) {
        // Wall-clock time, since staff read it in the status text; subscription ages use the
        // monotonic clock instead.
        m_downSince = QDateTime::currentDateTime();
        m_failedTries = 0;
    }
    ++m_failedTries;
    m_linkState = LinkState::failing;
    m_failingStep = step;
    // Overwritten on every failure, so one without an automatic retry also clears the time
    // announced by an earlier one.
    m_nextTryAt = nextTry ? std::optional(QDateTime::currentDateTime().addMSecs(nextTry->count())) : std::nullopt;
    if (newOutage || otherStep) {
        // Rounded up: a wait of 1500 ms is logged as 2 s.
        const QString retry = nextTry ? u"; next try in "_s +
                                            QString::number(std::chrono::ceil<std::chrono::seconds>(*nextTry).count()) +
                                            u" s"_s
                                      : QString();
        logE(QString(step + retry), error);
    }
    if (newOutage) {
        // The first failure of an outage is reported; its repeats would only
        // say the same thing again with every automatic retry.
        CrashReporter::captureException(step + u": "_s + error);
        FailedRequestInterceptor::setOutageReported(true);
    }
    // Sent for silent repeats too, because the number of tries and the next time in the status
    // text have changed.
    Q_EMIT linkStateChanged();
}

void ServiceTerminals::noteLinkLive()
{
    // The former state decides what follows: leaving an outage logs and signals, the first success
    // after the start only signals, and a routine renewal does neither.
    const LinkState before = std::exchange(m_linkState, LinkState::live);
    FailedRequestInterceptor::setOutageReported(false);
    m_nextTryAt.reset();
    if (before == LinkState::failing)
        logI(u"The link to the terminal is live again after "_s + QString::number(m_failedTries) +
             u" failed tries since "_s + m_downSince.toString(u"HH:mm:ss"_s));
    if (before != LinkState::live)
        Q_EMIT linkStateChanged();
}

void ServiceTerminals::handOverLink(const QString &step, const QString &error)
{
    // Noted first, so whoever takes over on the signal already finds the link marked as failing.
    noteLinkFailure(step, error);
    Q_EMIT linkHandedOver();
}

QString ServiceTerminals::linkStatusText() const
{
    switch (m_linkState) {
    case LinkState::unknown:
        return u"Связь с терминалом: подключение…"_s;
    case LinkState::live:
        return u"Связь с терминалом: есть"_s;
    case LinkState::failing:
        break;
    }
    // Reached only while failing, a state that noteLinkFailure() sets together with the start time
    // and the count used here.
    QString text = u"Связь с терминалом: нет с "_s + m_downSince.toString(u"HH:mm"_s) + u", неудачных попыток: "_s +
                   QString::number(m_failedTries);
    if (m_nextTryAt)
        text += u", следующая в "_s + m_nextTryAt->toString(u"HH:mm:ss"_s);
    return text;
}

std::optional<TerminalConfigData> ServiceTerminals::configData() const
{
    // None covers two cases alike: no connect answer held, or an answer without configuration
    // data.
    if (!m_data)
        return std::nullopt;
    return m_data->config.data;
}

QString ServiceTerminals::getSettingsPin() const
{
    const std::optional<TerminalConfigData> data = configData();
    if (data && data->settingsPin)
        return *data->settingsPin;
    if (data && data->settingsPinNotText)
        return QString();
    return AppSettings::instance().defaultSettingsPin();
}

void ServiceTerminals::updateConfig(const TerminalConfigData &data)
{
    logI(u"data ["_s + data.toLogText() + u']');
    if (!m_data)
        return;
    // Bypasses setData() and so the storage: a new PIN or session time-out works from its next
    // use, but a restart brings back the saved configuration.
    m_data = m_data->withConfigData(data);
}

void ServiceTerminals::_registerSecrets() const
{
    if (m_data)
        UtilsRedaction::addSecret(m_data->rabbitMqConfig.password);
}

#include "service_terminals.moc"
