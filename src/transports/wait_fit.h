#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace probebus {

// How long a waiting end of a bus connection polls before it blocks. Waking a thread that
// blocked costs far more than a short answer takes, and a poll that ends just before the
// message comes wastes both: so a wait polls for about as long as its message is expected
// to take, learnt from the recent waits for messages of the same size class, and blocks at
// once when that is longer than kMaxSpinUs (a wake-up is then small beside the wait).
// Thread-safe; the figures of concurrent waits mix, which only blurs the estimate.
class WaitFit {
public:
    // The longest poll before blocking.
    static constexpr std::int64_t kMaxSpinUs = 1000;
    // The poll of a wait nothing is known about yet, or whose message is late.
    static constexpr std::int64_t kMinSpinUs = 5;

    // The poll for a wait for a message of this size class that began waitedUs ago.
    std::int64_t SpinUs(std::size_t size, std::int64_t waitedUs = 0) const;
    // A wait for a message of this size class ended with the message after tookUs.
    void Learn(std::size_t size, std::int64_t tookUs);

private:
    // Size classes of half an octave up to the largest packet.
    static constexpr std::size_t kClasses = 28;
    static std::size_t ClassOf(std::size_t size);

    std::array<std::atomic<std::int64_t>, kClasses> m_expectedUs = {};  // 0: nothing learnt
};

}  // namespace probebus
