// Staff pair and unpair the real program through its own dialogs, as they do
// at the till: the program runs on an X server of its own (Xvfb, Qt's xcb
// platform), the code is typed and the buttons are clicked with xdotool, the
// platform is the simulator on the private RabbitMQ node. A button is found
// on a picture of the screen (xwd) by the accent colour the primary button
// of the dialog on top is drawn in; the dialogs under it are dimmed.
// A connect that fails right after pairing is retried until the display
// consumes; a subscription answer that comes after staff unpaired is dropped.

#include "support/fixtures.h"
#include "support/platform_sim.h"
#include "support/rabbit_node.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Health {
    int status = 0; // 0: no answer
    QJsonObject body;
};

Health health(quint16 port)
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
    Health h;
    h.status = all.left(all.indexOf("\r\n")).split(' ').value(1).toInt();
    h.body = QJsonDocument::fromJson(all.mid(all.indexOf("\r\n\r\n") + 4)).object();
    return h;
}

QJsonObject orderContext()
{
    const QJsonObject product{{u"name"_s, u"Пицца Маргарита"_s},
                              {u"quantity"_s, 1},
                              {u"price"_s, 690},
                              {u"modifiers"_s, QJsonArray()}};
    const QJsonObject item{{u"itemType"_s, 0}, {u"primary"_s, product}, {u"modifiers"_s, QJsonArray()}};
    const QJsonObject order{{u"id"_s, u"5b0e7d22-0000-4000-8000-000000000914"_s},
                            {u"number"_s, 914},
                            {u"orderItems"_s, QJsonArray{item}}};
    return {{u"terminalId"_s, PlatformSim::posTerminalId()},
            {u"currentIikoScreen"_s, u"OrderEditScreen"_s},
            {u"orderOpened"_s, true},
            {u"order"_s, order}};
}

qsizetype requestsTo(PlatformSim &sim, const QString &pathPart)
{
    qsizetype n = 0;
    for (const QJsonValue &r : sim.requests())
        n += r[u"path"_s].toString().contains(pathPart) ? 1 : 0;
    return n;
}

// An X server on a display number it picks itself, and the staff's hands on
// it.
class XDisplay final
{
public:
    XDisplay()
    {
        // -displayfd: the server takes a free number and writes it once it
        // accepts clients.
        m_server.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1920x1080x24"_s,
                                   u"-nolisten"_s, u"tcp"_s});
        if (!m_server.waitForStarted())
            return;
        QByteArray out;
        while (!out.contains('\n') && m_server.waitForReadyRead(10000))
            out += m_server.readAllStandardOutput();
        if (out.contains('\n'))
            m_name = u':' + QString::fromLatin1(out.trimmed());
    }
    ~XDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) {
                m_server.kill();
                m_server.waitForFinished(5000);
            }
        }
    }
    const QString &name() const { return m_name; }

    bool xdotool(const QStringList &args, QByteArray *out = nullptr) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(u"xdotool"_s, args);
        const bool done = p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (out)
            *out = p.readAllStandardOutput().trimmed();
        return done;
    }

    // The rectangle of the bright accent colour on the screen as it is now,
    // if any: the primary button of the dialog on top.
    std::optional<QRect> accentButton() const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(u"xwd"_s, {u"-root"_s, u"-silent"_s});
        if (!p.waitForFinished(15000) || p.exitCode() != 0)
            return std::nullopt;
        const QByteArray xwd = p.readAllStandardOutput();
        // The XWD header: big-endian 32-bit fields.
        const auto field = [&xwd](int i) { return qFromBigEndian<quint32>(xwd.constData() + 4 * i); };
        if (xwd.size() < 100 || field(11) != 32 || field(7) != 0) // 32 bits a pixel, least significant byte first
            return std::nullopt;
        const qsizetype start = qsizetype(field(0)) + qsizetype(field(19)) * 12;
        const int width = int(field(4));
        const int height = int(field(5));
        const qsizetype stride = field(12);
        if (xwd.size() < start + stride * height)
            return std::nullopt;
        QRect found;
        for (int y = 0; y < height; ++y) {
            const auto *row = reinterpret_cast<const uchar *>(xwd.constData() + start + stride * y);
            for (int x = 0; x < width; ++x) {
                const uchar *px = row + 4 * x; // blue, green, red
                if (px[2] == kAccent[0] && px[1] == kAccent[1] && px[0] == kAccent[2])
                    found |= QRect(x, y, 1, 1);
            }
        }
        if (found.width() < 100 || found.height() < 30)
            return std::nullopt;
        return found;
    }

    // Clicks the primary button of the dialog on top once it stands still
    // (the dialog has come in).
    bool clickAccentButton() const
    {
        std::optional<QRect> before;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) {
            const std::optional<QRect> now = accentButton();
            if (now && before == now) {
                const QPoint c = now->center();
                return xdotool({u"mousemove"_s, u"--sync"_s, QString::number(c.x()), QString::number(c.y()),
                                u"click"_s, u"1"_s});
            }
            before = now;
            QTest::qWait(100);
        }
        return false;
    }

