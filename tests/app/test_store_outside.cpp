// A setup once made survives the disk, seen from outside: the real program,
// paired once with the platform simulator on the private RabbitMQ node, is
// started again on what a power cut or a failing disk leaves of its store, and
// on a data dir that is full or read-only. Each time it must come up paired,
// under the terminal id it had, and show the terminal's order.

#include "support/fixtures.h"
#include "support/platform_sim.h"
#include "support/rabbit_node.h"
#include "support/small_disk.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QJsonObject health(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return {};
    socket.write("GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QByteArray all;
    while (socket.state() != QAbstractSocket::UnconnectedState && socket.waitForReadyRead(5000))
        all += socket.readAll();
    all += socket.readAll();
    // 503 while the link is not live, with the same status.
    const qsizetype split = all.indexOf("\r\n\r\n");
    if (split < 0)
        return {};
    QJsonObject status = QJsonDocument::fromJson(all.mid(split + 4)).object();
    status.insert(u"httpStatus"_s, all.left(split).split(' ').value(1).toInt());
    return status;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The store and the key that opens its credentials: what a paired display
// keeps of its setup.
bool copySetup(const QString &from, const QString &to)
{
    for (const QString &part : {u"store"_s, u"secret"_s}) {
        QDirIterator it(from + u'/' + part, QDir::Files | QDir::Hidden);
        if (!QDir().mkpath(to + u'/' + part))
            return false;
        while (it.hasNext()) {
            const QString file = it.next();
            if (!QFile::copy(file, to + u'/' + part + u'/' + it.fileName()))
                return false;
        }
    }
    return QFile::setPermissions(to + u"/secret"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
}

QStringList snapshot(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        out << info.filePath() + u' ' + QString::number(info.size()) + u' ' +
                   QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    out.sort();
    return out;
}

// The real program, its standard error read as it comes.
class RunningProgram final
{
public:
    RunningProgram(const QString &ini, const QString &dataDir, const QStringList &extra = {})
    {
        m_process.setProgram(binaryDir() + u"/src/guest-display"_s);
        m_process.setArguments(QStringList{u"--settings"_s, ini, u"--data-dir"_s, dataDir, u"-platform"_s,
                                           u"offscreen"_s, u"--log-stderr"_s} +
                               extra);
        m_process.start();
        m_process.waitForStarted(15000);
    }
    ~RunningProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Q_DISABLE_COPY_MOVE(RunningProgram)

    const QString &err()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Ends it as systemd does; its exit code.
    int stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(15000))
            return -1;
        err();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
    QString m_err;
};

// A second program on the data dir leaves with exit 3 and touches nothing.
void secondOneLeaves(const QString &ini, const QString &dataDir)
{
    const QStringList before = snapshot(dataDir);
    QProcess second;
    second.setProgram(binaryDir() + u"/src/guest-display"_s);
    second.setArguments({u"--settings"_s, ini, u"--data-dir"_s, dataDir, u"-platform"_s, u"offscreen"_s,
                         u"--quit-after"_s, u"200"_s});
    second.start();
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == 3, second.readAllStandardError().constData());
    QCOMPARE(snapshot(dataDir), before);
}

} // namespace

