// Connecting and subscribing over real HTTP on loopback: the request bodies,
// the answers' effect on the guest context, and the renewal timer.

#include "app/api/terminals_rest_client.h"
#include "app/models/root_payload.h"
#include "app/services/service_app_context.h"
#include "app/services/service_auth.h"
#include "app/services/service_device.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/http_receiver.h"
#include "support/rabbit_node.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"
#include "support/utils/utils_async.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Reads one JSON file from the link fixtures. Text that does not parse gives an empty object here
// and not an error, so a broken fixture shows up later as missing fields.
QJsonObject fixtureObject(const QString &name)
{
    return QJsonDocument::fromJson(readFixture(u"link/"_s + name)).object();
}

// Builds a terminals task answer from the fixture, with its status replaced. A result of nullopt
// removes the key altogether, which differs from sending a JSON null; any value that is given
// overwrites the fixture's own result.
QJsonObject taskAnswer(int status, const std::optional<QJsonValue> &result)
{
    QJsonObject answer = fixtureObject(u"task_response.json"_s);
    answer.insert(u"status"_s, status);
    if (result)
        answer.insert(u"result"_s, *result);
    else
        answer.remove(u"result"_s);
    return answer;
}

// A started, paired display whose terminals service is `server`.
struct PairedDisplay {
    // Members are built in this order and destroyed in reverse, so the environment exists before
    // the server and outlives it. The constructor body runs only when both are ready.
    TestEnv env;
    HttpReceiver server;

    // With paired false the services are registered and initialised in the same way, but
    // ServicePayloads gets no data. Tests use that for the unpaired case, or to store a pairing
    // payload of their own.
    explicit PairedDisplay(bool paired = true)
    {
        auto &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
        locator.registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
        locator.registerLazySingleton<ServiceAuth>([] { return std::make_shared<ServiceAuth>(); });
        locator.registerLazySingleton<ServicePayloads>([] { return std::make_shared<ServicePayloads>(); });
        locator.registerLazySingleton<ServiceTerminals>([] { return std::make_shared<ServiceTerminals>(); });
        locator.registerLazySingleton<ServiceAppContext>([] { return std::make_shared<ServiceAppContext>(); });
        locator.registerLazySingleton<ServiceDevice>([] { return std::make_shared<ServiceDevice>(); });
        locator.registerLazySingleton<ServiceRabbit>([] { return std::make_shared<ServiceRabbit>(); });
        // The address is copied into the factory below because a lazy singleton is built at its
        // first lookup, when this local may no longer exist.
        const QString base = server.url().toString();
        locator.registerLazySingleton<TerminalsRestClient>(
            [base] { return std::make_shared<TerminalsRestClient>(base); });
        // Storage init is a coroutine, so it is waited for to the end before the other services
        // are initialised. The pairing comes last and reaches services that are already set up.
        QCoro::waitFor(di<ToolsStorage>().init());
        di<ServiceTerminals>().init();
        di<ServiceDevice>().init();
        if (paired)
            di<ServicePayloads>().setData(RootPayload::fromJson(fixtureObject(u"root_payload.json"_s)));
    }

    // Blocks until the coroutine has finished, so the scripted answer must be queued on the server
    // before this call. Tests that need to act while the answer is still out start the task with
    // runDetached instead.
    ResponseDetails<TaskResponse> subscribe()
    {
        return QCoro::waitFor(di<ServiceTerminals>().sendSubscribe(false, false));
    }
    ResponseDetails<ConnectResponse> connect() { return QCoro::waitFor(di<ServiceTerminals>().sendConnect(false)); }

