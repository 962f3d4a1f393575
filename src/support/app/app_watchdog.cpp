/*
 * Detects a UI loop that has stopped turning and ends the process. tick() runs on that loop and
 * stores the time in an atomic; watch() runs on a second thread, wakes once per period and asks
 * stillFor() how old that time is. At the limit, fire() logs, writes the report and exits. The
 * mutex guards only the stop flag, so tick() never waits for the watching thread.
 */
#include "support/app/app_watchdog.h"

#include "support/libs/crash/crash_signal_handler.h"
#include "support/libs/logger/logger.h"

#include <algorithm>
#include <future>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
// How much later than its period the watchdog's own thread may wake before
// it counts as held with the whole machine or process.
constexpr auto kHeldSlack = 4s;
// How long the line of the freeze may take to be logged: a loop frozen while
// logging holds the logger.
constexpr auto kLogLimit = 2s;

// The division is in whole seconds: a limit of 3 s gives 0 and is raised to 100 ms, 30 s gives 7 s
// and is capped at 1 s.
std::chrono::milliseconds periodFor(std::chrono::seconds limit)
{
    // A few looks per period, and never more than one a second.
    return std::clamp<std::chrono::milliseconds>(limit / 4, 100ms, 1000ms);
}
} // namespace

AppWatchdog::AppWatchdog(std::chrono::seconds limit, QObject *parent)
    : QObject(parent), m_limit(limit), m_period(periodFor(limit)), m_lastTick(Clock::now().time_since_epoch().count())
{
    CrashSignalHandler::markUiThread();
    m_tick.setTimerType(Qt::CoarseTimer);
    m_tick.setInterval(m_period);
    connect(&m_tick, &QTimer::timeout, this, &AppWatchdog::tick);
    m_tick.start();
    // Started once m_lastTick and the other members watch() reads are set.
    m_thread = std::thread(&AppWatchdog::watch, this);
    logI(u"watchdog: the program ends itself when the UI loop stands still for %1 s"_s.arg(m_limit.count()));
}

AppWatchdog::~AppWatchdog()
{
    stop();
}

void AppWatchdog::stop()
{
    m_tick.stop();
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // A second call, such as the destructor's after an explicit stop(), finds the thread already
    // joined.
    if (m_thread.joinable())
        m_thread.join();
}

void AppWatchdog::tick()
{
    m_lastTick.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

Clock::duration AppWatchdog::stillFor(Looks &looks, Clock::time_point now, Clock::time_point lastTick,
                                      std::chrono::milliseconds period)
{
    // With a period of 1 s, looks more than 5 s apart restart the count: after a 60 s pause the
    // old tick counts as zero stillness.
    if (now - looks.last > period + kHeldSlack)
        looks.countFrom = now;
    looks.last = now;
    return std::max(Clock::duration::zero(), now - std::max(lastTick, looks.countFrom));
}

void AppWatchdog::watch()
{
    const Clock::time_point start = Clock::now();
    Looks looks{start, start};
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, m_period, [this] { return m_stopping; })) {
        const Clock::time_point lastTick{Clock::duration(m_lastTick.load(std::memory_order_relaxed))};
        const Clock::duration still = stillFor(looks, Clock::now(), lastTick, m_period);
        if (still >= m_limit) {
            lock.unlock();
            fire(still);
        }
    }
}

void AppWatchdog::logFreeze(int seconds)
{
    logE(u"The UI loop has not turned for %1 s: the watchdog ends the program (exit code %2) to be started again"_s
             .arg(seconds)
             .arg(kExitFrozen));
}

void AppWatchdog::fire(Clock::duration frozenFor)
{
    const int seconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(frozenFor).count());
    // Shared with the helper thread, which may still be waiting for the logger when the wait below
    // gives up after kLogLimit.
    auto logged = std::make_shared<std::promise<void>>();
    std::future<void> done = logged->get_future();
    std::thread([seconds, logged] {
        logFreeze(seconds);
        logged->set_value();
    }).detach();
    done.wait_for(kLogLimit);
    CrashSignalHandler::writeFrozenReport(seconds);
    CrashSignalHandler::endProcessNow(kExitFrozen);
}