class TestStoreOutside final : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<PlatformSim> m_sim;
    QTemporaryDir m_dir;
    QString m_ini;
    quint16 m_port = 0;
    QString m_setup;      // the data dir of the display paired once
    QString m_terminalId; // its own id

    // Started on the data dir: comes up paired under its own id and shows the
    // terminal's order.
    void showsTheTerminal(RunningProgram &display)
    {
        QJsonObject status;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         status = health(m_port);
                         // Unpaired, it waits for staff in the connect dialog.
                         const QString screen = status.value(u"screen"_s).toString();
                         const bool live = status.value(u"httpStatus"_s).toInt() == 200;
                         return (live && screen == u"order"_s) || screen == u"dialog"_s || !display.running();
                     },
                     60000),
                 qPrintable(display.err()));
        QVERIFY2(display.running(), qPrintable(display.err()));
        QCOMPARE(status.value(u"paired"_s).toBool(), true);
        QCOMPARE(status.value(u"screen"_s).toString(), u"order"_s);
        QCOMPARE(status.value(u"httpStatus"_s).toInt(), 200);
        QCOMPARE(status.value(u"terminalId"_s).toString(), m_terminalId);
        QCOMPARE(status.value(u"posTerminalId"_s).toString(), PlatformSim::posTerminalId());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!PlatformSim::brokerPort() || !RabbitNode::port())
            QSKIP(RabbitNode::missingMessage());
        m_sim = std::make_unique<PlatformSim>();
        QVERIFY2(m_sim->isRunning(), qPrintable(m_sim->startError()));
        const QJsonObject product{{u"name"_s, u"Пицца Маргарита"_s}, {u"quantity"_s, 1}, {u"price"_s, 690}};
        const QJsonObject order{
            {u"id"_s, u"5b0e7d22-0000-4000-8000-000000000415"_s},
            {u"number"_s, 415},
            {u"orderItems"_s, QJsonArray{QJsonObject{{u"itemType"_s, 0}, {u"primary"_s, product}}}}};
        QCOMPARE(m_sim->setContext(QJsonObject{{u"terminalId"_s, PlatformSim::posTerminalId()},
                                               {u"currentIikoScreen"_s, u"OrderEditScreen"_s},
                                               {u"orderOpened"_s, true},
                                               {u"order"_s, order}})
                     .status,
                 200);
        m_port = freePort();
        m_ini = m_dir.filePath(u"guest-display.ini"_s);
        QVERIFY(writeAll(m_ini, (u"authBaseUrl="_s + m_sim->baseUrl() + u"\npayloadBaseUrl="_s + m_sim->baseUrl() +
                                 u"\nterminalsBaseUrl="_s + m_sim->baseUrl() + u"\nauthPassword="_s +
                                 PlatformSim::authPassword() + u"\nhealthListen=127.0.0.1:"_s +
                                 QString::number(m_port) + u'\n')
                                    .toUtf8()));

        m_setup = m_dir.filePath(u"paired"_s);
        RunningProgram display(m_ini, m_setup, {u"--pair-code"_s, m_sim->issuePairCode()});
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // Listening, so paired: the order layout is there before.
                         const QJsonObject status = health(m_port);
                         return (status.value(u"httpStatus"_s).toInt() == 200 &&
                                 status.value(u"screen"_s).toString() == u"order"_s) ||
                                !display.running();
                     },
                     60000),
                 qPrintable(display.err()));
        QVERIFY2(display.running(), qPrintable(display.err()));
        m_terminalId = health(m_port).value(u"terminalId"_s).toString();
        QVERIFY(!m_terminalId.isEmpty());
        // Its own id, on its own port.
        QVERIFY2(display.err().contains(u"putString[ServiceTerminals.keyTerminalId]["_s + m_terminalId + u']'),
                 qPrintable(display.err()));
        QCOMPARE(display.stop(), 0);
    }

    // What a power cut can leave on a disk that journals only its metadata,
    // or a failing disk: the store file cut short, emptied, noise, valid JSON
    // of another shape, or the right length with NUL bytes where the data
    // did not reach the disk.
    void damagedStoreKeepsThePairing_data()
    {
        QTest::addColumn<QString>("how");
        for (const char *how : {"cut", "empty", "binary", "wrong shape", "NUL-padded"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }
    void damagedStoreKeepsThePairing()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        QVERIFY(copySetup(m_setup, dir.path()));
        const QString store = dir.filePath(u"store/store.json"_s);
        const QByteArray good = readAll(store);
        QVERIFY2(good.contains("ServicePayloads.keyPayload"), good.constData());
        QByteArray bad;
        if (how == u"cut"_s)
            bad = good.left(good.size() * 2 / 3);
        else if (how == u"binary"_s)
            for (qsizetype i = 0; i < good.size(); ++i)
                bad.append(static_cast<char>((i * 131 + 7) % 251));
        else if (how == u"wrong shape"_s)
            bad = R"({"format":1,"values":[]})";
        else if (how == u"NUL-padded"_s)
            bad = good.left(good.size() / 4) + QByteArray(good.size() - good.size() / 4, '\0');
        QVERIFY(writeAll(store, bad));

        RunningProgram display(m_ini, dir.path());
        showsTheTerminal(display);
        QVERIFY2(display.err().contains(u"reading its previous generation "_s + store + u".previous"_s),
                 qPrintable(display.err()));
        QCOMPARE(display.stop(), 0);
        // The damaged bytes are kept for a person to look at.
        const QStringList aside = QDir(dir.filePath(u"store"_s)).entryList({u"store.json.corrupt-*"_s});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(dir.filePath(u"store/"_s + aside.first())), bad);
    }

    // A disk filled by something else, or remounted read-only, must not end
    // the display: it runs on what it read, the guard still keeps a second
    // program out, and what it could not write is written once the disk
    // takes it again.
    void fullOrReadOnlyDataDirStillShowsTheTerminal_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::newRow("full") << u"full"_s;
        QTest::newRow("read-only") << u"read-only"_s;
    }
    void fullOrReadOnlyDataDirStillShowsTheTerminal()
    {
        QFETCH(QString, disk);
        SmallDisk small(4 * 1024 * 1024);
        if (!small.isMounted())
            QSKIP(qPrintable(u"cannot mount a small disk: "_s + small.error()));
        const QString data = small.path() + u"/data"_s;
        QVERIFY(copySetup(m_setup, data));
        const QString store = data + u"/store/store.json"_s;
        const QByteArray before = readAll(store);
        QVERIFY(disk == u"full"_s ? small.fill() : small.setReadOnly(true));
        // The stored token is refused: the display takes a new one and stores
        // it, which the disk refuses.
        QCOMPARE(m_sim->invalidateTokens().status, 200);

        RunningProgram display(m_ini, data);
        showsTheTerminal(display);
        secondOneLeaves(m_ini, data);
        QVERIFY2(display.err().contains(u"was not saved to disk: "_s), qPrintable(display.err()));
        QCOMPARE(readAll(store), before);

        if (disk == u"full"_s)
            small.makeRoom();
        else
            QVERIFY(small.setReadOnly(false));
        QVERIFY2(QTest::qWaitFor([&] { return display.err().contains(u"is written again after "_s); }, 60000),
                 qPrintable(display.err()));
        QCOMPARE(display.stop(), 0);
        QVERIFY(readAll(store) != before);
        const QJsonObject values = QJsonDocument::fromJson(readAll(store)).object().value(u"values"_s).toObject();
        QCOMPARE(values.value(u"ServiceTerminals.keyTerminalId"_s).toString(), m_terminalId);
        QVERIFY(values.contains(u"ServicePayloads.keyPayload"_s));
    }
};

QTEST_MAIN(TestStoreOutside)
#include "test_store_outside.moc"