private:
    // The default design's accent colour, in which each dialog draws its
    // primary button.
    static constexpr uchar kAccent[3] = {201, 164, 92};

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, m_name);
        return env;
    }

    QProcess m_server;
    QString m_name;
};

// The real program on that display, unpaired, its log read as it comes.
class RunningProgram final
{
public:
    RunningProgram(const PlatformSim &sim, const XDisplay &display)
    {
        m_port = freePort();
        const QString ini = m_dir.filePath(u"guest-display.ini"_s);
        QFile file(ini);
        if (file.open(QIODevice::WriteOnly))
            file.write((u"authBaseUrl="_s + sim.baseUrl() + u"\npayloadBaseUrl="_s + sim.baseUrl() +
                        u"\nterminalsBaseUrl="_s + sim.baseUrl() + u"\nauthPassword="_s + PlatformSim::authPassword() +
                        u"\nhealthListen=127.0.0.1:"_s + QString::number(m_port) + u'\n')
                           .toUtf8());
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, display.name());
        env.remove(u"QT_QPA_PLATFORM"_s);
        m_process.setProcessEnvironment(env);
        m_process.setProgram(binaryDir() + u"/src/guest-display"_s);
        m_process.setArguments({u"--settings"_s, ini, u"--data-dir"_s, m_dir.filePath(u"data"_s), u"-platform"_s,
                                u"xcb"_s, u"--windowed"_s, u"--log-stderr"_s});
        m_process.start();
        m_process.waitForStarted();
    }
    ~RunningProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    qint64 pid() const { return m_process.processId(); }
    Health health() { return ::health(m_port); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    const QString &err()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    bool stop()
    {
        m_process.terminate();
        return m_process.waitForFinished(15000) && m_process.exitCode() == 0;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_err;
    quint16 m_port = 0;
};

} // namespace

class TestStaffPairingOutside final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void failedConnectAfterPairingIsRetried();
    void lateSubscribeAnswerAfterUnpairingIsDropped();

private:
    // Types the code into the connect dialog and confirms the terminal it
    // names.
    static void pairByCode(const XDisplay &x, RunningProgram &display, const QString &code);
};

void TestStaffPairingOutside::pairByCode(const XDisplay &x, RunningProgram &display, const QString &code)
{
    QTRY_COMPARE_WITH_TIMEOUT(display.health().body[u"screen"_s].toString(), u"dialog"_s, 30000);
    // The field has the focus: the code, then Return for the button.
    QByteArray window;
    QVERIFY(x.xdotool({u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(display.pid())},
                      &window));
    QVERIFY(x.xdotool({u"windowfocus"_s, u"--sync"_s, QString::fromLatin1(window.split('\n').first())}));
    QVERIFY(x.xdotool({u"type"_s, u"--delay"_s, u"20"_s, code}));
    QVERIFY(x.xdotool({u"key"_s, u"Return"_s}));
    // "Connect the terminal in restaurant ...?"
    QTRY_VERIFY_WITH_TIMEOUT(display.err().contains(u"push route[alert]"_s) || !display.isRunning(), 15000);
    QVERIFY2(x.clickAccentButton(), qPrintable(display.err()));
}

