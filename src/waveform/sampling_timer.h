#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// The periodic timer of sampling. Ticks arrive on the user-interface thread (a QTimer in the
// program, a manual clock in tests); a tick may still arrive after Stop when it was already
// under way, and the document ignores it.
class ISamplingTimer {
public:
    virtual ~ISamplingTimer() = default;
    // First tick after intervalMs, then every intervalMs until Stop.
    virtual void Start(std::uint32_t intervalMs, std::function<void()> tick) = 0;
    // Does not wait for a tick under way.
    virtual void Stop() = 0;
};

// The monotonic clock a sample is timed with.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
