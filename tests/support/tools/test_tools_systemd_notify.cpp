// The service manager's side of ToolsSystemdNotify: which watchdog period a
// service gets from its environment, and what send() makes of socket names it
// cannot use. The messages themselves are checked against the real program in
// test_field_run.

#include "support/tools/tools_systemd_notify.h"

#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestToolsSystemdNotify final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void watchdogInterval_data()
    {
        QTest::addColumn<QByteArray>("usec");
        QTest::addColumn<QByteArray>("pid");
        QTest::addColumn<qint64>("expectedMs");
        QTest::newRow("WatchdogSec=30") << QByteArray("30000000") << QByteArray() << qint64(15000);
        QTest::newRow("for this process") << QByteArray("30000000") << QByteArray("4242") << qint64(15000);
        QTest::newRow("for another process") << QByteArray("30000000") << QByteArray("1") << qint64(0);
        QTest::newRow("not set") << QByteArray() << QByteArray() << qint64(0);
        QTest::newRow("zero") << QByteArray("0") << QByteArray() << qint64(0);
        QTest::newRow("not a number") << QByteArray("30s") << QByteArray() << qint64(0);
        QTest::newRow("negative") << QByteArray("-5") << QByteArray() << qint64(0);
        QTest::newRow("below a millisecond") << QByteArray("1") << QByteArray() << qint64(1);
    }
    void watchdogInterval()
    {
        QFETCH(QByteArray, usec);
        QFETCH(QByteArray, pid);
        QFETCH(qint64, expectedMs);
        QCOMPARE(ToolsSystemdNotify::intervalFor(usec, pid, 4242).count(), expectedMs);
    }

    // Each one fails with a reason and nothing else happens.
    void unusableSocketIsAFailure_data()
    {
        QTest::addColumn<QByteArray>("socket");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << u"not an absolute path or an abstract name"_s;
        QTest::newRow("relative") << QByteArray("notify") << u"not an absolute path or an abstract name"_s;
        QTest::newRow("bare @") << QByteArray("@") << u"no socket name"_s;
        QTest::newRow("too long") << "/" + QByteArray(200, 'x') << u"name too long"_s;
        QTest::newRow("nobody listens") << QByteArray("/nonexistent/notify") << u"No such file or directory"_s;
    }
    void unusableSocketIsAFailure()
    {
        QFETCH(QByteArray, socket);
        QFETCH(QString, reason);
        QString error;
        QVERIFY(!ToolsSystemdNotify::send(socket, "READY=1", &error));
        QCOMPARE(error, reason);
    }

    // Without $NOTIFY_SOCKET (a program started by hand) nothing is sent and
    // no beat runs.
    void withoutServiceManagerNothingHappens()
    {
        qunsetenv("NOTIFY_SOCKET");
        qputenv("WATCHDOG_USEC", "1000000");
        ToolsSystemdNotify notify;
        QVERIFY(!notify.isActive());
        QCOMPARE(notify.watchdogInterval(), 0ms);
        notify.ready();
        notify.stopping();
    }
};

QTEST_GUILESS_MAIN(TestToolsSystemdNotify)
#include "test_tools_systemd_notify.moc"