void TestStaffPairingOutside::failedConnectAfterPairingIsRetried()
{
    if (!PlatformSim::brokerPort() || !RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    PlatformSim sim;
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    QCOMPARE(sim.setContext(orderContext()).status, 200);
    // The connect right after pairing fails; later ones go through.
    QCOMPARE(sim.nextResponse({{u"path_contains"_s, u"/connect"_s},
                               {u"status"_s, 503},
                               {u"body"_s, QJsonObject{{u"detail"_s, u"terminal offline"_s}}}})
                 .status,
             200);
    XDisplay x;
    QVERIFY(!x.name().isEmpty());
    RunningProgram display(sim, x);
    QVERIFY(display.isRunning());
    pairByCode(x, display, sim.issuePairCode());
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(requestsTo(sim, u"/connect"_s) >= 1, 15000);

    // Without a restart, the display connects again, listens and subscribes:
    // the terminal's order is on it, and what the cashier does next reaches
    // it over the broker.
    QTRY_VERIFY_WITH_TIMEOUT(display.health().status == 200 || !display.isRunning(), 30000);
    QVERIFY2(display.isRunning(), qPrintable(display.err()));
    QCOMPARE(requestsTo(sim, u"/connect"_s), 2);
    QCOMPARE(requestsTo(sim, u"/tasks"_s), 1);
    QVERIFY(!display.health().body[u"secondsSinceLastContext"_s].isNull());
    QCOMPARE(sim.publishContext(orderContext()).object()[u"routed"_s].toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(!display.health().body[u"secondsSinceLastMessage"_s].isNull(), 15000);
    QVERIFY(display.stop());
}

void TestStaffPairingOutside::lateSubscribeAnswerAfterUnpairingIsDropped()
{
    if (!PlatformSim::brokerPort() || !RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    PlatformSim sim;
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    QCOMPARE(sim.setContext(orderContext()).status, 200);
    // The subscription right after pairing fails; the home screen's retry
    // gets the terminal's order, but only long after it asked.
    QCOMPARE(sim.nextResponse({{u"path_contains"_s, u"/tasks"_s},
                               {u"status"_s, 503},
                               {u"body"_s, QJsonObject{{u"detail"_s, u"terminal offline"_s}}}})
                 .status,
             200);
    QCOMPARE(sim.nextResponse({{u"path_contains"_s, u"/tasks"_s}, {u"delay_ms"_s, 15000}}).status, 200);
    XDisplay x;
    QVERIFY(!x.name().isEmpty());
    RunningProgram display(sim, x);
    QVERIFY(display.isRunning());
    pairByCode(x, display, sim.issuePairCode());
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(requestsTo(sim, u"/tasks"_s) == 2 || !display.isRunning(), 30000);

    // While that answer is out, staff unpair: the failure's alert, the
    // status dialog's button, the confirmation, each the dialog on top.
    const QString unpaired = u"Unpairing from the terminal"_s;
    for (int click = 0; click < 3 && !display.err().contains(unpaired); ++click) {
        const qsizetype routes = display.err().count(u" route["_s);
        QVERIFY2(x.clickAccentButton(), qPrintable(display.err()));
        QTRY_VERIFY_WITH_TIMEOUT(display.err().count(u" route["_s) > routes, 15000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(display.err().contains(unpaired), 15000);
    QCOMPARE(requestsTo(sim, u"/tasks"_s), 2);

    // The answer comes: dropped, and said so. No order, no live link.
    QTRY_VERIFY_WITH_TIMEOUT(display.err().contains(u"Ignore subscribe answer"_s) || !display.isRunning(), 30000);
    QVERIFY2(display.isRunning(), qPrintable(display.err()));
    const Health h = display.health();
    QCOMPARE(h.status, 503);
    QCOMPARE(h.body[u"paired"_s].toBool(), false);
    QCOMPARE(h.body[u"link"_s][u"state"_s].toString(), u"unpaired"_s);
    QVERIFY(h.body[u"secondsSinceLastContext"_s].isNull());
    QCOMPARE(h.body[u"screen"_s].toString(), u"dialog"_s);
    QVERIFY(display.stop());
}

QTEST_GUILESS_MAIN(TestStaffPairingOutside)
#include "test_staff_pairing_outside.moc"
