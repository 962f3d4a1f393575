// A frozen UI loop, from the outside: the real program, whose loop stops for
// good after its first frame, ends itself with the watchdog's exit code,
// logs why and leaves a crash report that its next start sends. And the
// watchdog's count of stillness, which a machine's sleep or a paused virtual
// machine must not turn into a freeze.

#include "support/app/app_watchdog.h"
#include "support/fixtures.h"
#include "support/http_receiver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

QString program()
{
    return binaryDir() + u"/src/guest-display"_s;
}

void prepare(QProcess &p, const QString &dataDir, const QString &settings, const QStringList &env = {})
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(u"GUEST_DISPLAY_SETTINGS"_s, settings);
    for (const QString &pair : env)
        e.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    p.setProcessEnvironment(e);
    p.setProgram(program());
    p.setArguments({u"-platform"_s, u"offscreen"_s, u"--data-dir"_s, dataDir, u"--log-stderr"_s});
}

QString writeSettings(const QString &dir, const QString &text)
{
    const QString path = dir + u"/settings.ini"_s;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(text.toUtf8());
    return path;
}

QStringList frozenReports(const QString &dataDir)
{
    return QDir(dataDir + u"/crash_queue"_s).entryList({u"*-frozen-*.crash"_s}, QDir::Files);
}

} // namespace

class TestWatchdog final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void frozenLoopEndsTheProgramWithAReport()
    {
        QTemporaryDir dir;
        HttpReceiver reporter;
        const QString dsn = u"http://pubkey0123@127.0.0.1:%1/42"_s.arg(reporter.port());
        const QString settings =
            writeSettings(dir.path(), u"watchdogSeconds=2\ncrashReporterAddress="_s + dsn + u'\n');

        QProcess p;
        prepare(p, dir.path(), settings, {u"GD_TEST_FREEZE_UI_AFTER_MS=200"_s});
        p.start();
        QVERIFY(p.waitForStarted());
        const qint64 pid = p.processId();
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == AppWatchdog::kExitFrozen, qPrintable(err));
        QVERIFY2(err.contains(u" [E] [AppWatchdog.logFreeze] The UI loop has not turned for "_s), qPrintable(err));
        QVERIFY(err.contains(u"the watchdog ends the program (exit code 10)"_s));

        const QStringList reports = frozenReports(dir.path());
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports.first().endsWith(u"-frozen-%1.crash"_s.arg(pid)));
        QByteArray report;
        {
            // Closed before the next start, which deletes it: Windows deletes
            // no file that another program holds open.
            QFile f(dir.path() + u"/crash_queue/"_s + reports.first());
            QVERIFY(f.open(QIODevice::ReadOnly));
            report = f.readAll();
        }
        QVERIFY2(report.contains("\nname=UI_LOOP_FROZEN\nfrozen_s="), report.constData());
#ifdef Q_OS_LINUX
        // The stack is the frozen UI thread's, asleep in the test's freeze.
        const QByteArray frames = report.mid(report.indexOf("backtrace:\n"));
        QVERIFY2(frames.contains("nanosleep"), report.constData());
#endif

        // The next start sends it as a fatal event.
        QProcess next;
        prepare(next, dir.path(), settings);
        next.setArguments(next.arguments() << u"--quit-after"_s << u"3000"_s);
        next.start();
        QVERIFY(reporter.waitForRequests(1, 30000));
        QVERIFY(next.waitForFinished(30000));
        QCOMPARE(next.exitCode(), 0);
        const QByteArray body = reporter.lastRequest().body;
        const QJsonObject event = QJsonDocument::fromJson(body.split('\n').value(2)).object();
        QCOMPARE(event.value(u"level"_s).toString(), u"fatal"_s);
        const QJsonObject exception =
            event.value(u"exception"_s).toObject().value(u"values"_s).toArray().first().toObject();
        QCOMPARE(exception.value(u"type"_s).toString(), u"UI_LOOP_FROZEN"_s);
        QVERIFY2(exception.value(u"value"_s).toString().startsWith(u"The UI loop did not turn for "_s),
                 body.constData());
        QCOMPARE(frozenReports(dir.path()), QStringList());
    }

    // Looks at the seconds in `looks`, the watchdog's period being one; each
    // sees the last tick at the same place in `ticks`.
    void stillnessCount_data()
    {
        QTest::addColumn<QList<int>>("looks");
        QTest::addColumn<QList<int>>("ticks");
        QTest::addColumn<int>("stillSeconds");
        QTest::newRow("ticking") << QList<int>{1, 2, 3, 4} << QList<int>{1, 2, 3, 4} << 0;
        QTest::newRow("stopped ticking") << QList<int>{1, 2, 3, 4, 5} << QList<int>{1, 1, 1, 1, 1} << 4;
        QTest::newRow("never ticked") << QList<int>{1, 2, 3} << QList<int>{0, 0, 0} << 3;
        // The machine slept (or the VM was paused) between two looks: the
        // clock jumped for both threads; counted afresh from the wake.
        QTest::newRow("held with the machine") << QList<int>{1, 2, 62} << QList<int>{1, 2, 2} << 0;
        QTest::newRow("frozen after the wake") << QList<int>{1, 2, 62, 63, 64} << QList<int>{1, 2, 2, 2, 2} << 2;
        QTest::newRow("a late look is no hold") << QList<int>{1, 2, 5} << QList<int>{1, 1, 1} << 4;
    }
    void stillnessCount()
    {
        QFETCH(QList<int>, looks);
        QFETCH(QList<int>, ticks);
        QFETCH(int, stillSeconds);
        const Clock::time_point start{};
        AppWatchdog::Looks state{start, start};
        Clock::duration still{};
        for (qsizetype i = 0; i < looks.size(); ++i)
            still = AppWatchdog::stillFor(state, start + std::chrono::seconds(looks[i]),
                                          start + std::chrono::seconds(ticks[i]), 1000ms);
        QCOMPARE(std::chrono::duration_cast<std::chrono::seconds>(still).count(), stillSeconds);
    }
};

QTEST_GUILESS_MAIN(TestWatchdog)
#include "test_watchdog.moc"
