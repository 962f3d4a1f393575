#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

class ToolsNavigatorRoute;

// Keeps the staff dialogs from being left to the guest. The PIN, status,
// confirmation and pairing dialogs close by themselves once nobody touched
// the display for idleTimeout(); the status dialog and its confirmation also
// close as soon as the terminal shows the payment prompt. After
// kWrongTriesBeforeLock wrong PINs in a row the PIN dialog refuses input,
// first for kFirstLock, then twice as long after each further wrong PIN, up
// to kMaxLock; the right PIN ends the series.
//
// One per process, kept in the registry and made there on first use, so a
// test's fresh registry starts with no wrong tries. The clock and the idle
// time are seams for tests.
class StaffGuard final
{
    Q_DISABLE_COPY_MOVE(StaffGuard)
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    static constexpr std::chrono::milliseconds kIdleTimeout{60'000};
    static constexpr int kWrongTriesBeforeLock = 5;
    static constexpr std::chrono::milliseconds kFirstLock{30'000};
    static constexpr std::chrono::milliseconds kMaxLock{15 * 60'000};

    StaffGuard();

    static StaffGuard &instance();

    void setClock(Clock clock);
    TimePoint now() const { return m_clock(); }
    const Clock &clock() const { return m_clock; }
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }
    std::chrono::milliseconds idleTimeout() const { return m_idleTimeout; }

    // A wrong PIN was entered: counted and logged (without the digits); from
    // the kWrongTriesBeforeLock-th in a row on, entry is locked.
    void onWrongPin();
    // The right PIN: the series of wrong ones is over.
    void onRightPin();
    int wrongInARow() const { return m_wrongInARow; }
    // How much longer PIN entry is refused; zero when it is not.
    std::chrono::milliseconds lockRemaining() const;
    bool isLocked() const { return lockRemaining() > std::chrono::milliseconds::zero(); }
    // What the next lock will last.
    std::chrono::milliseconds nextLock() const { return m_nextLock; }

    // Makes the dialog on `route` close without a result after idleTimeout()
    // without input. `mayClose`, when given, is asked at that moment; a no
    // gives the dialog another full wait.
    static void closeWhenIdle(ToolsNavigatorRoute *route, std::function<bool()> mayClose = {});
    // Makes the dialog on `route` close without a result when the guest
    // context puts the payment prompt on screen.
    static void closeOnPayment(ToolsNavigatorRoute *route);
    // Whether the held guest context shows the payment prompt.
    static bool isPaymentShown();

private:
    Clock m_clock;
    std::chrono::milliseconds m_idleTimeout = kIdleTimeout;
    int m_wrongInARow = 0;
    std::chrono::milliseconds m_nextLock = kFirstLock;
    TimePoint m_lockedUntil{};
};