    // Counts subscribe requests only: a connect request ends in "/connect" and is skipped. The
    // path is held apart from the query, so "?sync=true" does not spoil the suffix match.
    qsizetype taskRequests() const
    {
        qsizetype n = 0;
        for (const HttpRequestRecord &r : server.requests())
            n += r.path.endsWith(u"/tasks"_s) ? 1 : 0;
        return n;
    }
};

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data fills the table for the
// slot it is named after, which then runs once per row. Tests that need the services build their
// own PairedDisplay, so the registrations are made anew for every row.
class TestServiceTerminals : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void subscribeSendsTaskToPairedTerminal();
    void subscribeAnswers_data();
    void subscribeAnswers();
    void failureWithoutAnErrorNamesItsStep();
    void subscribeWithoutPairingSendsNothing();
    void serviceDroppedDuringSubscribeIsNotTouched();
    void answerForAGonePairingIsDropped_data();
    void answerForAGonePairingIsDropped();
    void connectBodyAndBrokerFailure();
    void outsideIdsStayOnePathSegment();
    void renewalAge_data();
    void renewalAge();
    void renewalCheck_data();
    void renewalCheck();
    void failedRenewalKeepsChecking();
    void clearStopsTheTimer();
};

void TestServiceTerminals::subscribeSendsTaskToPairedTerminal()
{
    PairedDisplay d;
    // Status 3 with no result is a plain success: the subscription is accepted and no guest
    // context comes with it.
    d.server.enqueueResponse(HttpScriptedResponse::json(200, QJsonDocument(taskAnswer(3, std::nullopt))));
    const ResponseDetails<TaskResponse> details = d.subscribe();
    QVERIFY(!details.isError);

    const HttpRequestRecord sent = d.server.lastRequest();
    // The expected path is built from the stored pairing and not from literals, so it follows the
    // fixture. Dereferencing is valid because this display was built as paired.
    const Connection paired = *di<ServicePayloads>().connection();
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.path,
             u"/api/v1/terminals/"_s + paired.terminalId + u"/components/"_s + paired.componentName + u"/tasks"_s);
    QCOMPARE(sent.query.queryItemValue(u"sync"_s), u"true"_s);
    const QJsonObject body = sent.json().object();
    QCOMPARE(body.value(u"method"_s).toString(), u"guest_screen_subscribe"_s);
    QCOMPARE(body.value(u"relative_expiration"_s).toInt(), 60);
    const QJsonObject payload = body.value(u"payload"_s).toObject();
    // Two different ids are in play: the path names the paired terminal, while the body carries
    // this display's own id.
    QCOMPARE(payload.value(u"terminal_id"_s).toString(), di<ServiceTerminals>().getTerminalId());
    QCOMPARE(payload.value(u"device_name"_s).toString(), QString());
    QCOMPARE(payload.value(u"component_key"_s).toString(), u"guest-screen-app"_s);
    // A successful subscribe is what starts the renewal timer; the refused rows of
    // subscribeAnswers check that it stays off after an error.
    QVERIFY(di<ServiceTerminals>().isSubscriptionTimerActive());
}

void TestServiceTerminals::serviceDroppedDuringSubscribeIsNotTouched()
{
    // The services are rebuilt (a restart of the display's services, or the
    // next test) while a subscribe is still out: its late answer must not
    // reach the service that is gone.
    PairedDisplay d;
    QJsonObject context{{u"terminalId"_s, u"t1"_s}, {u"greetingText"_s, u"Поздний"_s}};
    HttpScriptedResponse late = HttpScriptedResponse::json(200, QJsonDocument(taskAnswer(3, context)));
    // The delay keeps the answer out long enough for the service to be unregistered first.
    late.delayMs = 300;
    d.server.enqueueResponse(late);
    // Stays empty while the call is running, so has_value() doubles as the sign that it has
    // finished.
    std::optional<ResponseDetails<TaskResponse>> details;
    // Task and target are parameters and not captures: a coroutine moves its parameters into its
    // own frame, while captures stay in the lambda object. The target is a local of the test, so
    // the test must not return before it is written.
    const auto run = [](QCoro::Task<ResponseDetails<TaskResponse>> task,
                        std::optional<ResponseDetails<TaskResponse>> *out) -> QCoro::Task<void> {
        *out = co_await std::move(task);
    };
    runDetached(run(di<ServiceTerminals>().sendSubscribe(false, false), &details));
    // The request has to be at the server before the service is dropped. Unregistering earlier
    // would test a call that was never sent.
    QTRY_COMPARE(d.taskRequests(), 1);
    ServiceLocator::instance().unregister<ServiceTerminals>();
    QTRY_VERIFY_WITH_TIMEOUT(details.has_value(), 5000);
    // The caller still gets a normal, error-free result although the service was unregistered in
    // between.
    QVERIFY(!details->isError);
}

