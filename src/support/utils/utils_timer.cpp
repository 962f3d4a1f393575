/*
 * Wraps a precise QTimer whose timeouts call the stored callback, if one is set; start begins a
 * full new period even when already running.
 */
#include "support/utils/utils_timer.h"

UtilsTimer::UtilsTimer(std::chrono::milliseconds period, Callback callback, QObject *parent)
    : QObject(parent), m_period(period), m_callback(std::move(callback))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_callback)
            m_callback(*this);
    });
}

void UtilsTimer::start()
{
    m_timer.stop();
    m_timer.start(m_period);
}

void UtilsTimer::cancel()
{
    m_timer.stop();
}
