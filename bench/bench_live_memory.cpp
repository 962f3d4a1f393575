// The live display's memory and carousel cost, side by side with a bare Qt 6
// Widgets program (bare_order_screen) started in the same run on the same
// 1920 x 1080 X server (Xvfb; offscreen when there is none):
//  - PSS (/proc/PID/smaps_rollup) with an order of 30 positions on screen,
//    on the idle carousel, and with the order again after the carousel, and
//    the ratio display / bare (target <= 1.1 in every state), and beside it
//    the private dirty memory of both (what neither could get back from a
//    file);
//  - growth of PSS from 1,100 to 10,000 order updates (target: none);
//  - CPU (utime + stime) of the carousel per 10 s and per slide, both
//    turning every 6 s in 500 ms (target: the display at most the bare one).
// The display is the real program, paired with the platform simulator and
// fed over the broker of scripts/bench (GD_AMQP_PORT).
//
//     bench_live_memory [updates] [carousel-seconds]

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSlidePeriodMs = 6000;

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        spin(50);
    }
    return true;
}

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "bench_live_memory: %s\n", qPrintable(why));
    std::exit(1);
}

// One figure of /proc/PID/smaps_rollup, such as "Pss:".
long rollupKb(qint64 pid, const QByteArray &key)
{
    QFile f(u"/proc/%1/smaps_rollup"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

long pssKb(qint64 pid)
{
    return rollupKb(pid, "Pss:");
}

// The memory only this program holds and could not get back from a file:
// what it allocated or wrote. PSS also counts the clean pages of code and
// data the program has mapped from its files, which the kernel drops and reads
// again as it needs.
long privateDirtyKb(qint64 pid)
{
    return rollupKb(pid, "Private_Dirty:");
}

// PSS per kind of mapping (/proc/PID/smaps): the heap, anonymous memory,
// stacks, fonts, and each file-backed object by its name.
QMap<QString, long> pssSplitKb(qint64 pid)
{
    QMap<QString, long> split;
    QFile f(u"/proc/%1/smaps"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return split;
    QString kind;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 5 && words[0].contains('-') && !words[0].endsWith(':')) {
            const QString path = words.size() > 5 ? QString::fromLocal8Bit(words.mid(5).join(' ')) : QString();
            if (path.isEmpty())
                kind = u"[anon]"_s;
            else if (path.startsWith(u"[stack"_s))
                kind = u"[stack]"_s;
            else if (path.startsWith(u'['))
                kind = path;
            else if (path.endsWith(u".ttf"_s) || path.endsWith(u".otf"_s) || path.endsWith(u".ttc"_s))
                kind = u"fonts"_s;
            else if (path.contains(u"/SYSV"_s) || path.startsWith(u"/memfd:"_s) || path.startsWith(u"/dev/"_s))
                kind = u"shm/dev"_s;
            else
                kind = path.section(u'/', -1);
        } else if (line.startsWith("Pss:")) {
            split[kind] += line.mid(4).trimmed().split(' ').value(0).toLong();
        }
    }
    return split;
}

// utime + stime of the process, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile f(u"/proc/%1/stat"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, utime 14 and stime 15.
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

QByteArray httpCall(QNetworkAccessManager &nam, const QByteArray &method, const QUrl &url, const QByteArray &body = {})
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    request.setTransferTimeout(15000);
    QNetworkReply *reply = nam.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
        return {};
    return reply->readAll();
}

// The platform simulator with its control API.
class Sim final
{
public:
    Sim(const QString &dir, int amqpPort, const QString &code)
    {
        m_process.setProgram(QCoreApplication::applicationDirPath() + u"/../pos-platform-sim"_s);
        m_process.setArguments(
            {u"--port"_s, u"0"_s, u"--amqp-port"_s, QString::number(amqpPort), u"--pair-code"_s, code});
        m_process.setStandardErrorFile(dir + u"/sim.log"_s);
        m_process.start();
        QByteArray out;
        if (!waitFor(
                [&] {
                    out += m_process.readAllStandardOutput();
                    return out.contains('\n') || m_process.state() == QProcess::NotRunning;
                },
                15000) ||
            !out.startsWith("listening on "))
            fail(u"the simulator did not start"_s);
        m_port = out.mid(13).trimmed().toInt();
    }
    ~Sim()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QString base() const { return u"http://127.0.0.1:%1"_s.arg(m_port); }
    QByteArray get(const QString &path) { return httpCall(m_nam, "GET", QUrl(base() + path)); }
    bool publish(const QJsonObject &context)
    {
        const QByteArray answer =
            httpCall(m_nam, "POST", QUrl(base() + u"/control/publish-context"_s),
                     QJsonDocument(QJsonObject{{u"context"_s, context}}).toJson(QJsonDocument::Compact));
        return QJsonDocument::fromJson(answer).object().value(u"routed"_s).toBool();
    }

private:
    QProcess m_process;
    QNetworkAccessManager m_nam;
    int m_port = 0;
};

