// Pairing from the connect dialog and unpairing from the status dialog, as
// staff do it in the window, against token, payload and terminals services
// on loopback.

#include "service_dialogs_env.h"

#include "app/services/service_rabbit.h"
#include "support/rabbit_node.h"

#include "support/tools/tools_storage.h"
#include "support/utils/utils_async.h"
#include "views/home/screen_home.h"
#include "views/service/dialog_connect.h"
#include "views/service/dialog_status.h"
#include "views/widgets/designed/widget_app_field.h"
#include "views/widgets/widget_design_text.h"
#include "views/widgets/widget_digit_keypad.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ServiceDialogsTest;
using namespace std::chrono_literals;

namespace {

// What the platform answers: a token, the payload (or `payloadStatus`), and
// the connect call (or `connectStatus`).
struct Platform {
    // Each field fails one step and leaves the others at their defaults, so a test names just the
    // step it is about, as in Platform{.payloadStatus = 404}.
    int authStatus = 200;
    int payloadStatus = 200;
    // Fails by default: a test that sets no broker gets through the token and the payload and ends
    // at the connect call, without a RabbitMQ node.
    int connectStatus = 500;
    // Looked at before `payloadStatus`, so it wins when both are set.
    bool hangPayload = false;
    // With it, connect answers 200 with this broker, and tasks say "done".
    std::optional<RabbitMQConfig> broker = std::nullopt;