void TestServiceTerminals::answerForAGonePairingIsDropped_data()
{
    // What happens while the answer is out.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("connect"); // else subscribe
    QTest::newRow("subscribe, staff unpaired") << u"unpair"_s << false;
    // This row clears only the stored pairing. The test then skips clear() on the terminals
    // service and the app context, so the late answer has to be dropped because the payload is
    // gone.
    QTest::newRow("subscribe, signed out from the debug screen") << u"sign out"_s << false;
    // The second pairing comes from the same fixture and has the same ids. Comparing terminal ids
    // could not tell the two apart, yet the answer asked for under the first pairing must still be
    // dropped.
    QTest::newRow("subscribe, unpaired and paired again") << u"pair again"_s << false;
    QTest::newRow("connect, staff unpaired") << u"unpair"_s << true;
}

void TestServiceTerminals::answerForAGonePairingIsDropped()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, connect);
    PairedDisplay d;
    // The previous guest's order, as the late answer brings it back.
    const QJsonObject order{{u"terminalId"_s, ListenerDisplay::kPairedTerminal},
                            {u"orderOpened"_s, true},
                            {u"greetingText"_s, u"Прежний гость"_s}};
    HttpScriptedResponse late =
        connect ? HttpScriptedResponse::json(200, QJsonDocument(fixtureObject(u"connect_response.json"_s)))
                : HttpScriptedResponse::json(200, QJsonDocument(taskAnswer(3, order)));
    // Must outlast the wait for the request and the clearing below, or the answer would arrive
    // while the pairing is still valid.
    late.delayMs = 500;
    d.server.enqueueResponse(late);
    // Created after pairing and before the request, so it records any link change the call causes,
    // including one that is later undone.
    QSignalSpy linkChanges(&di<ServiceTerminals>(), &ServiceTerminals::linkStateChanged);
    std::optional<bool> failed;
    std::optional<bool> withData;
    // Reduces the result to two flags, so that both answer types can share the checks below. The
    // error flag is written last: once it has a value, the data flag has one too.
    const auto runSubscribe = [](QCoro::Task<ResponseDetails<TaskResponse>> task, std::optional<bool> *error,
                                 std::optional<bool> *data) -> QCoro::Task<void> {
        const ResponseDetails<TaskResponse> details = co_await std::move(task);
        *data = details.data.has_value();
        *error = details.isError;
    };
    const auto runConnect = [](QCoro::Task<ResponseDetails<ConnectResponse>> task, std::optional<bool> *error,
                               std::optional<bool> *data) -> QCoro::Task<void> {
        const ResponseDetails<ConnectResponse> details = co_await std::move(task);
        *data = details.data.has_value();
        *error = details.isError;
    };
    if (connect)
        runDetached(runConnect(di<ServiceTerminals>().sendConnect(false), &failed, &withData));
    else
        runDetached(runSubscribe(di<ServiceTerminals>().sendSubscribe(false, false), &failed, &withData));
    // Clearing may start only when the request is out; before that there would be no answer to
    // drop.
    QTRY_COMPARE(d.server.requests().size(), 1);

    // As the status dialog unpairs, or as the debug screen's reset signs out.
    di<ServicePayloads>().clear();
    if (meanwhile != u"sign out"_s) {
        di<ServiceTerminals>().clear();
        di<ServiceAppContext>().clear();
    }
    // Pairs again while the first answer is still held back, so it arrives at a display that is
    // paired but not by the pairing it was asked for.
    if (meanwhile == u"pair again"_s)
        di<ServicePayloads>().setData(RootPayload::fromJson(fixtureObject(u"root_payload.json"_s)));

    QTRY_VERIFY_WITH_TIMEOUT(failed.has_value(), 5000);
    // A dropped answer is neither a failure nor a success with content: no error and no data, the
    // same shape as a subscribe without pairing.
    QCOMPARE(*failed, false);
    QCOMPARE(*withData, false);
    QCOMPARE(di<ServiceAppContext>().payload().has_value(), false);
    QVERIFY(!di<ServiceTerminals>().isSubscriptionTimerActive());
    QCOMPARE(di<ServiceTerminals>().linkState(), ServiceTerminals::LinkState::unknown);
    // Checking the final state alone would miss a switch to another state and back; zero signals
    // rules that out.
    QCOMPARE(linkChanges.size(), 0);
    QCOMPARE(di<ServiceTerminals>().getData().has_value(), false);
    // For the connect row this shows that the broker settings in the late answer did not open a
    // connection.
    QCOMPARE(di<ServiceRabbit>().amqp(), nullptr);
    // The log names the call and the terminal it was made for, exactly once. Filtering matches
    // part of a line, so prefixes such as a time do not matter.
    const QString what = connect ? u"connect"_s : u"subscribe"_s;
    QCOMPARE(d.env.logLines()
                 .filter(u"Ignore "_s + what + u" answer: the pairing with terminal ["_s +
                         ListenerDisplay::kPairedTerminal + u"] it was asked for is gone"_s)
                 .size(),
             1);
}

