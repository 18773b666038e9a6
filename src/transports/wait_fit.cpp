#include "transports/wait_fit.h"

#include <algorithm>
#include <bit>

namespace probebus {

namespace {
// A message later than this is not waited for by polling anyway; longer figures would only
// slow the estimate's return to quick answers.
constexpr std::int64_t kLongestLearntUs = 100000;
// Beyond the expected time: half of it, at least kSlackUs and at most half the longest
// poll. Scheduling on a busy machine delays either end by tens of microseconds; a poll that
// ends just before the message makes both ends block, and each then waits for the other's
// wake-up.
constexpr std::int64_t kSlackUs = 50;
}  // namespace

std::size_t WaitFit::ClassOf(std::size_t size) {
    const auto width = static_cast<std::size_t>(std::bit_width(size));
    const std::size_t half = width >= 2 ? (size >> (width - 2)) & 1 : 0;
    return std::min(2 * width + half, kClasses - 1);
}

std::int64_t WaitFit::SpinUs(std::size_t size, std::int64_t waitedUs) const {
    const std::int64_t expected = m_expectedUs[ClassOf(size)].load(std::memory_order_relaxed);
    if (expected == 0)
        return kMinSpinUs;
    const std::int64_t slack = std::clamp(expected / 2, kSlackUs, kMaxSpinUs / 2);
    const std::int64_t spin = expected - waitedUs + slack;
    if (spin <= kMinSpinUs)
        return kMinSpinUs;  // late: it comes when it comes
    return spin > kMaxSpinUs ? 0 : spin;
}

void WaitFit::Learn(std::size_t size, std::int64_t tookUs) {
    std::atomic<std::int64_t>& expected = m_expectedUs[ClassOf(size)];
    const std::int64_t took = std::clamp<std::int64_t>(tookUs, 1, kLongestLearntUs);
    const std::int64_t old = expected.load(std::memory_order_relaxed);
    expected.store(old == 0 ? took : (3 * old + took) / 4, std::memory_order_relaxed);
}

}  // namespace probebus