    // Picks the answer by path, in the order of the client's steps. The payload path is matched by
    // its beginning because the typed code follows it, the connect call by its ending. The tests'
    // handlers hold the struct by reference, so a field changed in the middle of a test takes
    // effect from the next request.
    std::optional<HttpScriptedResponse> answer(const HttpRequestRecord &request) const
    {
        if (request.path == kAuthPath) {
            if (authStatus != 200)
                return HttpScriptedResponse::withStatus(authStatus, R"({"error":"invalid_grant"})");
            return HttpScriptedResponse::json(200, QJsonDocument(fixtureObject(u"auth_data.json"_s)));
        }
        if (request.path.startsWith(kPayloadPath)) {
            if (hangPayload)
                return HttpScriptedResponse::hang();
            if (payloadStatus != 200)
                return HttpScriptedResponse::withStatus(payloadStatus, R"({"detail":"Not found"})");
            return HttpScriptedResponse::json(200, QJsonDocument(fixtureObject(u"root_payload.json"_s)));
        }
        if (request.path.endsWith(u"/connect"_s)) {
            // A broker decides the outcome alone: with one set, `connectStatus` is not read.
            if (!broker)
                return HttpScriptedResponse::withStatus(connectStatus, R"({"detail":"terminal offline"})");
            QJsonObject answer = fixtureObject(u"connect_response.json"_s);
            // insert() replaces whatever the fixture has under this key, so the listener is sent
            // to the test's own node and not to the host written in the fixture.
            answer.insert(u"rabbit_mq_config"_s, QJsonObject{{u"user"_s, broker->user},
                                                             {u"password"_s, broker->password},
                                                             {u"vhost"_s, broker->vhost},
                                                             {u"host"_s, broker->host},
                                                             {u"port"_s, broker->port}});
            return HttpScriptedResponse::json(200, QJsonDocument(answer));
        }
        // Without a broker a tasks request falls through to the 500 below, since nothing should be
        // subscribing then.
        if (broker && request.path.contains(u"/tasks"_s)) {
            QJsonObject task = fixtureObject(u"task_response.json"_s);
            task.insert(u"status"_s, 3);
            return HttpScriptedResponse::json(200, QJsonDocument(task));
        }
        // A path no branch knows fails, so an unexpected request cannot pass for a success.
        return HttpScriptedResponse::withStatus(500);
    }
};

// Counts over everything the server has recorded since the start of the test, so the number only
// grows: a failed connect followed by a second attempt gives 2. The match is by substring, which
// lets a caller leave out the ids in the path.
qsizetype requestsTo(const HttpReceiver &server, const QString &pathPart)
{
    qsizetype n = 0;
    for (const HttpRequestRecord &r : server.requests())
        n += r.path.contains(pathPart) ? 1 : 0;
    return n;
}

// Reads the storage itself and not ServicePayloads::getData(). The two are checked side by side
// where a pairing must be gone from memory and from storage alike.
bool payloadStored()
{
    return di<ToolsStorage>().getStringNullable(ServicePayloads::keyPayload).has_value();
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus `_data`. The helpers further down are plain methods, so they are not run by themselves. The
// tests that send a code first install a Platform as the server's handler, then open the dialog,
// and then drive it through the window.
class TestDialogConnect : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void buttonNeedsACode();
    void unknownCodeShowsErrorUntilEdited();
    void tokenFailureStopsBeforeThePayload_data();
    void tokenFailureStopsBeforeThePayload();
    void declinedConfirmationStoresNothing_data();
    void declinedConfirmationStoresNothing();
    void failedConnectionKeepsThePairing();
    void pairingConnectsAndShowsTheStatus();
    void failedConnectionIsTakenOverByTheHomeScreen();
    void subscribesAlsoWhenTheDialogClosedMeanwhile();
    void cancelledOverlayFreesTheButton();
    void statusNamesTheTerminal();
    void statusKeepsLongIdentifiersWhole();
    void keypadTypesAndKeysGoOnAfterAFailure_data();
    void keypadTypesAndKeysGoOnAfterAFailure();
    void unpairing_data();
    void unpairing();

private:
    DialogConnect *openConnect(StaffWindow &w, bool isCancelable);
    void typeAndSend(StaffWindow &w, DialogConnect *dialog, const QString &code);
    // Sends a good code and accepts the restaurant the confirmation names.
    void sendAndAccept(StaffWindow &w, DialogConnect *dialog);
};

// Returns null unless the connect route is on top right after show(), with no turn of the event
// loop in between. Each caller checks the result with QVERIFY before using it. With false for
// `isCancelable` the dialog must not close by a tap outside or the back key, as the end of
// unpairing() shows.
DialogConnect *TestDialogConnect::openConnect(StaffWindow &w, bool isCancelable)
{
    DialogConnect::show(isCancelable);
    if (w.topRoute() != u"connect"_s)
        return nullptr;
    return w.top<DialogConnect>();
}

// Returns as soon as the button is tapped. What follows, such as requests, overlay and alerts,
// arrives through the event loop, so callers wait for it with the QTRY macros.
void TestDialogConnect::typeAndSend(StaffWindow &w, DialogConnect *dialog, const QString &code)
{
    QLineEdit *input = dialog->field()->lineEdit();
    input->setFocus();
    // Key events carry Latin letters only; Cyrillic comes as the keyboard
    // layout would hand it over, in one insertion.
    bool latin = true;
    // One character from 0x80 up sends the whole code the other way: "4815" is typed key by key,
    // while "ЖК 4815" goes in as a single insertion, digits included.
    for (QChar c : code)
        latin = latin && c.unicode() < 0x80;
    if (latin)
        QTest::keyClicks(input, code);
    else
        input->insert(code);
    // The button is enabled only while the field holds a code, so the tap has to wait for that. On
    // a timeout the macro returns from this helper alone and the calling test runs on.
    QTRY_VERIFY(dialog->button()->isEnabled());
    w.window.tapOn(dialog->button());
}

// Takes the flow up to the accepted confirmation and no further. A check that fails in here leaves
// just this helper, so callers look at QTest::currentTestFailed() and return; otherwise they would
// wait for a connect call that never comes.
void TestDialogConnect::sendAndAccept(StaffWindow &w, DialogConnect *dialog)
{
    typeAndSend(w, dialog, u"4815"_s);
    QTRY_COMPARE(w.topRoute(), u"alert"_s);
    // The tap goes through the window, where an overlay still shown could take it in place of the
    // alert's button.
    QTRY_VERIFY(!w.window.progress().isShown());
    // true picks the accepting button of an alert, false the cancelling one.
    w.window.tapOn(alertButton(topAlert(w), true));
}

void TestDialogConnect::buttonNeedsACode()
{
    StaffWindow w;
    DialogConnect *dialog = openConnect(w, true);
    QVERIFY(dialog);
    QVERIFY(!dialog->button()->isEnabled());
    // A tap on the disabled button must not start the flow: not even the token is asked for.
    w.window.tapOn(dialog->button());
    QCOMPARE(w.server.requestCount(), 0);

    // One character is enough to enable the button, and removing it disables the button again.
    // Both are checked without waiting, so the state has to follow the edit at once.
    QTest::keyClicks(dialog->field()->lineEdit(), u"7"_s);
    QVERIFY(dialog->button()->isEnabled());
    QTest::keyClick(dialog->field()->lineEdit(), Qt::Key_Backspace);
    QVERIFY(!dialog->button()->isEnabled());
}

// A 404 for the payload means that the code is unknown. It is the one failure told inside the
// dialog; a server error brings an alert instead, as the rows of
// keypadTypesAndKeysGoOnAfterAFailure() show.
void TestDialogConnect::unknownCodeShowsErrorUntilEdited()
{
    StaffWindow w;
    Platform platform{.payloadStatus = 404};
    w.server.setHandler([&platform](const HttpRequestRecord &r) { return platform.answer(r); });
    DialogConnect *dialog = openConnect(w, false);
    QVERIFY(dialog);
    QVERIFY(dialog->errorText()->text().isEmpty());

    // Letters outside Latin and a space in the middle show whether the code is altered on its way
    // to the platform.
    typeAndSend(w, dialog, u"ЖК 4815"_s);
    QTRY_VERIFY(dialog->isError());
    QCOMPARE(dialog->errorText()->text(), AppTranslatesText::toString(AppTranslates::dialogConnectErrorCode));
    // No token was held: it came first, and the code went as typed.
    QTRY_COMPARE(w.server.requestCount(), 2);
    QCOMPARE(w.server.requests().at(0).path, kAuthPath);
    // The recorded path is compared with the plain characters, not with percent escapes.
    QCOMPARE(w.server.requests().at(1).path, kPayloadPath + u"ЖК 4815"_s);
    // The error line is the whole answer: no alert over the dialog.
    QTRY_VERIFY(!dialog->button()->isBusy());
    QCOMPARE(w.routeNames(), QStringList{u"connect"_s});

    // The edit alone clears the error; the code is not sent again. There is no wait, so the line
    // must be empty as soon as the key is handled.
    QTest::keyClicks(dialog->field()->lineEdit(), u"6"_s);
    QVERIFY(!dialog->isError());
    QVERIFY(dialog->errorText()->text().isEmpty());
    QVERIFY(!payloadStored());
}

void TestDialogConnect::tokenFailureStopsBeforeThePayload_data()
{
    // A refusal and a server error have to end in the same way, so the rows differ in the status
    // only.
    QTest::addColumn<int>("status");
    QTest::newRow("refused") << 401;
    QTest::newRow("server error") << 500;
}

// The token comes first, so its failure must end the flow before the code leaves the device. The
// alert then stands over the connect dialog, which is left untouched.
void TestDialogConnect::tokenFailureStopsBeforeThePayload()
{
    QFETCH(int, status);
    StaffWindow w;
    Platform platform{.authStatus = status};
    w.server.setHandler([&platform](const HttpRequestRecord &r) { return platform.answer(r); });
    DialogConnect *dialog = openConnect(w, true);
    QVERIFY(dialog);

    typeAndSend(w, dialog, u"4815"_s);
    QTRY_VERIFY(w.env.logText().contains(u"Failed get new token"_s));
    QTRY_VERIFY(topAlert(w));
    QCOMPARE(topAlert(w)->title(), AppTranslatesText::toString(AppTranslates::authErrorTitle));
    // Waiting until the overlay has gone makes the zero below mean that the payload was not asked
    // for, and not merely that it was not asked for yet.
    QTRY_VERIFY(!w.window.progress().isShown());
    QCOMPARE(requestsTo(w.server, kPayloadPath), 0);
    QVERIFY(!di<ServiceAuth>().isContainsToken());
    // The password of the service account is not in the log.
    QVERIFY(!w.env.logText().contains(u"svc-Pa55-for-tests"_s));

    // Closing the alert leaves the dialog as it was, ready to try again.
    w.window.tapOn(alertButton(topAlert(w), true));
    QTRY_COMPARE(w.routeNames(), QStringList{u"connect"_s});
    // The typed code survives the failure, so staff can tap the button again without entering it
    // anew.
    QCOMPARE(dialog->field()->text(), u"4815"_s);
    QTRY_VERIFY(!dialog->button()->isBusy());
    QVERIFY(dialog->button()->isEnabled());
}

void TestDialogConnect::declinedConfirmationStoresNothing_data()
{
    QTest::addColumn<bool>("byTapOutside");
    QTest::newRow("cancel button") << false;
    QTest::newRow("tap outside the alert") << true;
}

// By the time the confirmation shows, the payload has been fetched. Until it is accepted the
// payload must live in the flow alone: not in the service, not in the storage, and with no connect
// call made for it.
void TestDialogConnect::declinedConfirmationStoresNothing()
{
    QFETCH(bool, byTapOutside);
    StaffWindow w;
    Platform platform;
    w.server.setHandler([&platform](const HttpRequestRecord &r) { return platform.answer(r); });
    DialogConnect *dialog = openConnect(w, true);
    QVERIFY(dialog);

    typeAndSend(w, dialog, u"4815"_s);
    QTRY_COMPARE(w.topRoute(), u"alert"_s);
    QTRY_VERIFY(!w.window.progress().isShown());
    WidgetAlert *confirm = topAlert(w);
    QVERIFY(confirm);
    // The name comes from the payload fixture, so the alert shows staff which restaurant the code
    // belongs to before anything is kept.
    QVERIFY(confirm->options().message->contains(u"Пельменная №1"_s));
    // With value_or() a missing button text fails the comparison instead of reading an empty
    // optional.
    QCOMPARE(confirm->options().buttonText.value_or(QString()),
             AppTranslatesText::toString(AppTranslates::connectConfirmAccept));

    // Dismissing the alert by a tap outside has to count as a refusal, just like the cancel
    // button. The tap must close the alert alone, although the connect dialog beneath it was
    // opened as cancelable.
    if (byTapOutside)
        w.tapOutside();
    else
        w.window.tapOn(alertButton(confirm, false));
    QTRY_COMPARE(w.routeNames(), QStringList{u"connect"_s});
    QTRY_VERIFY(!dialog->button()->isBusy());
    // Checked after the button is no longer busy, when the flow has ended and can store nothing
    // later.
    QVERIFY(!di<ServicePayloads>().getData());
    QVERIFY(!payloadStored());
    QCOMPARE(requestsTo(w.server, u"/connect"_s), 0);
    QCOMPARE(dialog->field()->text(), u"4815"_s);
}

// The payload is kept before the connect call and is not rolled back when that call fails. A
// terminal that is offline at the platform therefore stays paired and needs no new code.
void TestDialogConnect::failedConnectionKeepsThePairing()
{
    StaffWindow w;
    Platform platform{.connectStatus = 500};
    w.server.setHandler([&platform](const HttpRequestRecord &r) { return platform.answer(r); });
    DialogConnect *dialog = openConnect(w, true);
    QVERIFY(dialog);

    sendAndAccept(w, dialog);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(requestsTo(w.server, u"/connect"_s), 1);
    // No wait here: once the server has seen the connect request, the payload must already be in
    // the storage. Storing it after the answer would lose the pairing on a failure.
    QVERIFY(payloadStored());
    QCOMPARE(di<ServicePayloads>().getData()->payload.terminalInfo.restaurant.name, u"Пельменная №1"_s);

    // The framework's alert tells of the failure; the dialog stays under it
    // and the status dialog does not open.
    QTRY_VERIFY(topAlert(w) && topAlert(w)->options().isError);
    QCOMPARE(w.routeNames(), (QStringList{u"connect"_s, u"alert"_s}));
    QTRY_VERIFY(!dialog->button()->isBusy());
    // The subscription goes to the tasks path and comes only after a connection, so a failed
    // connect must leave this at zero.
    QCOMPARE(requestsTo(w.server, u"/tasks"_s), 0);
}

// The whole way through: token, payload, confirmation, connect, broker, subscription. It needs a
// real RabbitMQ node, so it is skipped, with a message, where there is none.
void TestDialogConnect::pairingConnectsAndShowsTheStatus()
{
    if (!RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    StaffWindow w;
    Platform platform{.broker = RabbitNode::config()};
    w.server.setHandler([&platform](const HttpRequestRecord &r) { return platform.answer(r); });
    DialogConnect *dialog = openConnect(w, true);
    QVERIFY(dialog);

    sendAndAccept(w, dialog);
    if (QTest::currentTestFailed())
        return;

    // Connected to the broker, the dialogs give way to the status.
    QTRY_COMPARE_WITH_TIMEOUT(w.routeNames(), QStringList{u"status"_s}, 20000);
    // No wait is needed: the status dialog may open only after the listener is running.
    QVERIFY(di<ServiceRabbit>().isListening());
    QVERIFY(payloadStored());
    QCOMPARE(requestsTo(w.server, u"/connect"_s), 1);
    // Waited for, unlike the connect call above, because the subscription may still be on its way
    // when the status shows.
    QTRY_COMPARE(requestsTo(w.server, u"/tasks"_s), 1);
    QVERIFY(topAlert(w)->options().message.value_or(QString()).contains(u"Пельменная №1"_s));
    // Blocks until the listener has stopped, so it does not run on into the tests that follow.
    QCoro::waitFor(di<ServiceRabbit>().stopListen());
}

// Two flows share one pairing here: the dialog's own attempt fails, and the home screen's retry
// picks up the stored payload. The counts at the end prove that each made one connect call and
// that a single subscription came of it.
void TestDialogConnect::failedConnectionIsTakenOverByTheHomeScreen()
{
    if (!RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    StaffWindow w;
    // The platform fails the connect right after pairing, then heals.
    Platform platform{.connectStatus = 500};
    w.server.setHandler([&platform](const HttpRequestRecord &r) { return platform.answer(r); });
    auto *home = new ScreenHome;
    // Keeps the home screen from making a check of its own when shown, so that the first connect
    // call counted below is the one made by pairing.
    home->setCheckConfigOnShow(false);
    // Short delays, so that a retry falls well inside the 20 seconds waited for below.
    home->setAutoRetryDelays(300ms, 600ms);
    w.window.root.setHome(home);
    // Set up before pairing starts, so the signal cannot be missed.
    QSignalSpy connected(home, &ScreenHome::connected);
    DialogConnect *dialog = openConnect(w, false);
    QVERIFY(dialog);

    sendAndAccept(w, dialog);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(requestsTo(w.server, u"/connect"_s), 1);
    QTRY_VERIFY(topAlert(w) && topAlert(w)->options().isError);
    // The first attempt must already have its 500 when this is set, hence the two waits above.
    // From the next request on, connect answers 200 with the broker and `connectStatus` no longer
    // counts.
    platform.broker = RabbitNode::config();

    // Nobody touches the dialog: the home screen's sequence connects with
    // the pairing kept, and subscribes.
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 20000);
    // Two in all: the pairing's call that got 500 and the home screen's call that got the broker.
    QCOMPARE(requestsTo(w.server, u"/connect"_s), 2);
    QCOMPARE(requestsTo(w.server, u"/tasks"_s), 1);
    QVERIFY(di<ServiceRabbit>().isListening());
    QCOMPARE(di<ServiceTerminals>().linkState(), ServiceTerminals::LinkState::live);
    // Success must also end the retrying; a retry left scheduled would connect a second time.
    QVERIFY(!home->isAutoRetryScheduled());
    QCoro::waitFor(di<ServiceRabbit>().stopListen());
}

// Once the connect call is under way, starting the listener and subscribing must not depend on the
// dialog that began them.
void TestDialogConnect::subscribesAlsoWhenTheDialogClosedMeanwhile()
{
    if (!RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    StaffWindow w;
    Platform platform{.broker = RabbitNode::config()};
    w.server.setHandler([&platform](const HttpRequestRecord &r) { return platform.answer(r); });
    DialogConnect *dialog = openConnect(w, true);
    QVERIFY(dialog);

    sendAndAccept(w, dialog);
    if (QTest::currentTestFailed())
        return;
    // The dialog goes while the listener starts (staff walked away and it
    // closed by itself).
    QTRY_COMPARE(requestsTo(w.server, u"/connect"_s), 1);
    // Done right after the request is seen, while the listener has still to start. Clearing
    // earlier would stop the flow at another step.
    w.navigator().clearBackStack();
    QTRY_COMPARE(w.navigator().depth(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(di<ServiceRabbit>().isListening(), 20000);
    QTRY_COMPARE(requestsTo(w.server, u"/tasks"_s), 1);
    // The link turns live once the subscription has been answered, which may come after the
    // request is counted, so this waits too.
    QTRY_COMPARE(di<ServiceTerminals>().linkState(), ServiceTerminals::LinkState::live);
    QCoro::waitFor(di<ServiceRabbit>().stopListen());
}

// The payload request gets no answer at all, so the step can end only by the cancel. The test
// shows that the dialog is usable afterwards and that a cancel is not taken for an unknown code.
void TestDialogConnect::cancelledOverlayFreesTheButton()
{
    StaffWindow w;
    Platform platform{.hangPayload = true};
    w.server.setHandler([&platform](const HttpRequestRecord &r) { return platform.answer(r); });
    // A token held: the payload request is the only one under the overlay.
    di<ServiceAuth>().setAuthData(AuthData::fromJson(fixtureObject(u"auth_data.json"_s)));
    DialogConnect *dialog = openConnect(w, true);
    QVERIFY(dialog);

    typeAndSend(w, dialog, u"4815"_s);
    QTRY_COMPARE(requestsTo(w.server, kPayloadPath), 1);
    // Zero, because a held token is used again and not asked for anew.
    QCOMPARE(requestsTo(w.server, kAuthPath), 0);
    QVERIFY(dialog->button()->isBusy());
    QTRY_VERIFY(w.window.progress().isShown());
    // The back key cancels the busy overlay: the step fails, nothing waits on.
    w.window.pressEscape();
    QTRY_VERIFY(!w.window.progress().isShown());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->button()->isBusy(), 2000);
    // The key press ends the overlay alone: the dialog stays, though it was opened as one that can
    // be closed.
    QTRY_COMPARE(w.routeNames(), QStringList{u"connect"_s});
    QVERIFY(!dialog->isError());
    QVERIFY(!payloadStored());
}

void TestDialogConnect::statusNamesTheTerminal()
{
    StaffWindow w;
    RootPayload payload = RootPayload::fromJson(fixtureObject(u"root_payload.json"_s));
    payload.payload.terminalInfo.terminal.id = u"5"_s;
    payload.payload.terminalInfo.restaurant.name = u"Центральный"_s;
    // U+2028 breaks the line without starting a new paragraph, so the message stays one text on
    // two lines.
    QCOMPARE(DialogStatus::message(payload), u"Терминал №5\u2028в ресторане Центральный"_s);
    // Without a payload the fixed words remain with both values empty, and no space is left
    // hanging at the end.
    QCOMPARE(DialogStatus::message(std::nullopt), u"Терминал №\u2028в ресторане"_s);

    // setData() writes the storage as well as the memory, which is what the last check of this
    // test relies on.
    di<ServicePayloads>().setData(payload);
    DialogStatus::show();
    QTRY_COMPARE(w.topRoute(), u"status"_s);
    WidgetAlert *status = topAlert(w);
    QVERIFY(status);
    QCOMPARE(status->options().message.value_or(QString()), u"Терминал №5\u2028в ресторане Центральный"_s);
    QCOMPARE(status->options().buttonText.value_or(QString()), u"Отвязать терминал"_s);
    // A tap outside closes it and keeps the pairing.
    w.tapOutside();
    QTRY_COMPARE(w.navigator().depth(), 0);
    QVERIFY(payloadStored());
}

// A terminal id and a restaurant name of 120 characters without a space, and
// the platform's line while the link fails: every text wraps inside the
// dialog and none is cut, on the smallest screen.
void TestDialogConnect::statusKeepsLongIdentifiersWhole()
{
    StaffWindow w;
    w.window.root.resize(1024, 768);
    // The scale is given the same size as the window, so the dialog is laid out for the small
    // screen and not for the size set up before.
    di<ServiceDisplayScale>().init(QSizeF(1024, 768), 1.0);
    RootPayload payload = RootPayload::fromJson(fixtureObject(u"root_payload.json"_s));
    // Without a space there is no place to wrap at, so the text must be broken inside the word or
    // it would run out of the dialog.
    payload.payload.terminalInfo.terminal.id = QString(120, u'7');
    QString url = u"https://platform.example.test/restaurants/"_s;
    // Fills the address up to the length: it has 42 characters, so 78 letters bring it to 120.
    url += QString(120 - url.size(), u'x');
    payload.payload.terminalInfo.restaurant.name = url;
    di<ServicePayloads>().setData(payload);
    // A noted failure gives the dialog a platform line to show; linkStatusText() supplies the
    // words expected in it.
    di<ServiceTerminals>().noteLinkFailure(u"Failed connect to terminals"_s, u"HTTP 500"_s,
                                           std::chrono::milliseconds(30000));

    DialogStatus::show();
    QTRY_COMPARE(w.topRoute(), u"status"_s);
    auto *status = w.top<DialogStatus>();
    QVERIFY(status);
    // Found by object name: renaming the widget makes this null, which the check below reports.
    auto *platform = status->findChild<QWidget *>(u"DialogStatus_platformLink"_s);
    QVERIFY(platform);
    QTRY_VERIFY(platform->isVisible());
    QWidget *message = status->findChild<QWidget *>(u"WidgetAlert_message"_s);
    QVERIFY(message);
    const QString platformText = di<ServiceTerminals>().linkStatusText();
    QVERIFY(!platformText.isEmpty());
    // These are the words handed to the alert. That they are all drawn is a separate matter,
    // settled by the geometry below.
    const QString shown = status->alert()->options().message.value_or(QString());
    QVERIFY(shown.contains(payload.payload.terminalInfo.terminal.id));
    QVERIFY(shown.contains(url));

    // Once the dialog has settled: each text is as tall as the lines it
    // wraps to, and lies inside the dialog, which lies inside the window.
    const auto tallEnough = [](const QWidget *text) { return text->heightForWidth(text->width()) <= text->height(); };
    QTRY_VERIFY(tallEnough(message));
    // Everything is mapped to the root's coordinates, so the texts, the dialog and the window can
    // be compared with each other directly.
    const QRect frame(status->mapTo(&w.window.root, QPoint(0, 0)), status->size());
    QVERIFY(w.window.root.rect().contains(frame));
    for (const QWidget *text : {message, platform})
        QVERIFY(frame.contains(QRect(text->mapTo(&w.window.root, QPoint(0, 0)), text->size())));
    // The line may be either of two widgets, and each shows a cut text differently. A label holds
    // its full text even when it is too narrow for it, so its wanted width is compared with the
    // real one.
    if (auto *label = qobject_cast<QLabel *>(platform)) {
        QCOMPARE(label->text(), platformText);
        QVERIFY2(label->sizeHint().width() <= label->width(),
                 qPrintable(u"%1 wide in %2"_s.arg(label->sizeHint().width()).arg(label->width())));
    } else {
        // Every character of the platform's line is on a line drawn.
        auto *line = qobject_cast<WidgetDesignText *>(platform);
        QVERIFY(line);
        QVERIFY(tallEnough(line));
        // Wrapping may drop or move white space at the ends of lines. Removing it from both sides
        // leaves just the characters that must not be lost.
        const auto squeezed = [](QString text) {
            text.remove(QRegularExpression(u"\\s"_s));
            return text;
        };
        QCOMPARE(squeezed(line->lines().join(QString())), squeezed(platformText));
    }
}

void TestDialogConnect::keypadTypesAndKeysGoOnAfterAFailure_data()
{
    QTest::addColumn<int>("payloadStatus");
    QTest::newRow("unknown code, the error line") << 404;
    QTest::newRow("server error, an alert closed") << 500;
}

// The code is entered on the keypad alone and corrected with keys sent to the window. This shows
// that the field still has the focus after a failure, whether that was an error line or an alert
// that took the focus and was closed.
void TestDialogConnect::keypadTypesAndKeysGoOnAfterAFailure()
{
    QFETCH(int, payloadStatus);
    StaffWindow w;
    Platform platform{.payloadStatus = payloadStatus};
    w.server.setHandler([&platform](const HttpRequestRecord &r) { return platform.answer(r); });
    DialogConnect *dialog = openConnect(w, false);
    QVERIFY(dialog);
    QVERIFY(dialog->keypad()->isVisible());
    for (Qt::Key key : {Qt::Key_4, Qt::Key_8, Qt::Key_1, Qt::Key_5})
        w.window.tapOn(dialog->keypad()->key(key));
    QCOMPARE(dialog->field()->text(), u"4815"_s);
    w.window.tapOn(dialog->button());
    QTRY_COMPARE(requestsTo(w.server, kPayloadPath), 1);
    QCOMPARE(w.server.requests().last().path, kPayloadPath + u"4815"_s);
    if (payloadStatus == 404) {
        QTRY_VERIFY(dialog->isError());
    } else {
        QTRY_VERIFY(topAlert(w));
        QTRY_VERIFY(!w.window.progress().isShown());
        w.window.tapOn(alertButton(topAlert(w), true));
        QTRY_COMPARE(w.routeNames(), QStringList{u"connect"_s});
    }
    // Both must be over before the keys are sent, or they could arrive while the dialog is still
    // busy.
    QTRY_VERIFY(!dialog->button()->isBusy());
    QTRY_VERIFY(!w.window.progress().isShown());

    // Without a tap on the field, keys go on into the code.
    QWindow *window = w.window.root.windowHandle();
    // Sent to the window, so the key goes to whichever widget has the focus. The code runs from
    // "4815" to "481", then "4816", and the keypad's Backspace makes it "481" again.
    QTest::keyClick(window, Qt::Key_Backspace);
    QTest::keyClick(window, Qt::Key_6);
    QCOMPARE(dialog->field()->text(), u"4816"_s);
    QVERIFY(!dialog->isError());
    w.window.tapOn(dialog->keypad()->key(Qt::Key_Backspace));
    QCOMPARE(dialog->field()->text(), u"481"_s);
}

void TestDialogConnect::unpairing_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("cancelled") << false;
}

// Unpairing goes from the status to a confirmation, and then either back to an empty stack with
// everything kept, or to a connect dialog with the payload and the terminal's data gone.
void TestDialogConnect::unpairing()
{
    QFETCH(bool, accept);
    StaffWindow w;
    w.pair();
    // A PIN is set, yet the routes below go from the status to the alert and on to the connect
    // dialog without asking for it.
    w.useSettingsPin(u"4417"_s);
    QVERIFY(payloadStored());

    DialogStatus::show();
    QTRY_COMPARE(w.topRoute(), u"status"_s);
    w.window.tapOn(alertButton(topAlert(w), true));
    // The status closes before the confirmation opens and does not lie beneath it. That is why
    // cancelling leaves no dialog at all.
    QTRY_COMPARE(w.routeNames(), QStringList{u"alert"_s});
    WidgetAlert *confirm = topAlert(w);
    QCOMPARE(confirm->title(), AppTranslatesText::toString(AppTranslates::disconnectTitle));
    QVERIFY(confirm->options().message->contains(u"Пельменная №1"_s));

    w.window.tapOn(alertButton(confirm, accept));
    if (!accept) {
        QTRY_COMPARE(w.navigator().depth(), 0);
        QVERIFY(payloadStored());
        QVERIFY(di<ServicePayloads>().getData());
        QVERIFY(di<ServiceTerminals>().getData());
        // The flow behind the button ends too, not only its dialogs: it is
        // resumed from the event loop after its route has gone.
        QTRY_COMPARE(detachedTasksRunning(), 0);
        return;
    }
    QTRY_COMPARE(w.routeNames(), QStringList{u"connect"_s});
    // Memory and storage are both checked, for the payload and for the terminals: anything left in
    // the storage could bring the old pairing back at the next start.
    QVERIFY(!payloadStored());
    QVERIFY(!di<ServicePayloads>().getData());
    QVERIFY(!di<ServiceTerminals>().getData());
    QVERIFY(!di<ToolsStorage>().getStringNullable(ServiceTerminals::keyStorage).has_value());
    // Unpaired, the display must be paired again: no way out of the dialog.
    w.tapOutside();
    w.window.pressEscape();
    QCOMPARE(w.routeNames(), QStringList{u"connect"_s});
    // The route's content is asked as well, so the dialog is known to refuse closing and not
    // merely to have missed the tap and the key.
    auto *page = qobject_cast<WidgetGeneralDialog *>(w.navigator().top()->content());
    QVERIFY(page && !page->isCancelable());
}

QTEST_MAIN(TestDialogConnect)
#include "test_dialog_connect.moc"
