#include "app/libs/ornelo_core/services/service_ornelo_debug.h"
#include "support/app/app_paths.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_storage.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

// The log file as a display in the field writes it: the real program, its
// stored switch, its data dir.
class TestLogFile final : public QObject
{
    Q_OBJECT
private:
    static QString program()
    {
#ifdef Q_OS_WIN
        return binaryDir() + u"/src/guest-display.exe"_s;
#else
        return binaryDir() + u"/src/guest-display"_s;
#endif
    }
    static QString logPath(const QString &dataDir) { return dataDir + u"/documents/app_logs.txt"_s; }

    // Runs long enough for the cached start-up lines to be replayed into the
    // file (10 ms each) before the program quits.
    static int runDisplay(const QString &dataDir)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"GUEST_DISPLAY_SETTINGS"_s, dataDir + u"/none.ini"_s);
        p.setProcessEnvironment(env);
        p.start(program(), {u"-platform"_s, u"offscreen"_s, u"--data-dir"_s, dataDir, u"--quit-after"_s, u"4000"_s});
        if (!p.waitForFinished(60000)) {
            p.kill();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    static void storeSwitch(const QString &dataDir, bool on)
    {
        TestEnv env;
        AppPaths::setDataDir(dataDir);
        ServiceLocator::instance().registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
        QCoro::waitFor(di<ToolsStorage>().init());
        di<ToolsStorage>().putBool(ServiceOrneloDebug::kKeyCachedLogsInFile, on);
    }

    static QStringList fileLines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    static int count(const QStringList &lines, const QString &needle)
    {
        int n = 0;
        for (const QString &l : lines)
            n += l.contains(needle) ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void switchedOnWritesReplaysAndSurvivesARestart()
    {
        QTemporaryDir dir;
        storeSwitch(dir.path(), true);
        QCOMPARE(runDisplay(dir.path()), 0);
        const QStringList first = fileLines(logPath(dir.path()));
        // The start-up lines, cached before the file was on, come in once,
        // under a second time and label.
        QCOMPARE(count(first, u"start-up sequence finished"_s), 1);
        static const QRegularExpression replayed(
            uR"(^\S+ \S+ \[I\] \S+ \S+ \[I\] \[App\.init\] start-up sequence finished$)"_s);
        bool found = false;
        for (const QString &l : first)
            found = found || replayed.match(l).hasMatch();
        QVERIFY(found);
        // Lines logged after the switch go straight in.
        QCOMPARE(count(first, u"] window at "_s), 1);

        QCOMPARE(runDisplay(dir.path()), 0);
        const QStringList second = fileLines(logPath(dir.path()));
        QCOMPARE(count(second, u"start-up sequence finished"_s), 2);
        QCOMPARE(count(second, u"] window at "_s), 2);
        QCOMPARE(second.mid(0, first.size()), first);
    }

    // A display whose switch was never touched: Windows keeps no journal of
    // a program's output, so there the file is the log and is written.
    void untouchedSwitchFollowsThePlatform()
    {
        QTemporaryDir dir;
        QCOMPARE(runDisplay(dir.path()), 0);
        QCOMPARE(QFile::exists(logPath(dir.path())), kLogFileByDefault);
        if (kLogFileByDefault)
            QCOMPARE(count(fileLines(logPath(dir.path())), u"] window at "_s), 1);
    }

    void switchedOffWritesNothing()
    {
        QTemporaryDir dir;
        storeSwitch(dir.path(), false);
        QCOMPARE(runDisplay(dir.path()), 0);
        QVERIFY(!QFile::exists(logPath(dir.path())));
    }

    void trimsAtItsLimits()
    {
        QTemporaryDir dir;
        storeSwitch(dir.path(), true);
        QVERIFY(QDir().mkpath(dir.path() + u"/documents"_s));
        {
            QFile f(logPath(dir.path()));
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (int i = 0; i < 499; ++i)
                f.write("2026-03-02 14:05:07.123456 [I] an old line\n");
        }
        QCOMPARE(runDisplay(dir.path()), 0);
        const QStringList lines = fileLines(logPath(dir.path()));
        // An entry holding line breaks is one row of several lines.
        static const QRegularExpression entryStart(uR"(^\d{4}-\d{2}-\d{2} \d{2}:)"_s);
        int entries = 0;
        for (const QString &l : lines)
            entries += entryStart.match(l).hasMatch() ? 1 : 0;
        QVERIFY2(entries <= 500, qPrintable(QString::number(entries)));
        QVERIFY(entries >= 300);
        // The oldest went first, in one sweep of at least a hundred.
        QVERIFY(count(lines, u"an old line"_s) <= 399);
        QCOMPARE(count(lines, u"] window at "_s), 1);
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "test_log_file.moc"
