#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

#include "waveform/sampling_timer.h"

// The sampling timer of the program: a precise QTimer on the user-interface thread.
class QtSamplingTimer : public QObject, public ISamplingTimer {
    Q_OBJECT
public:
    explicit QtSamplingTimer(QObject* parent = nullptr);
    void Start(std::uint32_t intervalMs, std::function<void()> tick) override;
    void Stop() override;

private:
    QTimer m_timer;
    std::function<void()> m_tick;
};
