#pragma once

#include <chrono>

#include "probe_interface/tick_schedule.h"

namespace quordll {

// How long one receive may wait for its answer. Every receive ends: at the answer time-out
// (whole ticks of 100 ms, so that it meets the tick that cancels; the default when none is
// set), and once the probe was sent a cancel for the command, a short grace later, since the
// probe answers a cancel at once or never.
class ReceiveBound {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kDefaultTimeOutMs = 10000;
    static constexpr auto kTick = TickSchedule::kTick;
    static constexpr auto kCancelGrace = std::chrono::milliseconds(50);

    // timeOutMs: the answer time-out set on the receiver, 0 for none.
    explicit ReceiveBound(int timeOutMs, Clock::time_point start = Clock::now())
        : m_timeOutAt(start + RoundedUp(timeOutMs > 0 ? timeOutMs : kDefaultTimeOutMs))
    {
    }

    // The probe was sent the cancel of the command (at most once per receive).
    void CancelSent(Clock::time_point now = Clock::now())
    {
        m_cancelSent = true;
        m_end = now + kCancelGrace;
    }
    bool WasCancelSent() const { return m_cancelSent; }
    bool TimeOutReached(Clock::time_point now = Clock::now()) const { return now >= m_timeOutAt; }
    // When the next step is due: the cancel at the time-out, the end of the grace after it.
    Clock::time_point End() const { return m_cancelSent ? m_end : m_timeOutAt; }
    // The receive gives up: the grace after the cancel is over (a receive that could not send
    // its cancel gives up a grace after the time-out).
    bool Over(Clock::time_point now = Clock::now()) const
    {
        return now >= (m_cancelSent ? m_end : m_timeOutAt + kCancelGrace);
    }

private:
    static Clock::duration RoundedUp(int ms)
    {
        const auto ticks = (ms + kTick.count() - 1) / kTick.count();
        return kTick * ticks;
    }

    Clock::time_point m_timeOutAt;
    Clock::time_point m_end;
    bool m_cancelSent = false;
};

}  // namespace quordll
