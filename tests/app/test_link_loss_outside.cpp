// The link-loss state seen from outside, as the guest sees it: the real
// program, paired with the platform simulator on the private RabbitMQ node,
// writes a picture after each settled context and as the link-loss state
// comes up (--screenshot-dir), each named on its log line. An order is
// shown; the broker stops; past the grace period the picture shows the
// order column under a veil while the guest's panel stays as it was; the
// cashier changes the order meanwhile; the broker comes back; the picture
// after the fresh context is the very one the display drew for that order
// at the start, before anything went wrong. A display that only hid its
// banner would still show the old order.

#include "support/fixtures.h"
#include "support/platform_sim.h"
#include "support/rabbit_node.h"
#include "views/home/widget_link_loss.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kOrderId = u"5b0e7d22-0000-4000-8000-000000000913"_s;

QJsonObject position(const QString &name, int quantity, int price)
{
    const QJsonObject product{
        {u"name"_s, name}, {u"quantity"_s, quantity}, {u"price"_s, price}, {u"modifiers"_s, QJsonArray()}};
    return {{u"itemType"_s, 0}, {u"primary"_s, product}, {u"modifiers"_s, QJsonArray()}};
}

QJsonObject orderContext(const QJsonArray &items)
{
    const QJsonObject order{{u"id"_s, kOrderId}, {u"number"_s, 913}, {u"orderItems"_s, items}};
    return {{u"terminalId"_s, PlatformSim::posTerminalId()},
            {u"currentIikoScreen"_s, u"OrderEditScreen"_s},
            {u"orderOpened"_s, true},
            {u"order"_s, order}};
}

