/*
 * Starts the real guest-display binary as a child process and judges it from outside, by its exit
 * code, its log on standard error, its standard output and the files it leaves on disk. Tests of
 * ordinary runs take a temporary data directory, seed its store through putStored if they need
 * earlier state, and call runDisplay, which hands back the exit code and the parsed log lines.
 * Tests that need raw standard error or a different environment build their own QProcess. The data
 * directory is the only link between a seeding step or a first run and the run after it, so the
 * order of those steps matters.
 */
#include "support/app/app_paths.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_storage.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

// Runs the real program, as a panel would start it, and reads its log.
class TestStartup final : public QObject
{
    Q_OBJECT
private:
    // A timeout or a crash leaves exitCode at -1, so one comparison with 0 covers both of them.
    struct Run {
        int exitCode = -1;
        QStringList lines;
        QByteArray out;
    };

    static QString program() { return binaryDir() + u"/src/guest-display"_s; }

    // Blocks until the program quits by itself, at most 30 seconds. The extra arguments go after
    // the defaults, so a test can repeat an option such as --quit-after with another value.
    static Run runDisplay(const QString &dataDir, const QStringList &extra = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Nothing creates none.ini, so the run has no settings file, and a path inherited from the
        // machine's own environment is replaced.
        env.insert(u"GUEST_DISPLAY_SETTINGS"_s, dataDir + u"/none.ini"_s);
        p.setProcessEnvironment(env);
        p.start(program(), QStringList{u"-platform"_s, u"offscreen"_s, u"--data-dir"_s, dataDir, u"--log-stderr"_s,
                                       u"--quit-after"_s, u"200"_s}
                               + extra);
        Run r;
        if (!p.waitForFinished(30000)) {
            p.kill();
            return r;
        }
        // QProcess::exitCode() means nothing after a crash, hence the look at exitStatus() first.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Keep only our log lines (Qt may print its own notes to stderr).
        static const QRegularExpression start(uR"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})"_s);
        // Of a message that spans several lines only the first survives, because the rest carry no
        // timestamp.
        for (const QString &l : err.split(u'\n'))
            if (start.match(l).hasMatch())
                r.lines << l;
        return r;
    }

    // Gives the first line that contains the needle, or -1. Callers rely on -1 being lower than
    // any real position.
    static int indexOf(const QStringList &lines, const QString &needle)
    {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(needle))
                return i;
        return -1;
    }

    // Writes through the program's own ToolsStorage inside the test process, so the child finds
    // the values as if an earlier run had saved them. Call it before runDisplay on the same
    // directory.
    static void putStored(const QString &dataDir, const QList<QPair<QString, QString>> &values)
    {
        TestEnv env;
        AppPaths::setDataDir(dataDir);
        ServiceLocator::instance().registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
        // init() is a coroutine; waiting here makes sure it has finished before the first
        // putString.
        QCoro::waitFor(di<ToolsStorage>().init());
        for (const auto &[k, v] : values)
            di<ToolsStorage>().putString(k, v);
    }

