#include "sim/reboot.h"

#include <chrono>

namespace {

// Long enough for the transport to take the answer of the reboot request, on a busy machine
// too.
constexpr int kAnswerLeavesMs = 300;

}  // namespace

bool ProbeReboots::Wait(int ms) {
    std::unique_lock lock(m_mutex);
    return !m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void ProbeReboots::Schedule(std::function<void()> leave, std::function<void()> back, int downMs) {
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    m_threads.emplace_back([this, leave = std::move(leave), back = std::move(back), downMs] {
        if (!Wait(kAnswerLeavesMs))
            return;
        leave();
        if (back && Wait(downMs))
            back();
    });
}

void ProbeReboots::Stop() {
    std::list<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        threads.swap(m_threads);
    }
    m_stopped.notify_all();
    for (auto& t : threads) {
        if (t.joinable())
            t.join();
    }
}
