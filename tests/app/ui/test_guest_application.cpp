// An exception that escapes an event handler must not end the display: the
// application object catches it where the event is delivered, logs and
// reports it, and the loop goes on.

#include "app/ui/guest_application.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/tools/tools_event_bus.h"

#include <QTimer>
#include <QtTest>

#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Makes a handler throw on one of several roads into the event loop, then checks that the
// application object wrote the error to the log, held one more crash report and kept the loop
// running. Each data row pairs a road with a kind of exception. raiseFrom only schedules the fault
// and returns, so the throw happens later, when the test spins the loop and the application object
// delivers the event.
struct EventTestFault {
};

// Where the fault is raised: each is a different road into the event loop.
void raiseFrom(const QString &road, QObject *context, std::function<void()> fault)
{
    if (road == u"timer"_s) {
        QTimer::singleShot(0, context, fault);
    } else if (road == u"queued slot"_s) {
        QMetaObject::invokeMethod(context, fault, Qt::QueuedConnection);
    } else if (road == u"event-bus callback"_s) {
        auto subscriber = di<ToolsEventBus>().subscribe<EventTestFault>([fault](const EventTestFault &) { fault(); });
        // Posting from a timer puts the callback inside the loop, not inside the test function.
        // The lambda's copy of the subscriber keeps it alive until then.
        QTimer::singleShot(0, context, [subscriber] {
            di<ToolsEventBus>().post(EventTestFault{});
            subscriber->unsubscribe();
        });
    } else if (road == u"widget event"_s) {
        class Throwing final : public QWidget
        {
        public:
            std::function<void()> fault;
            bool event(QEvent *e) override
            {
                // Other events that reach the widget must pass through, or the fault would be
                // raised more than once or too early.
                if (e->type() == QEvent::User)
                    fault();
                return QWidget::event(e);
            }
        };
        auto *widget = new Throwing;
        widget->setParent(qobject_cast<QWidget *>(context));
        widget->fault = fault;
        // postEvent takes ownership of the event, so it has to come from the heap.
        QCoreApplication::postEvent(widget, new QEvent(QEvent::User));
    }
}

} // namespace

class TestGuestApplication final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void escapingExceptionIsLoggedReportedAndSurvived_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("logged");
        for (const QString &road : {u"timer"_s, u"queued slot"_s, u"event-bus callback"_s, u"widget event"_s}) {
            QTest::addRow("%s, std::exception", qPrintable(road)) << road << true << u"the handler failed"_s;
            QTest::addRow("%s, anything else", qPrintable(road)) << road << false << u"unknown exception"_s;
        }
    }

    void escapingExceptionIsLoggedReportedAndSurvived()
    {
        QFETCH(QString, road);
        QFETCH(bool, standard);
        QFETCH(QString, logged);
        TestEnv env;
        // Must follow TestEnv, whose constructor resets the registry.
        ServiceLocator::instance().registerLazySingleton<ToolsEventBus>(
            [] { return std::make_shared<ToolsEventBus>(); });
        QWidget context;
        // The held count carries over from row to row, so only the difference is checked.
        const int reportsBefore = CrashReporter::heldBeforeStart();

        raiseFrom(road, &context, [standard] {
            if (standard)
                throw std::runtime_error("the handler failed");
            // An int has no what(), so the log can only say "unknown exception".
            throw 42;
        });
        // The loop keeps turning after the fault: a later timer still fires.
        bool later = false;
        QTimer::singleShot(1, &context, [&later] { later = true; });
        QTRY_VERIFY(later);

        const QStringList lines = env.logLines();
        const auto hit = std::find_if(lines.cbegin(), lines.cend(), [&](const QString &l) {
            // The newline at the end pins the whole message: extra text after it would not match.
            return l.contains(u" [E] Unhandled error: "_s + logged + u'\n');
        });
        QVERIFY2(hit != lines.cend(), qPrintable(lines.join(u'\n')));
        QCOMPARE(CrashReporter::heldBeforeStart(), reportsBefore + 1);
    }
};

int main(int argc, char **argv)
{
    // The object under test is the application itself.
    GuestApplication app(argc, argv);
    TestGuestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_guest_application.moc"