private Q_SLOTS:
    void firstAndSecondRun()
    {
        QTemporaryDir dir;
        const Run first = runDisplay(dir.path());
        QCOMPARE(first.exitCode, 0);
        // Stricter than the filter in runDisplay, which looks at the timestamp alone: a line with
        // a wrong level tag gets through there and fails here. Both 12.345 and 12.345678 pass as
        // seconds.
        static const QRegularExpression format(
            uR"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}(\d{3})? \[(T|D|I|W|E|FATAL)\] .*$)"_s);
        for (const QString &l : first.lines)
            QVERIFY2(format.match(l).hasMatch(), qPrintable(l));

        // The sequence, in order.
        const QStringList markers = {u"[App.init] guest-display"_s, u"[ServiceOrneloBuildConfig.init] вызван"_s,
                                     u"getString[ServiceAuth.keyStorageAuthData]"_s, u"[ServiceDevice.init]"_s,
                                     u"getString[ServicePayloads.keyPayload]"_s, u"getString[ServiceTerminals.keyStorage]"_s,
                                     u"start-up sequence finished"_s, u"first frame after"_s};
        // Starting at -1 lets one comparison catch two faults. With markers found at 0, 4 and 2,
        // the third fails because 2 is not above 4; a missing marker gives -1 and fails too. Two
        // markers on the same line also fail.
        int last = -1;
        for (const QString &m : markers) {
            const int at = indexOf(first.lines, m);
            QVERIFY2(at > last, qPrintable(u"out of order or missing: "_s + m));
            last = at;
        }

        // The third group must start with 4 (the UUID version) and the fourth with 8, 9, a or b
        // (the variant). The capture keeps the id for the second run.
        static const QRegularExpression stored(
            uR"(putString\[ServiceTerminals\.keyTerminalId\]\[([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})\])"_s);
        const auto m = stored.match(first.lines.join(u'\n'));
        QVERIFY2(m.hasMatch(), "a new UUID v4 is stored on the first run");
        const QString id = m.captured(1);

        // The same directory again, so the store of the first run is what this one reads.
        const Run second = runDisplay(dir.path());
        QCOMPARE(second.exitCode, 0);
        const QString text = second.lines.join(u'\n');
        QVERIFY(text.contains(u"getString[ServiceTerminals.keyTerminalId]["_s + id + u"]"_s));
        // Reading the id back is not enough: a second write would mean that the display had taken
        // a new identity.
        QVERIFY(!text.contains(u"putString[ServiceTerminals.keyTerminalId]"_s));
    }

    void corruptStoredStateStillStarts()
    {
        QTemporaryDir dir;
        // Three kinds of damage: text that is not JSON, an array cut short, and valid JSON with a
        // number under rabbit_mq.
        putStored(dir.path(), {{u"ServiceAuth.keyStorageAuthData"_s, u"{not json"_s},
                               {u"ServicePayloads.keyPayload"_s, u"[1,2"_s},
                               {u"ServiceTerminals.keyStorage"_s, u"{\"rabbit_mq\": 5}"_s}});
        const Run r = runDisplay(dir.path());
        QCOMPARE(r.exitCode, 0);
        QVERIFY(indexOf(r.lines, u"start-up sequence finished"_s) >= 0);
        // Exactly one error for each owner: none would mean the damage was swallowed silently, two
        // that it was reported twice. The search text for the first is " [E] [ServiceAuth.".
        for (const QString &owner : {u"ServiceAuth"_s, u"ServicePayloads"_s, u"ServiceTerminals"_s}) {
            QStringList errors;
            for (const QString &l : r.lines)
                if (l.contains(u" [E] ["_s + owner + u"."_s))
                    errors << l;
            QVERIFY2(errors.size() == 1, qPrintable(owner + u": "_s + errors.join(u'\n')));
        }
    }

    // With the log file on (so on Windows from the start) the cached
    // start-up lines are replayed into the file; the standard error had them
    // already and gets each once.
    void logFileOnSaysEachLineOnceOnStandardError()
    {
        QTemporaryDir dir;
        putStored(dir.path(), {{u"ServiceDebug.keyCachedLogsInFile"_s, u"true"_s}});
        const Run r = runDisplay(dir.path(), {u"--quit-after"_s, u"1000"_s});
        QCOMPARE(r.exitCode, 0);
        QStringList first;
        for (const QString &l : r.lines)
            if (l.contains(u"[App.init] guest-display"_s))
                first << l;
        QVERIFY2(first.size() == 1, qPrintable(first.join(u'\n')));
        QVERIFY(QFile::exists(dir.path() + u"/documents/app_logs.txt"_s));
    }

    void brokenSettingsAndScreenshot()
    {
        QTemporaryDir dir;
        const QString shot = dir.path() + u"/shot.png"_s;
        const Run r = runDisplay(dir.path(), {u"--screenshot"_s, shot});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFile::exists(shot));
        // The missing settings file leaves authPassword unset; that is logged, yet the program
        // still starts, draws and exits with 0.
        QVERIFY(indexOf(r.lines, u"setting [authPassword] is not set"_s) >= 0);
        QImage img(shot);
        QCOMPARE(img.size(), QSize(1920, 1080));
    }

    // A store the program cannot read may still hold the pairing: start-up
    // stops with its own exit code (4; 3 says another program holds the data
    // dir) and a line saying what to do, and the file is left untouched.
    void unreadableStoreStopsWithItsOwnExitCode()
    {
        QTemporaryDir dir;
        const QString store = dir.path() + u"/store/store.json"_s;
        // A directory stands where the file should be. It cannot be read as a file even by root,
        // whom permission bits would not stop.
        QVERIFY(QDir().mkpath(store));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"GUEST_DISPLAY_SETTINGS"_s, dir.path() + u"/none.ini"_s);
        p.setProcessEnvironment(env);
        // Not runDisplay, since the message looked for below starts with "guest-display:" and has
        // no timestamp, so the filter would drop it.
        p.start(program(), {u"-platform"_s, u"offscreen"_s, u"--data-dir"_s, dir.path(), u"--log-stderr"_s,
                            u"--quit-after"_s, u"200"_s});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 4);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(u"guest-display: cannot read the store file "_s + store), qPrintable(err));
        QVERIFY(!err.contains(u"start-up sequence finished"_s));
        QVERIFY(QFileInfo(store).isDir());
        // No backup, temporary file or replacement may appear beside the store either.
        QCOMPARE(QDir(dir.path() + u"/store"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{u"store.json"_s});
    }

    // An installer asks for the version on a machine without a display
    // server; the answer must not need one.
    void helpAndVersionNeedNoDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--version") << QStringList{u"--version"_s} << u"guest-display "_s + QStringLiteral(GD_VERSION);
        QTest::newRow("-v") << QStringList{u"-v"_s} << u"guest-display "_s + QStringLiteral(GD_VERSION);
        QTest::newRow("--help") << QStringList{u"--help"_s} << u"--pair-code <CODE>"_s;
        QTest::newRow("-platform, then --help") << QStringList{u"-platform"_s, u"xcb"_s, u"--help"_s}
                                                << u"--data-dir <DIR>"_s;
        // Where to look when something went wrong.
        const QString dir = QDir::tempPath() + u"/gd-help-data"_s;
        // The path must follow the --data-dir given on the same command line. The expected text
        // runs over a line break, so it also pins the wording that starts the next line, which
        // depends on the build's default.
        QTest::newRow("--help names the log file")
            << QStringList{u"--data-dir"_s, dir, u"--help"_s}
            << u"Log file: "_s + QDir::toNativeSeparators(dir + u"/documents/app_logs.txt"_s) +
                   (kLogFileByDefault ? u"\n(written unless"_s : u"\n(written while"_s);
    }
    void helpAndVersionNeedNoDisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With both display variables gone and xcb forced, a program that created its GUI
        // application before answering would abort here.
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        p.setProcessEnvironment(env);
        p.start(program(), args);
        QVERIFY(p.waitForFinished(30000));
        // Lines end in "\r\n" on Windows.
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).remove(u'\r');
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(out.contains(expected), qPrintable(out + QString::fromUtf8(p.readAllStandardError())));
        QVERIFY(!out.contains(u"platform"_s));
    }

    // The gallery draws; it must not leave a store, log or cache in the home
    // of whoever ran it.
    void galleryLeavesTheHomeAlone()
    {
        QTemporaryDir home;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        // These variables take precedence over HOME. Left set, they would send files outside the
        // temporary home, and the check at the end would pass without having seen them.
        for (const QString &var : {u"XDG_DATA_HOME"_s, u"XDG_CONFIG_HOME"_s, u"XDG_CACHE_HOME"_s,
                                   u"XDG_DOCUMENTS_DIR"_s})
            env.remove(var);
        env.insert(u"GUEST_DISPLAY_SETTINGS"_s, home.path() + u"/none.ini"_s);
        p.setProcessEnvironment(env);
        // A folder that cannot be made: the gallery gives up at once, after
        // the whole start-up has run.
        p.start(program(), {u"-platform"_s, u"offscreen"_s, u"--log-stderr"_s, u"--gallery"_s,
                            u"/proc/no-such-dir/gallery"_s});
        QVERIFY(p.waitForFinished(60000));
        // The exit code is not compared, because the gallery is made to fail; only a crash counts
        // against it.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // Without this an empty home would prove nothing: the program might have stopped before it
        // reached any code that writes.
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(u"start-up sequence finished"_s));
        QStringList written;
        // Hidden is needed to see into folders such as .local and .cache. Only files are listed,
        // so an empty folder left behind does not fail the test.
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Font caches are the system's business.
            if (!path.contains(u"fontconfig"_s))
                written << path;
        }
        QCOMPARE(written, QStringList());
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
