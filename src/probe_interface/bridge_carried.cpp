/*
 * Keeps two counts under one mutex, commands not yet answered and receives under way, so that
 * leftovers of a transaction can be drained before the next one sends.
 */
#include "probe_interface/bridge_carried.h"

namespace quordll {

namespace {

constexpr std::uint16_t kMoreFollow = 1;
constexpr std::uint16_t kInterim = 3;
constexpr auto kStep = std::chrono::milliseconds(100);

}  // namespace

void CarriedAnswers::Sent()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_owed;
}

void CarriedAnswers::Taken(std::uint16_t status)
{
    if (status == kMoreFollow || status == kInterim) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    // A final piece that no counted command asked for leaves the count at 0.
    if (m_owed > 0) {
        --m_owed;
    }
}

bool CarriedAnswers::Owes() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_owed > 0;
}

void CarriedAnswers::ReceiveBegins()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_receiving;
}

void CarriedAnswers::ReceiveEnds()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        --m_receiving;
    }
    m_idle.notify_all();
}

bool CarriedAnswers::WaitIdle(Clock::time_point until, const std::function<bool()>& stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_receiving > 0) {
        const auto now = Clock::now();
        // stop is polled every 100 ms because nothing signals its change. It runs with the mutex
        // held, so it must not call the counting methods.
        if (now >= until || stop()) {
            return false;
        }
        m_idle.wait_until(lock, std::min(until, now + kStep));
    }
    return true;
}

}  // namespace quordll