// Status 3 is the successful one here; 1, 2 and 4 are refusals. The error text is the fixed name,
// then a colon and the detail if there is one: status 2 with message "занят" gives
// "FailedSubscribeError: занят". The test sets the greeting "Старый" beforehand, so rows that
// bring no new context expect to find it unchanged.
void TestServiceTerminals::subscribeAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("result"); // Undefined: no "result"
    QTest::addColumn<QString>("error");     // empty: success
    QTest::addColumn<QString>("greeting");  // the context's greeting afterwards

    QJsonObject context{{u"terminalId"_s, u"t1"_s}, {u"greetingText"_s, u"Новый"_s}};
    QTest::newRow("done with context") << 3 << QJsonValue(context) << QString() << u"Новый"_s;
    QTest::newRow("done without result") << 3 << QJsonValue(QJsonValue::Undefined) << QString() << u"Старый"_s;
    QTest::newRow("refused with message")
        << 2 << QJsonValue(QJsonObject{{u"message"_s, u"занят"_s}}) << u"FailedSubscribeError: занят"_s << u"Старый"_s;
    QTest::newRow("refused with text") << 4 << QJsonValue(u"expired"_s) << u"FailedSubscribeError: expired"_s
                                       << u"Старый"_s;
    QTest::newRow("refused without result")
        << 1 << QJsonValue(QJsonValue::Undefined) << u"FailedSubscribeError"_s << u"Старый"_s;
    // With no message to quote, the whole object is shown as compact JSON, so the detail is not
    // lost.
    QTest::newRow("refused, object without message")
        << 2 << QJsonValue(QJsonObject{{u"code"_s, 7}}) << u"FailedSubscribeError: {\"code\":7}"_s << u"Старый"_s;
}

// A failed result that carries no error of its own still says which step
// failed, in the one form every caller logs.
void TestServiceTerminals::failureWithoutAnErrorNamesItsStep()
{
    ResponseDetails<ConnectResponse> connect;
    connect.isError = true;
    QCOMPARE(ServiceTerminals::errorText(connect), u"Unknown error: Failed terminals connect"_s);
    ResponseDetails<TaskResponse> subscribe;
    subscribe.isError = true;
    QCOMPARE(ServiceTerminals::errorText(subscribe), u"Unknown error: Failed terminals connect"_s);
    ResponseDetails<AuthData> token;
    token.isError = true;
    QCOMPARE(ServiceAuth::errorText(token), u"Unknown error: Failed auth.getToken"_s);
    // An error that has its own text is passed on unchanged, without the "Unknown error" prefix.
    QCOMPARE(ServiceAuth::errorText(ResponseDetails<AuthData>::network(RequestError::fromText(u"offline"_s))),
             u"offline"_s);
}

