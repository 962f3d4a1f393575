// The program as it runs unattended on a display PC, from the outside: one
// program per data dir (a second one leaves at once and touches nothing, also
// through another path to the same dir; one killed with -9 does not hold the
// dir; other data dirs run beside it), the guest's monitor chosen
// among several, a clean stop on SIGTERM/SIGINT and the messages a systemd
// service of Type=notify expects.

#include "app/ui/screen_placement.h"
#include "support/fixtures.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Starts the built program as a child process and judges it by its exit code, its standard error
// and the files in its data dir. Tests that need a live program go through startRunning(), which
// holds them until the first frame is logged; only then do they signal it, kill it or start a
// rival beside it. That wait also drains standard error into the caller's string, so later output
// has to be appended to the same string. The screen-choice table is the exception: it calls
// ScreenPlacement::choose() directly in the test process.
QString program()
{
    return binaryDir() + u"/src/guest-display"_s;
}

// Sets only the program and its environment; the caller still has to give the arguments and start
// it.
void prepare(QProcess &p, const QString &dataDir, const QString &platform = u"offscreen"_s,
             const QString &settings = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The fallback none.ini is created by no test, so a settings path inherited from the
    // developer's own environment cannot leak in.
    env.insert(u"GUEST_DISPLAY_SETTINGS"_s, settings.isEmpty() ? dataDir + u"/none.ini"_s : settings);
    env.insert(u"QT_QPA_PLATFORM"_s, platform);
    p.setProcessEnvironment(env);
    p.setProgram(program());
}

// Every file under the dir with its size and modification time.
QStringList snapshot(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The time in milliseconds shows a rewrite that left the size as it was, and for a
        // subdirectory also an entry that was made and removed again.
        out << info.filePath() + u' ' + QString::number(info.size()) + u' ' +
                   QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    // The iterator promises no order, and two snapshots are compared as whole lists.
    out.sort();
    return out;
}

// Starts the program without an end and waits until its start-up ran.
bool startRunning(QProcess &p, const QString &dataDir, QString *err, const QStringList &env = {})
{
    prepare(p, dataDir);
    QProcessEnvironment e = p.processEnvironment();
    // Laid over what prepare() set. Only the first "=" splits, so "A=b=c" gives the name A and the
    // value "b=c".
    for (const QString &pair : env)
        e.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    p.setProcessEnvironment(e);
    p.setArguments({u"--data-dir"_s, dataDir, u"--log-stderr"_s});
    p.start();
    // An early exit ends the wait too, and the last condition then turns it into false instead of
    // sitting out the 30 s. The search covers all the text so far, since the phrase may arrive
    // split over two reads.
    return QTest::qWaitFor(
               [&] {
                   *err += QString::fromUtf8(p.readAllStandardError());
                   return err->contains(u"first frame after"_s) || p.state() == QProcess::NotRunning;
               },
               30000) &&
           p.state() == QProcess::Running;
}

