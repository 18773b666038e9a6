/*
 * Each timeout of a precise Qt timer calls the stored tick, and a second Start replaces both the
 * tick and the running interval.
 */
#include "waveform/gui/qt_sampling_timer.h"

QtSamplingTimer::QtSamplingTimer(QObject* parent) : QObject(parent) {
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_tick)
            m_tick();
    });
}

void QtSamplingTimer::Start(std::uint32_t intervalMs, std::function<void()> tick) {
    m_tick = std::move(tick);
    m_timer.start(static_cast<int>(intervalMs));
}

void QtSamplingTimer::Stop() {
    m_timer.stop();
}
