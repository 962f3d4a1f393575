#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Ends the program when its UI loop stands still: a screen that no longer
// follows the terminal could show a guest a total that is no longer true.
// A timer on the UI loop stores the time of each turn; a thread of its own
// looks at it, and once no turn came for the limit it logs the freeze,
// leaves a crash report in the crash queue and ends the process with
// kExitFrozen, so that whatever started the program (systemd's
// Restart=on-failure, the scheduled task's restart on Windows) starts it
// again.
//
// The clock is the monotonic one, which stands still while the machine
// sleeps. When the watchdog's own thread was held far past its next look (a
// paused virtual machine, whose monotonic clock may jump on resume, or a
// stopped process), the UI loop was held as long and gets a whole period
// again: only a loop that stood still while this thread ran is frozen.
class AppWatchdog final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppWatchdog)
public:
    static constexpr int kExitFrozen = 10;

    // Starts at once; call on the UI thread. `limit` is more than zero.
    explicit AppWatchdog(std::chrono::seconds limit, QObject *parent = nullptr);
    // Stops as stop() does.
    ~AppWatchdog() override;

    // Stops the timer and the thread, and waits for the thread: a clean end
    // tears the services down only after this.
    void stop();

    // What the watchdog's thread keeps between two looks.
    struct Looks {
        std::chrono::steady_clock::time_point last;
        // Stillness counts from here at the earliest (the start, or the end
        // of a hold of the whole machine or process).
        std::chrono::steady_clock::time_point countFrom;
    };
    // How long the UI loop has stood still, as the look at `now` counts it.
    static std::chrono::steady_clock::duration stillFor(Looks &looks, std::chrono::steady_clock::time_point now,
                                                        std::chrono::steady_clock::time_point lastTick,
                                                        std::chrono::milliseconds period);

private:
    void tick();
    void watch();
    [[noreturn]] void fire(std::chrono::steady_clock::duration frozenFor);
    static void logFreeze(int seconds);

    const std::chrono::seconds m_limit;
    const std::chrono::milliseconds m_period;
    QTimer m_tick;
    std::atomic<std::chrono::steady_clock::rep> m_lastTick;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};