// What systemd listens on: a bound unix datagram socket, by path or by
// abstract name ("@...").
class NotifySink final
{
public:
    explicit NotifySink(const QByteArray &name)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, name.constData(), static_cast<size_t>(name.size()));
        const bool abstract = name.startsWith('@');
        if (abstract)
            a.sun_path[0] = '\0';
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(name.size()) +
                                                (abstract ? 0 : 1));
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&a), len) == 0;
        // The sender's pid comes with each datagram, as systemd checks it
        // against the unit's main process.
        const int on = 1;
        m_bound = m_bound && ::setsockopt(m_fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
    }
    ~NotifySink()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool bound() const { return m_bound; }
    // Every datagram that came in since the last call.
    QList<QByteArray> take()
    {
        QList<QByteArray> out;
        char buffer[256];
        for (ssize_t n; (n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0;)
            out << QByteArray(buffer, n);
        return out;
    }

    // Every datagram since the last call, with the pid that sent it.
    QList<std::pair<QByteArray, qint64>> takeWithSender()
    {
        QList<std::pair<QByteArray, qint64>> out;
        for (;;) {
            char buffer[256];
            iovec io{buffer, sizeof buffer};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
            msghdr m{};
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(m_fd, &m, 0);
            if (n <= 0)
                return out;
            qint64 pid = -1;
            for (cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS)
                    pid = reinterpret_cast<const ucred *>(CMSG_DATA(c))->pid;
            out.append({QByteArray(buffer, n), pid});
        }
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

} // namespace

class TestFieldRun final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondProgramOnOneDataDirLeaves()
    {
        QTemporaryDir dir;
        QProcess first;
        QString firstErr;
        QVERIFY2(startRunning(first, dir.path(), &firstErr), qPrintable(firstErr));
        const QStringList before = snapshot(dir.path());

        // By its own path and by a link to it: one data dir.
        QTemporaryDir elsewhere;
        const QString link = elsewhere.filePath(u"link"_s);
        QVERIFY(QFile::link(dir.path(), link));
        for (const QString &path : {dir.path(), link}) {
            QProcess second;
            prepare(second, path);
            second.setArguments({u"--data-dir"_s, path, u"--log-stderr"_s, u"--quit-after"_s, u"200"_s});
            second.start();
            QVERIFY(second.waitForFinished(15000));
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            const QString err = QString::fromUtf8(second.readAllStandardError());
            QVERIFY2(second.exitCode() == 3, qPrintable(err));
            QVERIFY2(err.contains(u"guest-display: another guest-display (pid %1 on "_s.arg(first.processId())),
                     qPrintable(err));
            QVERIFY(err.contains(u"already uses the data dir "_s + QDir(path).absolutePath()));
            // It stopped before the logger, the store or anything else.
            QVERIFY(!err.contains(u"[App.init]"_s));
            QCOMPARE(snapshot(dir.path()), before);
            QCOMPARE(first.state(), QProcess::Running);
        }

        // Another data dir is another display.
        QProcess beside;
        prepare(beside, elsewhere.path());
        beside.setArguments({u"--data-dir"_s, elsewhere.path(), u"--log-stderr"_s, u"--quit-after"_s, u"200"_s});
        beside.start();
        QVERIFY(beside.waitForFinished(30000));
        QVERIFY2(beside.exitCode() == 0, beside.readAllStandardError().constData());

        first.terminate();
        QVERIFY(first.waitForFinished(15000));
    }

    // Nothing of a program killed with -9 holds the data dir: the next
    // start goes on.
    void killedProgramDoesNotHoldTheDataDir()
    {
        QTemporaryDir dir;
        QProcess first;
        QString firstErr;
        QVERIFY2(startRunning(first, dir.path(), &firstErr), qPrintable(firstErr));
        first.kill(); // SIGKILL: nothing runs on the way out
        QVERIFY(first.waitForFinished(15000));

        QProcess next;
        prepare(next, dir.path());
        next.setArguments({u"--data-dir"_s, dir.path(), u"--log-stderr"_s, u"--quit-after"_s, u"200"_s});
        next.start();
        QVERIFY(next.waitForFinished(30000));
        const QString err = QString::fromUtf8(next.readAllStandardError());
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QVERIFY2(next.exitCode() == 0, qPrintable(err));
        QVERIFY(err.contains(u"start-up sequence finished"_s));
    }

    // systemd stops the service with SIGTERM, Ctrl-C sends SIGINT: the loop
    // ends as at any clean end, exit 0 (so systemd does not
    // restart it).
    void stopSignalEndsCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << u"SIGTERM"_s;
        QTest::newRow("SIGINT") << int(SIGINT) << u"SIGINT"_s;
    }
    void stopSignalEndsCleanly()
    {
        QFETCH(int, signal);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QProcess p;
        QString err;
        QVERIFY2(startRunning(p, dir.path(), &err), qPrintable(err));

        QCOMPARE(::kill(static_cast<pid_t>(p.processId()), signal), 0);
        QVERIFY(p.waitForFinished(15000));
        err += QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, qPrintable(err));
        QVERIFY2(err.contains(u"stopping on "_s + name), qPrintable(err));
    }

    // A service of Type=notify with WatchdogSec: "READY=1" once the first
    // frame is out, then "WATCHDOG=1" at half the period from the UI loop,
    // "STOPPING=1" on the way out.
    void serviceManagerHearsReadyAndWatchdog_data()
    {
        QTest::addColumn<QByteArray>("socket");
        // Only the tail of the path: the temporary dir does not exist yet when the rows are built,
        // so the test puts it in front.
        QTest::newRow("path") << QByteArray("/sd-notify");
        // Abstract names are not tied to any dir, so the pid keeps two runs of this test apart.
        QTest::newRow("abstract name") << "@gd-test-sd-notify-" +
                                              QByteArray::number(QCoreApplication::applicationPid());
    }
    void serviceManagerHearsReadyAndWatchdog()
    {
        QFETCH(QByteArray, socket);
        QTemporaryDir dir;
        if (socket.startsWith('/'))
            socket = QFile::encodeName(dir.path()) + socket;
        // Bound before the program starts, or an early READY=1 would find no listener and be lost.
        NotifySink sink(socket);
        QVERIFY(sink.bound());

        QProcess p;
        QString err;
        // 200000 microseconds are 200 ms, and half of that is the 100 ms beat looked for in the
        // log at the end.
        QVERIFY2(startRunning(p, dir.path(), &err,
                              {u"NOTIFY_SOCKET="_s + QString::fromLocal8Bit(socket), u"WATCHDOG_USEC=200000"_s}),
                 qPrintable(err));
        QList<QByteArray> heard;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // take() empties the queue, so the datagrams are gathered here over the
                         // polls. Three beats show a repeating timer, not a single message.
                         heard += sink.take();
                         return heard.count("WATCHDOG=1") >= 3;
                     },
                     15000),
                 heard.join(' ').constData());
        // Unix datagrams keep their order, so READY=1 in first place means that no beat went out
        // before it. value(0) gives an empty array when nothing came.
        QCOMPARE(heard.value(0), QByteArray("READY=1"));
        QCOMPARE(heard.count("READY=1"), 1);

        p.terminate();
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitCode(), 0);
        // Read after the exit, when nothing more can arrive. Some last beats may stand before
        // STOPPING=1, so its place is not checked.
        heard = sink.take();
        QVERIFY2(heard.contains("STOPPING=1"), heard.join(' ').constData());
        err += QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(u"systemd watchdog: a beat every 100 ms"_s), qPrintable(err));
    }

    // Back to the shipped configuration (the debug screen's button, here its
    // test switch) under a unit of Type=notify: the process the unit started
    // stays, says it reloads, becomes a fresh start and is ready again. It
    // does not end (an exit 0 would be a clean stop of the unit, which then
    // ends whatever the program had started in its place).
    void returnToShippedConfigurationKeepsTheProcess()
    {
        QTemporaryDir dir;
        const QByteArray socket = QFile::encodeName(dir.path()) + "/sd-notify";
        NotifySink sink(socket);
        QVERIFY(sink.bound());

        QProcess p;
        QString err;
        QVERIFY2(startRunning(p, dir.path(), &err,
                              {u"NOTIFY_SOCKET="_s + QString::fromLocal8Bit(socket), u"GD_TEST_RESTART_AFTER_MS=100"_s}),
                 qPrintable(err));
        const qint64 pid = p.processId();
        QList<std::pair<QByteArray, qint64>> heard;
        const auto count = [&heard](const QByteArray &what) {
            return std::count_if(heard.begin(), heard.end(), [&what](const auto &m) { return m.first == what; });
        };
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         heard += sink.takeWithSender();
                         err += QString::fromUtf8(p.readAllStandardError());
                         return count("READY=1") >= 2 || p.state() == QProcess::NotRunning;
                     },
                     30000),
                 qPrintable(err));
        QCOMPARE(p.state(), QProcess::Running);
        QCOMPARE(p.processId(), pid);
        QStringList told;
        for (const auto &[message, sender] : heard) {
            told << QString::fromLatin1(message);
            QCOMPARE(sender, pid);
        }
        QCOMPARE(told, (QStringList{u"READY=1"_s, u"RELOADING=1"_s, u"READY=1"_s}));
        QCOMPARE(err.count(u"] guest-display "_s + QStringLiteral(GD_VERSION) + u" starting"_s), 2);
        // The new start took the data dir over and runs as any start does.
        QProcess second;
        prepare(second, dir.path());
        second.setArguments({u"--data-dir"_s, dir.path(), u"--quit-after"_s, u"200"_s});
        second.start();
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 3);
        QCOMPARE(err.count(u"starting again for the restart's test"_s), 1);

        p.terminate();
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        heard = sink.takeWithSender();
        QVERIFY(!heard.isEmpty());
        QCOMPARE(heard.last().first, QByteArray("STOPPING=1"));
    }

    // Screens are given by position: "primary" and "expected" are indexes into "names", with -1
    // for none.
    void chooseScreen_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("primary");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("expected");
        const QStringList two = {u"HDMI-1"_s, u"DP-2"_s};
        const QStringList three = {u"HDMI-1"_s, u"DP-2"_s, u"DP-3"_s};
        QTest::newRow("auto, one screen") << QStringList{u"HDMI-1"_s} << 0 << u"auto"_s << 0;
        QTest::newRow("auto, two: the other one") << two << 0 << u"auto"_s << 1;
        QTest::newRow("auto, primary second") << two << 1 << u"auto"_s << 0;
        // Both 1 and 2 are not primary here; the lower one wins.
        QTest::newRow("auto, three: first not primary") << three << 0 << u"auto"_s << 1;
        QTest::newRow("auto, any case") << two << 0 << u"AUTO"_s << 1;
        QTest::newRow("empty is auto") << two << 0 << QString() << 1;
        // An unknown primary counts as the first screen: taking the first index that differs from
        // -1 would give 0, not 1.
        QTest::newRow("auto, primary unknown") << two << -1 << u"auto"_s << 1;
        QTest::newRow("by name") << three << 0 << u"DP-3"_s << 2;
        QTest::newRow("by name, the primary") << two << 0 << u"HDMI-1"_s << 0;
        QTest::newRow("by name, other case") << two << 0 << u"dp-2"_s << 1;
        QTest::newRow("by index") << three << 0 << u"2"_s << 2;
        QTest::newRow("index 0 is the primary here") << two << 0 << u"0"_s << 0;
        // Names go before indexes: "0" is the name of the screen at position 1, so the answer is 1
        // although index 0 exists too.
        QTest::newRow("a screen named like an index") << QStringList{u"1"_s, u"0"_s} << 0 << u"0"_s << 1;
        // Unplugged: the window goes where auto would put it.
        QTest::newRow("named one gone") << QStringList{u"HDMI-1"_s} << 0 << u"DP-2"_s << 0;
        QTest::newRow("named one gone, two left") << QStringList{u"HDMI-1"_s, u"DP-3"_s} << 0 << u"DP-2"_s << 1;
        QTest::newRow("index out of range") << two << 0 << u"5"_s << 1;
        // A setting of "-1" is no way to ask for no screen; it falls back to auto like any unknown
        // value.
        QTest::newRow("negative index") << two << 0 << u"-1"_s << 1;
        QTest::newRow("no screen at all") << QStringList{} << -1 << u"auto"_s << -1;
    }
    void chooseScreen()
    {
        QFETCH(QStringList, names);
        QFETCH(int, primary);
        QFETCH(QString, setting);
        QTEST(ScreenPlacement::choose(names, primary, setting), "expected");
    }

    // Qt's offscreen platform with two screens, the first one primary: the
    // real program opens on the second unless told otherwise.
    void programOpensOnTheGuestsScreen_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("at");
        // The guest's screen starts where the 1920 wide first one ends, hence "1920,0".
        QTest::newRow("auto") << u"auto"_s << u"GUEST-2"_s << u"1920,0"_s;
        QTest::newRow("by name") << u"CASHIER-1"_s << u"CASHIER-1"_s << u"0,0"_s;
        QTest::newRow("by index") << u"1"_s << u"GUEST-2"_s << u"1920,0"_s;
        QTest::newRow("unknown name") << u"HDMI-9"_s << u"GUEST-2"_s << u"1920,0"_s;
    }
    void programOpensOnTheGuestsScreen()
    {
        QFETCH(QString, setting);
        QFETCH(QString, screen);
        QFETCH(QString, at);
        QTemporaryDir dir;
        const QString config = dir.filePath(u"screens.json"_s);
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Without frame margins and at a pixel ratio of 1, the logged window position and size can
        // be compared with these numbers as they are.
        f.write(R"({"windowFrameMargins": false, "screens": [
            {"name": "CASHIER-1", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBpi": 96, "dpr": 1},
            {"name": "GUEST-2", "x": 1920, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBpi": 96, "dpr": 1}
        ]})");
        // Closed before the start, so that the buffered text is on disk when the program reads it;
        // the same goes for the ini below.
        f.close();
        const QString ini = dir.filePath(u"guest-display.ini"_s);
        QFile i(ini);
        QVERIFY(i.open(QIODevice::WriteOnly));
        i.write("screen=" + setting.toUtf8() + '\n');
        i.close();

        QProcess p;
        prepare(p, dir.path(), u"offscreen:configfile="_s + config, ini);
        p.setArguments({u"--data-dir"_s, dir.path(), u"--log-stderr"_s, u"--quit-after"_s, u"300"_s});
        p.start();
        QVERIFY(p.waitForFinished(30000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(err.contains(u"guest screen ["_s + screen + u"] for setting screen="_s + setting), qPrintable(err));
        // Shows that Qt took the two screens from the file; otherwise the choice would be tested
        // against some other layout.
        QVERIFY(err.contains(u"CASHIER-1 (primary) 1920x1080+0+0, GUEST-2 1920x1080+1920+0"_s));
        // The line before shows what was chosen, this one where the window really went.
        QVERIFY2(err.contains(u"window at "_s + at + u" size 1920x1080 on screen ["_s + screen + u"]"_s),
                 qPrintable(err));
    }
};

QTEST_MAIN(TestFieldRun)
#include "test_field_run.moc"