void TestServiceTerminals::subscribeAnswers()
{
    QFETCH(int, status);
    QFETCH(QJsonValue, result);
    QFETCH(QString, error);
    QFETCH(QString, greeting);

    PairedDisplay d;
    // Puts a guest on the screen first, so the last check can tell a context that was replaced
    // from one left alone.
    di<ServiceAppContext>().setContext(
        AppContext::fromJson(QJsonObject{{u"terminalId"_s, u"t1"_s}, {u"greetingText"_s, u"Старый"_s}}));
    // An undefined value in the table stands for "no result" and is turned into nullopt, which
    // makes taskAnswer remove the key.
    d.server.enqueueResponse(HttpScriptedResponse::json(
        200, QJsonDocument(taskAnswer(status, result.isUndefined() ? std::nullopt : std::optional(result)))));
    const ResponseDetails<TaskResponse> details = d.subscribe();

    QCOMPARE(details.isError, !error.isEmpty());
    if (!error.isEmpty()) {
        QCOMPARE(ServiceTerminals::errorText(details), error);
        QVERIFY(!di<ServiceTerminals>().isSubscriptionTimerActive());
    }
    // The payload is present in every row because it was set above. A refused subscribe must leave
    // the current guest's context as it was.
    QCOMPARE(di<ServiceAppContext>().payload()->greetingText.value_or(QString()), greeting);
}

// Without a pairing there is no terminal to address, so the call ends early with neither error nor
// data. Callers therefore cannot read "no error" as "subscribed"; they have to look at the data as
// well.
void TestServiceTerminals::subscribeWithoutPairingSendsNothing()
{
    PairedDisplay d(false);
    const ResponseDetails<TaskResponse> details = d.subscribe();
    QVERIFY(!details.isError);
    QVERIFY(!details.data);
    QCOMPARE(d.server.requestCount(), 0);
}

void TestServiceTerminals::connectBodyAndBrokerFailure()
{
    PairedDisplay d;
    // A broker address where nothing listens: the connect call succeeds, the
    // listener cannot start, and the caller hears about it.
    QTcpServer probe;
    // Listening without a port number lets the system choose a free one. After close() that number
    // is known and nobody listens on it, so connecting is refused quickly instead of timing out.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 deadPort = probe.serverPort();
    probe.close();
    QJsonObject answer = fixtureObject(u"connect_response.json"_s);
    // value().toObject() returns a copy, so the edited settings must be inserted back into the
    // answer. The port is written as a string.
    QJsonObject rabbit = answer.value(u"rabbit_mq_config"_s).toObject();
    rabbit.insert(u"host"_s, u"127.0.0.1"_s);
    rabbit.insert(u"port"_s, QString::number(deadPort));
    answer.insert(u"rabbit_mq_config"_s, rabbit);
    d.server.enqueueResponse(HttpScriptedResponse::json(200, QJsonDocument(answer)));

    const ResponseDetails<ConnectResponse> details = d.connect();
    // The HTTP call itself was answered with 200; the error reported here comes from the broker
    // that could not be reached.
    QVERIFY(details.isError);
    QVERIFY(details.networkError);

    const HttpRequestRecord sent = d.server.lastRequest();
    QCOMPARE(sent.method, QByteArray("PUT"));
    // Connect addresses the display's own terminal id and its fixed component name, unlike
    // subscribe, which addresses the paired terminal.
    QCOMPARE(sent.path, u"/api/v1/terminals/"_s + di<ServiceTerminals>().getTerminalId() +
                            u"/components/guest-screen-app/connect"_s);
    // No device name: the OS only.
    const QJsonArray attributes = sent.json().object().value(u"attributes"_s).toArray();
    QCOMPARE(attributes.size(), 1);
    QCOMPARE(attributes.first().toObject().value(u"key"_s).toString(), u"Device.os"_s);
    QCOMPARE(attributes.first().toObject().value(u"value"_s).toString(), u"windows"_s);
    // The answer is kept even though the broker was not there: the PIN and the
    // broker settings are the platform's.
    QCOMPARE(di<ServiceTerminals>().getSettingsPin(), u"4417"_s);
    // The broker password must stay out of the log, also on the failure path that reports the
    // broker problem.
    QVERIFY(!d.env.logText().contains(u"broker-Pa55word-in-memory-only"_s));
    // Shuts the broker service down while the rest of the display still exists.
    di<ServiceRabbit>().onDispose();
}

