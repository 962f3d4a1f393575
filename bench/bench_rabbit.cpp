// Live updates over a real broker: how long a published context takes to
// reach ServiceAppContext.setContext, whether a burst is applied in order
// with flat memory, and how long the UI loop is held up while the listener
// connects to a broker that is down or silent. Needs the private RabbitMQ
// node of scripts/bench (GD_AMQP_PORT); prints its figures.

#include "bench_support.h"

#include "app/models/root_payload.h"
#include "app/services/service_app_context.h"
#include "app/services/service_payloads.h"
#include "app/services/service_rabbit.h"
#include "app/services/service_terminals.h"
#include "support/app/app_paths.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"

#include <amqp.h>
#include <amqp_tcp_socket.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <sys/time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using BenchSupport::percentile;
using BenchSupport::residentKb;
using namespace std::chrono_literals;

namespace {

// Goes into each context as terminalId, inside the payload. The envelope's terminal_id is a
// different value, this program's own id taken from ServiceTerminals.
const QString kPaired = u"1b7e6c3a-0d2f-4a5e-8b9c-7d6e5f4a3b2c"_s;

// An unset or empty GD_SOURCE_DIR falls back to benchSourceDir(). A file that cannot be opened
// ends the process, so callers never go on to parse an empty document.
QByteArray readSource(const QString &relative)
{
    QString root = qEnvironmentVariable("GD_SOURCE_DIR");
    if (root.isEmpty())
        root = QString::fromUtf8(benchSourceDir());
    QFile f(root + u'/' + relative);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing: %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
    return f.readAll();
}

// Blocking publisher without confirms: a socket write per message.
class Publisher final
{
public:
    // Connects and logs in synchronously, with five seconds as the limit for the TCP connect. The
    // third zero-like argument of the login, after the frame size, turns heartbeats off: this
    // connection is only touched inside publish(), so nothing would answer them while the
    // benchmark does other work. Every later call uses channel 1, opened here.
    explicit Publisher(int port)
    {
        m_conn = amqp_new_connection();
        amqp_socket_t *socket = amqp_tcp_socket_new(m_conn);
        timeval timeout{5, 0};
        if (!socket || amqp_socket_open_noblock(socket, "127.0.0.1", port, &timeout) != AMQP_STATUS_OK ||
            amqp_login(m_conn, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, "guest", "guest").reply_type !=
                AMQP_RESPONSE_NORMAL) {
            std::fprintf(stderr, "publisher: cannot connect\n");
            std::exit(1);
        }
        amqp_channel_open(m_conn, 1);
        amqp_get_rpc_reply(m_conn);
    }
    // Closes from the inside out: the channel, then the connection, and last the state object that
    // both calls still need.
    ~Publisher()
    {
        amqp_channel_close(m_conn, 1, AMQP_REPLY_SUCCESS);
        amqp_connection_close(m_conn, AMQP_REPLY_SUCCESS);
        amqp_destroy_connection(m_conn);
    }
    // The exchange name doubles as the routing key. The body is passed as a pointer into the
    // QByteArray, which has to stay unchanged until the call returns. AMQP_STATUS_OK only tells
    // that the message was handed to the socket; that it arrived is seen by the caller through
    // `applied`.
    void publish(const QByteArray &exchange, const QByteArray &body)
    {
        const amqp_bytes_t bytes{static_cast<size_t>(body.size()), const_cast<char *>(body.constData())};
        if (amqp_basic_publish(m_conn, 1, amqp_cstring_bytes(exchange.constData()),
                               amqp_cstring_bytes(exchange.constData()), 0, 0, nullptr, bytes) != AMQP_STATUS_OK) {
            std::fprintf(stderr, "publisher: publish failed\n");
            std::exit(1);
        }
    }

private:
    amqp_connection_state_t m_conn = nullptr;
};

// Runs the event loop until the predicate holds or the time is up.
template <typename Predicate> bool spinUntil(Predicate done, std::chrono::milliseconds timeout)
{
    // The predicate is tested before the clock, so a condition that already holds returns true at
    // once, even with no time left. With a predicate that is always false this serves as a plain
    // wait that keeps the loop running.
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait below now and then, so the time-out is seen.
    QTimer wake;
    wake.start(1);
    while (!done()) {
        if (clock.elapsed() > timeout.count())
            return false;
        // Sleeps until an event comes instead of burning CPU. The 1 ms timer bounds that sleep,
        // and so also how late a condition that depends on time alone, like the pacing of the
        // bursts, is noticed.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Turns a task that reports failure by throwing into one that yields a bool, so a refused
// connection can be an expected outcome. The task is taken by value and so lives in this
// coroutine's frame for as long as it is awaited. Exceptions not derived from std::exception still
// pass through.
QCoro::Task<bool> succeeds(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
        co_return false;
    }
    co_return true;
}

// The longest time the loop was held up (a 5 ms timer's gap less its interval)
// while the listener tries the given port for the given time.
double stallWhileConnecting(std::optional<quint16> port, std::chrono::milliseconds duration)
{
    RabbitMQConfig config;
    config.user = u"guest"_s;
    config.password = u"guest"_s;
    config.vhost = u"/"_s;
    config.host = u"127.0.0.1"_s;
    config.port = QString::number(port.value_or(0));

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 maxGap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        // Measures from one tick to the next. A blocked loop delivers no ticks, so the block shows
        // up whole in the first gap after it.
        const qint64 now = clock.nsecsElapsed();
        maxGap = std::max(maxGap, now - last);
        last = now;
    });
    // Clock and probe start before startListen is called, so work the call does before it first
    // suspends counts as a stall too.
    clock.start();
    probe.start();
    // Without a port: the same wait with nothing to do, for comparison.
    std::optional<QCoro::Task<bool>> listening;
    if (port)
        listening = succeeds(di<ServiceRabbit>().startListen(config));
    spinUntil([] { return false; }, duration);
    // The listener is told to stop first and its start task is awaited second, so the wait is not
    // for an attempt still meant to go on. The result is dropped, since failing to connect is
    // expected here. The probe still runs, so stalls during the stop are included.
    if (listening) {
        QCoro::waitFor(di<ServiceRabbit>().stopListen());
        QCoro::waitFor(std::move(*listening));
    }
    probe.stop();
    // A longest gap of 12 ms gives a stall of 7 ms; a gap at or below the 5 ms interval gives 0.
    return std::max(0.0, static_cast<double>(maxGap) / 1e6 - 5.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool ok = false;
    const int port = qEnvironmentVariable("GD_AMQP_PORT").toInt(&ok);
    // Unset and non-numeric values both end here. Skipping returns 0, so a run without a broker
    // does not count as a failure.
    if (!ok) {
        std::printf("bench_rabbit: skipped, GD_AMQP_PORT is not set (run it through scripts/bench)\n");
        return 0;
    }

    // Data and logs go to a temporary directory that is deleted when main returns, so it is
    // declared before the services that use it.
    QTemporaryDir dir;
    AppPaths::setDataDir(dir.path());
    Logger::instance().setDocumentsDir(AppPaths::documentsDir());
    Logger::instance().registerLogger(false);
    auto &locator = ServiceLocator::instance();
    locator.registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
    locator.registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
    locator.registerLazySingleton<ServiceTerminals>([] { return std::make_shared<ServiceTerminals>(); });
    locator.registerLazySingleton<ServicePayloads>([] { return std::make_shared<ServicePayloads>(); });
    locator.registerLazySingleton<ServiceAppContext>([] { return std::make_shared<ServiceAppContext>(); });
    locator.registerLazySingleton<ServiceRabbit>([] { return std::make_shared<ServiceRabbit>(); });
    QCoro::waitFor(di<ToolsStorage>().init());
    di<ServiceTerminals>().init();
    di<ServicePayloads>().setData(RootPayload::fromJson(
        QJsonDocument::fromJson(readSource(u"tests/fixtures/link/root_payload.json"_s)).object()));

    // A context of 30 positions from the paired terminal; the greeting
    // numbers the messages.
    QJsonObject context = QJsonDocument::fromJson(readSource(u"tests/fixtures/context/order_30.json"_s)).object();
    context.insert(u"terminalId"_s, kPaired);
    const QString own = di<ServiceTerminals>().getTerminalId();
    // Builds message n around a copy of the context, leaving the shared one unchanged. The number
    // makes a round trip: body(7) carries the greeting "7", and the subscriber below reads it back
    // and appends 7 to `applied`.
    const auto body = [&](int n) {
        QJsonObject c = context;
        c.insert(u"greetingText"_s, QString::number(n));
        const QJsonObject data{{u"terminal_id"_s, own},
                               {u"component_key"_s, u"guest-screen-app"_s},
                               {u"method"_s, u"gs_update_context"_s},
                               {u"payload"_s, c},
                               {u"created_at"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
        return QJsonDocument(QJsonObject{{u"method"_s, u"create_task"_s}, {u"data"_s, data}})
            .toJson(QJsonDocument::Compact);
    };

    std::vector<int> applied;
    QElapsedTimer appliedClock;
    // One clock runs for the whole program, so a publish time and an apply time can be subtracted
    // directly.
    appliedClock.start();
    qint64 lastAppliedNs = 0;
    // Reads the number from the service's stored context, not from the event, so it records what
    // was really applied. A missing greeting becomes 0, which the order check accepts only at
    // index 0.
    auto subscription = di<ToolsEventBus>().subscribe<EventAppContextChanged>([&](const EventAppContextChanged &) {
        lastAppliedNs = appliedClock.nsecsElapsed();
        applied.push_back(di<ServiceAppContext>().payload()->greetingText.value_or(QString()).toInt());
    });

    // Stalls first, before anything else has warmed up.
    QTcpServer refusing;
    // Port 0 lets the system pick a free port. Its number must be read before close(), after which
    // connections to it are refused.
    refusing.listen(QHostAddress::LocalHost, 0);
    const quint16 deadPort = refusing.serverPort();
    refusing.close();
    const double idleStall = stallWhileConnecting(std::nullopt, 7000ms);
    const double deadStall = stallWhileConnecting(deadPort, 7000ms);

    QTcpServer silent;
    QList<QTcpSocket *> held;
    // Accepts connections but never writes to them, so the TCP connect succeeds and the AMQP
    // handshake gets no answer. The sockets are children of `silent` and stay open with it.
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket *s = silent.nextPendingConnection())
            held << s;
    });
    silent.listen(QHostAddress::LocalHost, 0);
    const double silentStall = stallWhileConnecting(silent.serverPort(), 4000ms);