int healthStatus(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return 0;
    socket.write("GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QByteArray all;
    while (socket.state() != QAbstractSocket::UnconnectedState && socket.waitForReadyRead(5000))
        all += socket.readAll();
    all += socket.readAll();
    return all.left(all.indexOf("\r\n")).split(' ').value(1).toInt();
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One picture the program wrote, as its log line names it.
struct Shot {
    QString path;
    QString screen;
    QString linkLoss;
    QImage image;
};

// The real program, its standard error read as it comes.
class RunningDisplay final
{
public:
    ~RunningDisplay()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess &process() { return m_process; }
    const QString &err()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    // Where the text read so far ends: what comes later starts here.
    qsizetype mark() { return err().size(); }

    // The first picture whose line comes after `from`; `from` moves past it.
    std::optional<Shot> waitForShot(qsizetype *from, int timeoutMs)
    {
        static const QRegularExpression line(uR"(screenshot \[([^\]]+)\] screen \[(\w*)\] link-loss \[(\w+)\])"_s);
        QRegularExpressionMatch found;
        const bool seen = QTest::qWaitFor(
            [&] {
                found = line.match(err(), *from);
                return found.hasMatch() || m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        if (!seen || !found.hasMatch())
            return std::nullopt;
        *from = found.capturedEnd();
        Shot shot{found.captured(1), found.captured(2), found.captured(3), QImage(found.captured(1))};
        shot.image = shot.image.convertToFormat(QImage::Format_RGB32);
        return shot;
    }

    // Where the text first appears after `from`, -1 if not within the time.
    qsizetype waitForText(const QString &text, qsizetype from, int timeoutMs)
    {
        qsizetype at = -1;
        [[maybe_unused]] const bool seen = QTest::qWaitFor(
            [&] {
                at = err().indexOf(text, from);
                return at >= 0 || m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return at;
    }

private:
    QProcess m_process;
    QString m_err;
};

int channelGap(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Beyond what rounding in a blend can make.
constexpr int kTolerance = 3;

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            n += channelGap(ra[x], rb[x]) > kTolerance ? 1 : 0;
    }
    return n;
}

// How `after` differs from `before`: pixels that are `before` seen through
// one translucent colour at the link-loss state's opacity (veiled), and the
// rest that changed: the state's card, and what stays above it (the staff's
// debug icon, now on a darker ground).
struct VeilFound {
    QColor colour;
    int veiled = 0;
    int other = 0;
    // Of those, in the middle half of the height, where the card stands.
    int otherInTheMiddle = 0;
    QRect veiledArea;
    QRect otherArea;
    QRect changedArea() const { return veiledArea | otherArea; }
};

VeilFound findVeil(const QImage &before, const QImage &after)
{
    VeilFound found;
    if (before.size() != after.size())
        return found;
    const double alpha = WidgetLinkLoss::kDimAlpha / 255.0;
    const auto through = [alpha](int under, int veil) { return under * (1 - alpha) + veil * alpha; };
    // The colour, from what changed along the top edge: the card keeps to
    // the middle of the column.
    std::vector<double> channels[3];
    for (int y = 0; y < before.height() / 20; ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        for (int x = 0; x < before.width(); ++x) {
            if (channelGap(ra[x], rb[x]) <= kTolerance)
                continue;
            channels[0].push_back((qRed(rb[x]) - qRed(ra[x]) * (1 - alpha)) / alpha);
            channels[1].push_back((qGreen(rb[x]) - qGreen(ra[x]) * (1 - alpha)) / alpha);
            channels[2].push_back((qBlue(rb[x]) - qBlue(ra[x]) * (1 - alpha)) / alpha);
        }
    }
    if (channels[0].empty())
        return found;
    int veil[3];
    for (int c = 0; c < 3; ++c) {
        auto middle = channels[c].begin() + qsizetype(channels[c].size() / 2);
        std::nth_element(channels[c].begin(), middle, channels[c].end());
        veil[c] = std::clamp(int(std::lround(*middle)), 0, 255);
    }
    found.colour = QColor(veil[0], veil[1], veil[2]);
    for (int y = 0; y < before.height(); ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        for (int x = 0; x < before.width(); ++x) {
            if (channelGap(ra[x], rb[x]) <= kTolerance)
                continue;
            const QRgb expected =
                qRgb(int(std::lround(through(qRed(ra[x]), veil[0]))), int(std::lround(through(qGreen(ra[x]), veil[1]))),
                     int(std::lround(through(qBlue(ra[x]), veil[2]))));
            if (channelGap(expected, rb[x]) <= kTolerance) {
                ++found.veiled;
                found.veiledArea |= QRect(x, y, 1, 1);
            } else {
                ++found.other;
                found.otherArea |= QRect(x, y, 1, 1);
                if (y >= before.height() / 4 && y < before.height() * 3 / 4)
                    ++found.otherInTheMiddle;
            }
        }
    }
    return found;
}

void keep(const Shot &shot, const QString &name)
{
    // Kept next to the test's build for a person to look at.
    const QString dir = binaryDir() + u"/test_shots"_s;
    QDir().mkpath(dir);
    shot.image.save(dir + u"/link_loss_outside_"_s + name + u".png"_s);
}

} // namespace

class TestLinkLossOutside final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void staleOrderIsVeiledThenTheCurrentOneIsShown();
};

void TestLinkLossOutside::staleOrderIsVeiledThenTheCurrentOneIsShown()
{
    if (!PlatformSim::brokerPort() || !RabbitNode::port())
        QSKIP(RabbitNode::missingMessage());
    PlatformSim sim;
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    // What the terminal shows at the start and again after the outage, and
    // what the cashier turns it into before the broker goes away.
    const QJsonObject current = orderContext(
        {position(u"Пицца Маргарита"_s, 1, 690), position(u"Лимонад"_s, 4, 180), position(u"Чизкейк"_s, 1, 320)});
    const QJsonObject earlier = orderContext({position(u"Пицца Маргарита"_s, 1, 690), position(u"Лимонад"_s, 2, 180)});
    QCOMPARE(sim.setContext(current).status, 200);

    QTemporaryDir dir;
    const quint16 port = freePort();
    const QString ini = dir.filePath(u"guest-display.ini"_s);
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write((u"authBaseUrl="_s + sim.baseUrl() + u"\npayloadBaseUrl="_s + sim.baseUrl() + u"\nterminalsBaseUrl="_s +
                sim.baseUrl() + u"\nauthPassword="_s + PlatformSim::authPassword() + u"\nhealthListen=127.0.0.1:"_s +
                QString::number(port) + u"\nlinkLossGraceSeconds=2\n"_s)
                   .toUtf8());
    file.close();

    RunningDisplay display;
    QProcess &p = display.process();
    p.setProgram(binaryDir() + u"/src/guest-display"_s);
    p.setArguments({u"--settings"_s, ini, u"--data-dir"_s, dir.filePath(u"data"_s), u"--pair-code"_s,
                    sim.issuePairCode(), u"-platform"_s, u"offscreen"_s, u"--log-stderr"_s, u"--screenshot-dir"_s,
                    dir.filePath(u"shots"_s)});
    p.start();
    QVERIFY(p.waitForStarted());
    const auto restore = qScopeGuard([] {
        // The node is shared with the tests after this one.
        RabbitNode::run({u"start_app"_s});
    });

    // Paired and listening; the subscribe answer brings the order.
    QTRY_COMPARE_WITH_TIMEOUT(healthStatus(port), 200, 60000);
    qsizetype from = 0;
    const std::optional<Shot> reference = display.waitForShot(&from, 30000);
    QVERIFY2(reference, qPrintable(display.err()));
    QCOMPARE(reference->screen, u"order"_s);
    QCOMPARE(reference->linkLoss, u"hidden"_s);
    QCOMPARE(reference->image.size(), QSize(1920, 1080));
    keep(*reference, u"1_reference"_s);

    // The order as it was before: the picture the guest has in front of him
    // when the link goes.
    QCOMPARE(sim.setContext(earlier).status, 200);
    QCOMPARE(sim.publishContext(earlier).status, 200);
    const std::optional<Shot> live = display.waitForShot(&from, 30000);
    QVERIFY2(live, qPrintable(display.err()));
    QCOMPARE(live->linkLoss, u"hidden"_s);
    // The two orders look different, or the end of this test proves nothing.
    QVERIFY(differingPixels(reference->image, live->image) > 1000);
    keep(*live, u"2_live"_s);

    // The broker goes away; past the grace period the state comes up.
    const qsizetype beforeStop = display.mark();
    QVERIFY(RabbitNode::run({u"stop_app"_s}));
    QTRY_COMPARE_WITH_TIMEOUT(healthStatus(port), 503, 30000);
    const qsizetype lost = display.waitForText(u"Link to the terminal down for more than 2 s"_s, beforeStop, 15000);
    QVERIFY2(lost >= 0, qPrintable(display.err().mid(beforeStop)));
    from = std::max(from, lost);
    const std::optional<Shot> stale = display.waitForShot(&from, 15000);
    QVERIFY2(stale, qPrintable(display.err().mid(beforeStop)));
    QCOMPARE(stale->screen, u"order"_s);
    QCOMPARE(stale->linkLoss, u"shown"_s);
    keep(*stale, u"3_link_lost"_s);
    // The order column, top to bottom, seen through one translucent colour;
    // the guest's panel on the left as it was; the card with the message in
    // the middle of the column.
    const VeilFound veil = findVeil(live->image, stale->image);
    const QString found =
        u"veil %1: %2 px over %3,%4 %5x%6; other %7 px over %8,%9 %10x%11, %12 in the middle"_s.arg(veil.colour.name())
            .arg(veil.veiled)
            .arg(veil.veiledArea.x())
            .arg(veil.veiledArea.y())
            .arg(veil.veiledArea.width())
            .arg(veil.veiledArea.height())
            .arg(veil.other)
            .arg(veil.otherArea.x())
            .arg(veil.otherArea.y())
            .arg(veil.otherArea.width())
            .arg(veil.otherArea.height())
            .arg(veil.otherInTheMiddle);
    QVERIFY2(veil.colour.isValid(), "nothing changed along the top edge");
    QVERIFY2(veil.veiled > 5000, qPrintable(found));
    QVERIFY2(veil.veiledArea.height() > 1080 * 8 / 10, qPrintable(found));
    QVERIFY2(veil.changedArea().left() > 1920 * 4 / 10, qPrintable(found));
    QVERIFY2(veil.otherInTheMiddle > 2000 && veil.otherInTheMiddle > veil.other / 2, qPrintable(found));

    // The cashier adds a dessert and changes the lemonade meanwhile; then
    // the broker is back.
    QCOMPARE(sim.setContext(current).status, 200);
    const qsizetype beforeStart = display.mark();
    QVERIFY(RabbitNode::run({u"start_app"_s}));
    QTRY_COMPARE_WITH_TIMEOUT(healthStatus(port), 200, 60000);
    const qsizetype fresh =
        display.waitForText(u"Fresh context applied after the link to the terminal came back"_s, beforeStart, 30000);
    QVERIFY2(fresh >= 0, qPrintable(display.err().mid(beforeStart)));
    from = std::max(from, fresh);
    const std::optional<Shot> back = display.waitForShot(&from, 15000);
    QVERIFY2(back, qPrintable(display.err().mid(beforeStart)));
    QCOMPARE(back->screen, u"order"_s);
    QCOMPARE(back->linkLoss, u"hidden"_s);
    keep(*back, u"4_current"_s);
    // Exactly what the display drew for this order before the outage: no
    // veil, no card, the dessert and the four lemonades with their total.
    const int off = differingPixels(reference->image, back->image);
    QVERIFY2(off < 1920 * 1080 / 1000, qPrintable(QString::number(off) + u" pixels differ"_s));

    p.terminate();
    QVERIFY(p.waitForFinished(15000));
    QCOMPARE(p.exitCode(), 0);
}

QTEST_MAIN(TestLinkLossOutside)
#include "test_link_loss_outside.moc"