void TestServiceTerminals::outsideIdsStayOnePathSegment()
{
    // Starts unpaired so that the test can store a pairing with ids of its own making.
    PairedDisplay d(false);
    QJsonObject raw = fixtureObject(u"root_payload.json"_s);
    QJsonObject payload = raw.value(u"payload"_s).toObject();
    QJsonObject connection = payload.value(u"connection"_s).toObject();
    connection.insert(u"terminal_id"_s, u"../../admin"_s);
    connection.insert(u"component_name"_s, u".."_s);
    // JSON objects are copied by value, so each change is inserted back from the inside out:
    // connection into payload, payload into raw.
    payload.insert(u"connection"_s, connection);
    raw.insert(u"payload"_s, payload);
    di<ServicePayloads>().setData(RootPayload::fromJson(raw));

    const ResponseDetails<TaskResponse> details = d.subscribe();
    // ".." cannot be a segment at all: refused before anything is sent.
    QVERIFY(details.isError);
    QCOMPARE(d.server.requestCount(), 0);

    // A slash can be carried inside one segment once it is percent-encoded, so this name is
    // accepted where ".." was not. Encoding cannot help "..", because dots are left as they are
    // and the segment would still mean "one level up".
    connection.insert(u"component_name"_s, u"pos/front"_s);
    payload.insert(u"connection"_s, connection);
    raw.insert(u"payload"_s, payload);
    di<ServicePayloads>().setData(RootPayload::fromJson(raw));
    d.server.enqueueResponse(HttpScriptedResponse::json(200, QJsonDocument(taskAnswer(3, std::nullopt))));
    QVERIFY(!d.subscribe().isError);
    // Compares the raw request target, since a decoded path would show "%2F" and a real separator
    // alike. The id "../../admin" must arrive as the single segment "..%2F..%2Fadmin".
    QCOMPARE(d.server.lastRequest().target,
             QByteArray("/api/v1/terminals/..%2F..%2Fadmin/components/pos%2Ffront/tasks?sync=true"));
}

// The rows follow three quarters of the time-out, rounded to the nearest minute with halves going
// up: 240 gives 180, and 10 gives 7.5 and so 8.
void TestServiceTerminals::renewalAge_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("age");
    QTest::newRow("default") << 240 << 180;
    QTest::newRow("half rounds up") << 10 << 8;
    QTest::newRow("below half") << 9 << 7; // 6.75
    // 0.75 rounds up to 1, so even the shortest time-out here does not give an age of zero, which
    // would make every check renew.
    QTest::newRow("one minute") << 1 << 1;
    QTest::newRow("two minutes") << 2 << 2; // 1.5
}

void TestServiceTerminals::renewalAge()
{
    QFETCH(int, timeout);
    QFETCH(int, age);
    QCOMPARE(ServiceTerminals::renewalAgeMinutes(timeout), age);
}

void TestServiceTerminals::renewalCheck_data()
{
    QTest::addColumn<int>("minutesAgo");
    QTest::addColumn<bool>("renewed");
    // Session time-out 10 minutes (the fixture): renewal after 8.
    QTest::newRow("7 minutes ago") << 7 << false;
    QTest::newRow("9 minutes ago") << 9 << true;
}

