#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// A periodic timer that hands itself to its callback, so the callback can
// cancel it. The registry creates it with (period, callback) and starts it.
class UtilsTimer final : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void(UtilsTimer &)>;
    UtilsTimer(std::chrono::milliseconds period, Callback callback, QObject *parent = nullptr);

    void start();
    void cancel();
    bool isActive() const { return m_timer.isActive(); }
    std::chrono::milliseconds period() const { return m_period; }

private:
    std::chrono::milliseconds m_period;
    Callback m_callback;
    QTimer m_timer;
};
