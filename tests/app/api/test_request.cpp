// The request framework over a real loopback server: error mapping, the
// executors and default alerts, cancelling, and the 401 handling.

#include "app/api/payloads_rest_client.h"
#include "app/api/request.h"
#include "app/app_translates.h"
#include "support/fixtures.h"
#include "support/http_receiver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Records what the framework shows, and lets a test dismiss the overlay.
class RecordingUi final : public RequestUi
{
public:
    // The key is built from the list size before the append, giving "p0", then "p1", so no two
    // overlays in one recorder share a key. Tests rely on this when they compare hidden with shown
    // to see that the right overlay was closed.
    QString showProgress(bool isCancelable, std::function<void()> onCancel) override
    {
        cancelable = isCancelable;
        // Kept so that a test can press cancel later. Until an overlay has been shown this
        // function is empty, and calling it would throw std::bad_function_call.
        cancel = std::move(onCancel);
        shown << u"p%1"_s.arg(shown.size());
        return shown.last();
    }
    void hideProgress(const QString &key) override { hidden << key; }
    void showErrorToast(const QString &text) override { toasts << text; }
    void showErrorAlert(const QString &title, const QString &) override { alerts << title; }

    bool cancelable = false;
    std::function<void()> cancel;
    QStringList shown, hidden, toasts, alerts;
};

// Member order matters here: client reads server.url() in its initializer, so server must be
// declared before it. On teardown the destructor body runs first and uninstalls the recorder while
// all members still exist.
struct Fixture {
    TestEnv env;
    HttpReceiver server;
    std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
    PayloadsRestClient client{server.url().toString()};

    Fixture() { RequestUi::install(ui); }
    ~Fixture() { RequestUi::install(nullptr); }

    // The lambda captures this, so the fixture has to outlive any send() that may still call it.
    // The two flags let a test turn off automatic catching or the default alerts; most tests keep
    // both on.
    std::shared_ptr<Request<HttpResponse>> request(bool autoCatch = true, bool defaults = true)
    {
        return Request<HttpResponse>::create(
            [this] { return client.send(client.options("GET", u"/api/v1/payload/42"_s)); }, autoCatch, defaults);
    }
};

} // namespace