    RabbitMQConfig config;
    config.user = u"guest"_s;
    config.password = u"guest"_s;
    config.vhost = u"/"_s;
    config.host = u"127.0.0.1"_s;
    config.port = QString::number(port);
    // Must finish before the first publish: Publisher declares no exchange or queue, and a broker
    // drops messages that no queue is bound to receive.
    if (!QCoro::waitFor(succeeds(di<ServiceRabbit>().startListen(config)))) {
        std::fprintf(stderr, "bench_rabbit: the listener did not start\n");
        return 1;
    }
    const QByteArray exchange = ServiceRabbit::exchangeName().toUtf8();
    Publisher publisher(port);

    // Latency: one message at a time, publish to setContext.
    constexpr int kMessages = 1000;
    std::vector<double> latencies;
    latencies.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        // Built before the start time is taken, so making the JSON is not part of the latency.
        const QByteArray message = body(i);
        const size_t before = applied.size();
        const qint64 start = appliedClock.nsecsElapsed();
        publisher.publish(exchange, message);
        if (!spinUntil([&] { return applied.size() > before; }, 5000ms)) {
            std::fprintf(stderr, "bench_rabbit: message %d was not applied\n", i);
            return 1;
        }
        // Uses the time noted in the subscriber, not the moment spinUntil returns, so the wait
        // loop's own wake-up adds nothing.
        latencies.push_back(static_cast<double>(lastAppliedNs - start) / 1e6);
    }

    // Bursts: 1000 messages spread over one second, three times; memory is
    // read after each.
    std::vector<long> rss;
    bool inOrder = true;
    for (int round = 0; round < 3; ++round) {
        // Emptied each round so that an index in `applied` equals the message number expected
        // there.
        applied.clear();
        QElapsedTimer burst;
        burst.start();
        for (int i = 0; i < kMessages; ++i) {
            // Message i is due i ms after the start, so number 250 goes out at 250 ms. When
            // publishing lags, the condition already holds and the next messages follow at once to
            // catch up. The wait also runs the loop, so messages are applied while the burst is
            // still being sent.
            spinUntil([&] { return burst.nsecsElapsed() >= static_cast<qint64>(i) * 1'000'000; }, 5000ms);
            publisher.publish(exchange, body(i));
        }
        if (!spinUntil([&] { return applied.size() >= static_cast<size_t>(kMessages); }, 20000ms)) {
            std::fprintf(stderr, "bench_rabbit: burst %d applied %zu of %d\n", round, applied.size(), kMessages);
            return 1;
        }
        // The wait above guarantees enough entries for every index. A swapped, lost or repeated
        // message shifts a number away from its index: 0, 1, 1, 2 fails at index 2. One failure in
        // any round stays in the result.
        for (int i = 0; i < kMessages; ++i)
            inOrder = inOrder && applied[static_cast<size_t>(i)] == i;
        rss.push_back(residentKb());
    }

    // The share of the latency spent on the UI thread: decoding, filtering,
    // logging and applying one message.
    std::vector<double> handling;
    for (int i = 0; i < kMessages; ++i) {
        const QByteArray message = body(kMessages + i);
        QElapsedTimer t;
        t.start();
        // Called directly on this thread, which leaves the broker and the socket out of the
        // figure. The numbers go on from 1000, so no greeting repeats one from the bursts.
        di<ServiceRabbit>().onMessage(message);
        handling.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }

    std::printf("bench_rabbit (payload %lld bytes, %d messages over loopback)\n",
                static_cast<long long>(body(0).size()), kMessages);
    std::printf("  publish -> setContext latency: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", percentile(latencies, 0.50),
                percentile(latencies, 0.99), percentile(latencies, 1.0));
    std::printf("  of which on the UI thread (onMessage): p50 %.3f ms, p99 %.3f ms\n", percentile(handling, 0.50),
                percentile(handling, 0.99));
    std::printf("  burst of %d in 1 s: applied in order: %s; resident memory after bursts 1/2/3: %ld / %ld / %ld KB\n",
                kMessages, inOrder ? "yes" : "NO", rss[0], rss[1], rss[2]);
    std::printf("  longest UI loop stall while connecting: dead port %.2f ms, silent broker %.2f ms "
                "(an idle loop on this machine: %.2f ms)\n",
                deadStall, silentStall, idleStall);
    QCoro::waitFor(di<ServiceRabbit>().stopListen());
    // Only the order decides the exit code at this point. Latency, memory and stalls are printed
    // but not judged; messages that never arrived have already returned 1 above.
    return inOrder ? 0 : 1;
}