void TestServiceTerminals::renewalCheck()
{
    QFETCH(int, minutesAgo);
    QFETCH(bool, renewed);

    PairedDisplay d;
    ServiceTerminals &terminals = di<ServiceTerminals>();
    // Supplies the session time-out directly, so no connect request is made and the server sees
    // nothing but renewals.
    terminals.setData(ConnectResponse::fromJson(fixtureObject(u"connect_response.json"_s)));
    auto now = std::chrono::steady_clock::now();
    // The clock reads the local variable by reference, so changing it moves the service's time.
    // The service must stop using this clock before the test returns, which is why onDispose()
    // comes last.
    terminals.setClock([&now] { return now; });
    // Checks run in real time every 20 ms, while the subscription's age is measured on the test
    // clock. Minutes of age therefore cost no waiting.
    terminals.setCheckPeriod(20ms);
    d.server.setDefaultResponse(HttpScriptedResponse::json(200, QJsonDocument(taskAnswer(3, std::nullopt))));

    // The order matters: the subscription is stamped with the test clock first, then the clock
    // moves on, and only then do the checks start. Starting earlier could let a check run before
    // the age is set.
    terminals.updateSubscribedAt();
    now += std::chrono::minutes(minutesAgo);
    terminals.startSubscriptionTimer();
    if (renewed) {
        QVERIFY(d.server.waitForRequests(1));
        QCOMPARE(d.taskRequests(), 1);
    } else {
        // That nothing is sent can only be shown by waiting: 150 ms leaves room for about seven
        // checks.
        QTest::qWait(150); // several checks of 20 ms
        QCOMPARE(d.taskRequests(), 0);
    }
    // Polled because the renewal's answer may still be on its way when its request has been
    // counted. In both rows checking has to go on afterwards.
    QTRY_VERIFY(terminals.isSubscriptionTimerActive());
    terminals.onDispose();
}

void TestServiceTerminals::failedRenewalKeepsChecking()
{
    PairedDisplay d;
    ServiceTerminals &terminals = di<ServiceTerminals>();
    terminals.setData(ConnectResponse::fromJson(fixtureObject(u"connect_response.json"_s)));
    terminals.setCheckPeriod(10ms);
    // Never subscribed: the first check renews. The service is down twice,
    // then answers.
    d.server.enqueueResponse(HttpScriptedResponse::withStatus(500, R"({"error":"down"})"));
    d.server.enqueueResponse(HttpScriptedResponse::withStatus(503, R"({"error":"down"})"));
    d.server.setDefaultResponse(HttpScriptedResponse::json(200, QJsonDocument(taskAnswer(3, std::nullopt))));
    terminals.startSubscriptionTimer();

    // The third request proves that two failures in a row did not end the checking.
    QVERIFY(d.server.waitForRequests(3, 5000));
    // One line for the outage, not one per retry.
    QCOMPARE(d.env.logLines().filter(u"Failed renew subscription; next try in"_s).size(), 1);
    // The last answer may still be out at this point, so the timer is polled for and not read
    // once.
    QTRY_VERIFY(terminals.isSubscriptionTimerActive());
    terminals.onDispose();
}

void TestServiceTerminals::clearStopsTheTimer()
{
    PairedDisplay d;
    ServiceTerminals &terminals = di<ServiceTerminals>();
    terminals.setData(ConnectResponse::fromJson(fixtureObject(u"connect_response.json"_s)));
    terminals.startSubscriptionTimer();
    // The timer is active as soon as the call returns, with no turn of the event loop in between.
    QVERIFY(terminals.isSubscriptionTimerActive());
    terminals.clear();
    QVERIFY(!terminals.isSubscriptionTimerActive());
    // clear() must forget the connect data both in memory and in storage; a stored copy left
    // behind could be loaded again later.
    QVERIFY(!terminals.getData());
    QVERIFY(di<ToolsStorage>().getString(QString(ServiceTerminals::keyStorage)).isEmpty());
}

// The guiless main provides a core application, and with it the event loop that timers and sockets
// need, without a display. The moc include belongs here because the Q_OBJECT class is declared in
// a source file and not in a header.
QTEST_GUILESS_MAIN(TestServiceTerminals)
#include "test_service_terminals.moc"