// Qt Test runs each private slot as a test and feeds a slot such as mapping() from the rows of its
// _data() partner. Each test builds its own environment, so no recorded alerts or queued responses
// carry over.
class TestRequest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows fix two separate rules. The display text comes from a non-blank "error", then
    // "detail", and otherwise is the unknown-error text. The key is a textual "error_code" if
    // there is one, otherwise the whole body as text.
    void mapping_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("displayText");
        QTest::addColumn<QString>("key"); // "<none>" for no key
        const QString unknown = AppTranslatesText::toString(AppTranslates::errorUnknown);
        QTest::newRow("error") << QByteArray(R"({"error":"Bad code","detail":"x"})") << u"Bad code"_s
                               << uR"({"error":"Bad code","detail":"x"})"_s;
        QTest::newRow("detail") << QByteArray(R"({"detail":"Not found"})") << u"Not found"_s
                                << uR"({"detail":"Not found"})"_s;
        QTest::newRow("blank error") << QByteArray(R"({"error":"  "})") << unknown << uR"({"error":"  "})"_s;
        QTest::newRow("error_code") << QByteArray(R"({"error_code":"E1"})") << unknown << u"E1"_s;
        // An explicit null code differs from a missing one: the key stays absent instead of
        // falling back to the body, while "error" still supplies the display text.
        QTest::newRow("null error_code") << QByteArray(R"({"error_code":null,"error":"e"})") << u"e"_s << u"<none>"_s;
        QTest::newRow("plain text") << QByteArray("abc") << unknown << u"abc"_s;
        QTest::newRow("no body") << QByteArray() << unknown << u"<none>"_s;
    }
    void mapping()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, displayText);
        QFETCH(QString, key);
        TestEnv env;
        HttpResponse response;
        response.statusCode = 400;
        response.body = body;
        const RequestException e = RequestExceptionMapper().instanceException(response);
        QCOMPARE(e.displayText(), displayText);
        // The marker text keeps an absent key distinct from a key that is present but empty.
        QCOMPARE(e.key().value_or(u"<none>"_s), key);
    }

    // The code 17 is a number where text is expected, so reading the error body fails in itself.
    // The result must then be flagged as unhandled and logged through catchInternalError, and the
    // user still gets the unknown-error alert.
    void errorCodeOfAnotherTypeIsAnInternalError()
    {
        Fixture f;
        f.server.setDefaultResponse(HttpScriptedResponse::withStatus(400, R"({"error_code":17})"));
        const auto details = QCoro::waitFor(f.request()->send());
        QVERIFY(details.isError);
        QVERIFY(details.unhandledError);
        QVERIFY(!f.env.logLines().filter(u"RequestBase catchInternalError"_s).isEmpty());
        QCOMPARE(f.ui->alerts, QStringList{AppTranslatesText::toString(AppTranslates::errorUnknown)});
    }

    // The two responses are consumed in queue order, 404 for the first request and 500 for the
    // second. Both requests register the same 404 handler, so only the status decides whether the
    // handler or the default alert runs.
    void codeHandlerTakesPrecedenceOverDefaultAlert()
    {
        Fixture f;
        f.server.enqueueResponse(HttpScriptedResponse::withStatus(404, R"({"detail":"Not found"})"));
        f.server.enqueueResponse(HttpScriptedResponse::withStatus(500, R"({"error":"Сервер недоступен"})"));

        int handled = 0;
        auto first = f.request();
        first->onErrorApi([&handled](const RequestException &) { ++handled; }, 404);
        const auto notFound = QCoro::waitFor(first->send());
        // A handler that deals with the error does not erase it: the caller still finds the API
        // error in the returned details.
        QCOMPARE(notFound.apiError->statusCode(), 404);
        QCOMPARE(handled, 1);
        QVERIFY(f.ui->alerts.isEmpty());

        auto second = f.request();
        second->onErrorApi([&handled](const RequestException &) { ++handled; }, 404);
        int finishedWithError = 0;
        second->onFinishWithError([&finishedWithError](const auto &) { ++finishedWithError; });
        QCoro::waitFor(second->send());
        // The count stays at 1 because a handler registered for 404 must not run for 500. That
        // request falls through to the finish callback and the default alert.
        QCOMPARE(handled, 1);
        QCOMPARE(finishedWithError, 1);
        QCOMPARE(f.ui->alerts, QStringList{u"Сервер недоступен"_s});
        QVERIFY(!f.env.logLines().filter(u"[E] [Request] alert: Сервер недоступен"_s).isEmpty());
    }

    void networkFailureWithoutDefaultsShowsNothing()
    {
        Fixture f;
        // Closing the server before sending makes the connection itself fail, so the details carry
        // a network error rather than an HTTP status. With defaults off, the finish callback is
        // the only reaction.
        f.server.close();
        auto request = f.request(true, false);
        int finishedWithError = 0;
        request->onFinishWithError([&finishedWithError](const auto &) { ++finishedWithError; });
        const auto details = QCoro::waitFor(request->send());
        QVERIFY(details.networkError);
        QCOMPARE(finishedWithError, 1);
        QVERIFY(f.ui->alerts.isEmpty());
        QVERIFY(f.ui->toasts.isEmpty());
    }

    void cancelReturnsWasSkip()
    {
        Fixture f;
        // A server that never answers: the cancel alone must end the wait.
        f.server.setDefaultResponse(HttpScriptedResponse::hang());
        auto request = f.request();
        // The progress dialog is what hands the cancel function to the recorder, so the timer
        // below depends on this call.
        request->withProgressDialog();
        bool responded = false;
        request->onResponse([&responded](const HttpResponse &) { responded = true; });
        // The timer fires inside the event loop that waitFor() runs, after send() has shown the
        // overlay.
        QTimer::singleShot(50, [&f] { f.ui->cancel(); });

        const auto details = QCoro::waitFor(request->send());
        QVERIFY(details.isSkipped());
        QVERIFY(details.isError);
        QVERIFY(!responded);
        QVERIFY(f.ui->cancelable);
        QCOMPARE(f.ui->hidden, f.ui->shown);
    }

    void lateAnswerAfterCancelIsDropped()
    {
        Fixture f;
        HttpScriptedResponse slow = HttpScriptedResponse::withStatus(200, "{}");
        // The answer is due at 300 ms and the cancel at 50 ms, so the cancel comes first. The 500
        // ms wait after the block then leaves time for the late answer to arrive.
        slow.delayMs = 300;
        f.server.setDefaultResponse(slow);
        int responded = 0;
        int finished = 0;
        {
            auto request = f.request();
            request->withProgressDialog();
            request->onResponse([&responded](const HttpResponse &) { ++responded; });
            request->onFinish([&finished](const auto &) { ++finished; });
            QTimer::singleShot(50, [&f] { f.ui->cancel(); });
            const auto details = QCoro::waitFor(request->send());
            QVERIFY(details.isSkipped());
        }
        // The request is gone before its answer arrives; the answer reaches no one.
        QTest::qWait(500);
        // This shows that the request did reach the server, so the zero counts below mean a
        // dropped answer and not a request that was never sent.
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(responded, 0);
        QCOMPARE(finished, 0);
    }

    void successHidesProgressBeforeCallbacks()
    {
        Fixture f;
        f.server.setDefaultResponse(HttpScriptedResponse::withStatus(200, R"({"a":1})"));
        auto request = f.request();
        request->withProgressDialog();
        QStringList hiddenAtResponse;
        // The list is copied at the moment of the callback. If the overlay were hidden only
        // afterwards, the copy would be empty and would not match the shown "p0".
        request->onResponse([&](const HttpResponse &) { hiddenAtResponse = f.ui->hidden; });
        const auto details = QCoro::waitFor(request->send());
        QVERIFY(!details.isError);
        QCOMPARE(details.data->json().object().value(u"a"_s).toInt(), 1);
        QCOMPARE(hiddenAtResponse, f.ui->shown);
    }
};

QTEST_GUILESS_MAIN(TestRequest)
#include "test_request.moc"