// A program under measurement.
struct Subject {
    QProcess process;
    qint64 pid() const { return process.processId(); }
};

double ratio(long display, long bare)
{
    return bare > 0 ? double(display) / double(bare) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int updates = argc > 1 ? std::max(200, std::atoi(argv[1])) : 10000;
    const int carouselSeconds = argc > 2 ? std::max(6, std::atoi(argv[2])) : 24;
    const int amqpPort = qEnvironmentVariableIntValue("GD_AMQP_PORT");
    if (amqpPort <= 0) {
        std::printf("bench_live_memory: needs a broker (GD_AMQP_PORT); run it through scripts/bench\n");
        return 0;
    }
    QTemporaryDir work;
    const QString bin = QCoreApplication::applicationDirPath();

    // One X server for both programs, the size of the display's usual panel.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess xvfb;
    QString platform = u"offscreen"_s;
    xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1920x1080x24"_s, u"-nolisten"_s, u"tcp"_s});
    QByteArray displayNumber;
    if (xvfb.waitForStarted(5000) &&
        waitFor(
            [&] {
                displayNumber += xvfb.readAllStandardOutput();
                return displayNumber.contains('\n') || xvfb.state() == QProcess::NotRunning;
            },
            10000) &&
        xvfb.state() == QProcess::Running) {
        platform = u"xcb"_s;
        env.insert(u"DISPLAY"_s, u":"_s + QString::fromLatin1(displayNumber.trimmed()));
    }
    env.insert(u"QT_QPA_PLATFORM"_s, platform);

    const QString code = QString::number(100000 + (QCoreApplication::applicationPid() * 7919) % 900000);
    Sim sim(work.path(), amqpPort, code);
    QJsonObject order = QJsonDocument::fromJson(BenchSupport::fixture(u"context/order_30.json"_s)).object();
    order.remove(u"terminalId"_s);
    const QStringList pictures = {u"promo_1.jpg"_s, u"promo_2.jpg"_s, u"promo_3.png"_s};
    QJsonArray links;
    QStringList files;
    for (const QString &name : pictures) {
        links.append(QString(sim.base() + u"/images/"_s + name));
        QFile file(work.path() + u'/' + name);
        const QByteArray bytes = sim.get(u"/images/"_s + name);
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            fail(u"could not fetch the picture "_s + name);
        files << file.fileName();
    }
    order.insert(u"greetingPromoImages"_s, links);
    order.insert(u"greetingLogoImage"_s, QString(sim.base() + u"/images/greeting_logo.png"_s));
    QJsonObject idle = order;
    idle.insert(u"orderOpened"_s, false);
    idle.insert(u"currentIikoScreen"_s, u"OrdersScreen"_s);
    idle.remove(u"order"_s);
    // Update n: every position's name and price change.
    auto orderUpdate = [&order](int n) {
        QJsonObject context = order;
        QJsonObject o = context.value(u"order"_s).toObject();
        QJsonArray items = o.value(u"orderItems"_s).toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            QJsonObject item = items[i].toObject();
            QJsonObject primary = item.value(u"primary"_s).toObject();
            primary.insert(u"name"_s, QString(primary.value(u"name"_s).toString() + u' ' + QString::number(n)));
            primary.insert(u"price"_s, 100 + 10 * int(i) + n % 97);
            item.insert(u"primary"_s, primary);
            items[i] = item;
        }
        o.insert(u"orderItems"_s, items);
        context.insert(u"order"_s, o);
        return context;
    };

    // The display, paired with the simulator through the flag.
    const int healthPort = [] {
        QProcess p;
        p.start(u"python3"_s, {u"-c"_s, u"import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); "
                                        u"print(s.getsockname()[1])"_s});
        p.waitForFinished(5000);
        return p.readAllStandardOutput().trimmed().toInt();
    }();
    {
        QFile ini(work.path() + u"/guest-display.ini"_s);
        if (!ini.open(QIODevice::WriteOnly))
            fail(u"cannot write the settings"_s);
        ini.write(u"authBaseUrl=%1\npayloadBaseUrl=%1\nterminalsBaseUrl=%1\nauthPassword=sim-password\n"
                  u"healthListen=127.0.0.1:%2\n"_s.arg(sim.base())
                      .arg(healthPort)
                      .toUtf8());
    }
    QDir(work.path()).mkpath(u"data"_s);
    Subject display;
    display.process.setProcessEnvironment(env);
    display.process.setStandardOutputFile(work.path() + u"/display.out"_s);
    display.process.setStandardErrorFile(work.path() + u"/display.err"_s);
    QStringList displayArgs = {u"--settings"_s,  work.path() + u"/guest-display.ini"_s,
                               u"--data-dir"_s,  work.path() + u"/data"_s,
                               u"--pair-code"_s, code};
    // GD_BENCH_WRAP runs the display under a tool (e.g. "heaptrack -o /tmp/live"); the PSS figures are
    // then the tool's, but its own report tells where the memory goes.
    QStringList wrap = qEnvironmentVariable("GD_BENCH_WRAP").split(u' ', Qt::SkipEmptyParts);
    if (wrap.isEmpty()) {
        display.process.start(bin + u"/../src/guest-display"_s, displayArgs);
    } else {
        const QString tool = wrap.takeFirst();
        display.process.start(tool, wrap + QStringList{bin + u"/../src/guest-display"_s} + displayArgs);
    }
    QNetworkAccessManager nam;
    const QUrl metricsUrl(u"http://127.0.0.1:%1/metrics"_s.arg(healthPort));
    auto metric = [&](const QByteArray &name) -> double {
        for (const QByteArray &line : httpCall(nam, "GET", metricsUrl).split('\n'))
            if (line.startsWith(QByteArray(name + ' ')))
                return line.mid(name.size() + 1).toDouble();
        return -1;
    };
    if (!waitFor([&] { return metric("gd_broker_link_state{state=\"listening\"}") == 1; }, 60000))
        fail(u"the display did not start listening; see "_s + work.path());
    auto feed = [&](const QJsonObject &context) {
        const double before = metric("gd_broker_messages_received_total");
        if (!sim.publish(context))
            fail(u"the context was not routed to the display"_s);
        if (!waitFor([&] { return metric("gd_broker_messages_received_total") > before; }, 15000))
            fail(u"the display did not take the context"_s);
    };

    Subject bare;
    bare.process.setProcessEnvironment(env);
    bare.process.start(bin + u"/bare_order_screen"_s, files);
    auto command = [&bare](const QByteArray &line) {
        bare.process.write(line + '\n');
        QByteArray answer;
        if (!waitFor(
                [&] {
                    answer += bare.process.readAllStandardOutput();
                    return answer.contains('\n') || bare.process.state() == QProcess::NotRunning;
                },
                600000))
            fail(u"the bare program did not answer "_s + QString::fromLatin1(line));
    };
    if (!bare.process.waitForStarted(5000))
        fail(u"the bare program did not start"_s);

    std::printf("live display against a bare Qt Widgets window, 1920x1080 on %s\n",
                platform == u"xcb"_s ? "Xvfb" : "offscreen");
    // 1. An order on screen.
    feed(orderUpdate(0));
    command("order");
    spin(3000);
    const long displayOrder = pssKb(display.pid());
    const long bareOrder = pssKb(bare.pid());
    const long displayOrderDirty = privateDirtyKb(display.pid());
    const long bareOrderDirty = privateDirtyKb(bare.pid());
    // GD_BENCH_SMAPS=DIR prints where the order screen's PSS lies in each
    // program and keeps both smaps files in DIR.
    if (const QString smapsDir = qEnvironmentVariable("GD_BENCH_SMAPS"); !smapsDir.isEmpty()) {
        QDir().mkpath(smapsDir);
        for (const auto &[who, pid] : {std::pair{u"display"_s, display.pid()}, std::pair{u"bare"_s, bare.pid()}}) {
            QFile from(u"/proc/%1/smaps"_s.arg(pid));
            QFile to(smapsDir + u"/smaps."_s + who);
            if (from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly))
                to.write(from.readAll());
        }
        const QMap<QString, long> d = pssSplitKb(display.pid());
        const QMap<QString, long> b = pssSplitKb(bare.pid());
        QStringList kinds = d.keys() + b.keys();
        kinds.removeDuplicates();
        std::sort(kinds.begin(), kinds.end(), [&](const QString &x, const QString &y) {
            return std::max(d.value(x), b.value(x)) > std::max(d.value(y), b.value(y));
        });
        std::printf("  PSS split at the order, kB   display     bare\n");
        long restD = 0, restB = 0;
        for (const QString &k : kinds) {
            if (std::max(d.value(k), b.value(k)) >= 150)
                std::printf("  %-28s %8ld %8ld\n", qPrintable(k.left(28)), d.value(k), b.value(k));
            else
                restD += d.value(k), restB += b.value(k);
        }
        std::printf("  %-28s %8ld %8ld\n", "(the rest)", restD, restB);
    }

    // 2. The carousel: pictures loaded, then whole slides counted.
    struct Carousel {
        long pss = 0;
        long dirty = 0;
        double cpu = 0;
    };
    const int slides = carouselSeconds * 1000 / kSlidePeriodMs;
    auto measureCarousel = [&](Subject &who, const std::function<void(bool)> &show) {
        show(true);
        spin(kSlidePeriodMs + 1000); // the first slide, and every picture decoded
        const double before = cpuSeconds(who.pid());
        spin(slides * kSlidePeriodMs);
        Carousel c;
        c.cpu = cpuSeconds(who.pid()) - before;
        c.pss = pssKb(who.pid());
        c.dirty = privateDirtyKb(who.pid());
        show(false);
        return c;
    };
    const Carousel displayIdle = measureCarousel(display, [&](bool on) { feed(on ? idle : orderUpdate(1)); });
    const Carousel bareIdle = measureCarousel(bare, [&](bool on) { command(on ? "idle" : "order"); });

    // 3. The order again, after the carousel.
    spin(3000);
    const long displayAfter = pssKb(display.pid());
    const long bareAfter = pssKb(bare.pid());

    // 4. Many updates of the order. The logs screen keeps the last 1,000 log
    // entries (each update adds at least one, a broker message of up to
    // 5,000 characters), so growth is counted from the point where that
    // bounded store is full.
    const int settled = std::min(1100, updates / 2);
    // Published as fast as the simulator takes them; the display may lag
    // behind, since it paints every update.
    auto publishUpdates = [&](int from, int to) {
        const double before = metric("gd_broker_messages_received_total");
        for (int i = from; i < to; ++i)
            if (!sim.publish(orderUpdate(i)))
                fail(u"an update was not routed to the display"_s);
        if (!waitFor([&] { return metric("gd_broker_messages_received_total") >= before + (to - from); },
                     std::max(60000, (to - from) * 40)))
            fail(u"the display took %1 of %2 updates"_s.arg(metric("gd_broker_messages_received_total") - before)
                     .arg(to - from));
    };
    publishUpdates(2, settled + 2);
    command("updates " + QByteArray::number(settled));
    spin(2000);
    const long displaySettled = pssKb(display.pid());
    const long bareSettled = pssKb(bare.pid());
    QElapsedTimer clock;
    clock.start();
    publishUpdates(settled + 2, updates + 2);
    const double feedSeconds = double(clock.elapsed()) / 1000;
    command("updates " + QByteArray::number(updates - settled));
    spin(2000);
    const long displayAll = pssKb(display.pid());
    const long bareAll = pssKb(bare.pid());

    std::printf("  PSS, kB                    display     bare   ratio (target <= 1.1)\n");
    std::printf("  order of 30 positions     %8ld %8ld   %.2f\n", displayOrder, bareOrder,
                ratio(displayOrder, bareOrder));
    std::printf("  idle carousel             %8ld %8ld   %.2f\n", displayIdle.pss, bareIdle.pss,
                ratio(displayIdle.pss, bareIdle.pss));
    std::printf("  order after the carousel  %8ld %8ld   %.2f\n", displayAfter, bareAfter,
                ratio(displayAfter, bareAfter));
    std::printf("  after %d updates        %8ld %8ld   %.2f\n", settled, displaySettled, bareSettled,
                ratio(displaySettled, bareSettled));
    std::printf("  after %d updates       %8ld %8ld   %.2f\n", updates, displayAll, bareAll,
                ratio(displayAll, bareAll));
    std::printf("  growth %d -> %d      %+8ld %+8ld   (target: none; the display's %d updates over the broker "
                "in %.1f s)\n",
                settled, updates, displayAll - displaySettled, bareAll - bareSettled, updates - settled, feedSeconds);
    std::printf("  private dirty, kB          display     bare   ratio\n");
    std::printf("  order of 30 positions     %8ld %8ld   %.2f\n", displayOrderDirty, bareOrderDirty,
                ratio(displayOrderDirty, bareOrderDirty));
    std::printf("  idle carousel             %8ld %8ld   %.2f\n", displayIdle.dirty, bareIdle.dirty,
                ratio(displayIdle.dirty, bareIdle.dirty));
    std::printf("  carousel CPU, %d slides:  display %.3f s per 10 s, %.4f s per slide; bare %.3f s per 10 s, "
                "%.4f s per slide; ratio %.2f (target <= 1)\n",
                slides, displayIdle.cpu * 10 / (slides * kSlidePeriodMs / 1000.0), displayIdle.cpu / slides,
                bareIdle.cpu * 10 / (slides * kSlidePeriodMs / 1000.0), bareIdle.cpu / slides,
                bareIdle.cpu > 0 ? displayIdle.cpu / bareIdle.cpu : 0);

    command("quit");
    bare.process.waitForFinished(5000);
    display.process.terminate();
    display.process.waitForFinished(10000);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return 0;
}
