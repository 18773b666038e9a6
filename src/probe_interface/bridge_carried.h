#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quordll {

// The answers a bridge server owes under the QuorId it carries its clients without a QuorId
// of their own on. Their transactions on it follow one another (the bridge mutex), so an
// answer still owed when one ends is nobody's: it is taken and dropped before the next
// transaction sends, which would otherwise take it for its own.
//
// The server thread counts the commands it sends and the receives it hands to its workers;
// whoever receives counts the answers taken. A command is answered by its last piece, one
// whose status is neither 1 (more follow) nor 3 (interim).
class CarriedAnswers {
public:
    using Clock = std::chrono::steady_clock;

    // A command that awaits an answer went out.
    void Sent();
    // A receive took a piece with this status word.
    void Taken(std::uint16_t status);
    bool Owes() const;

    // Around a worker's receive, its hand-over to the client included.
    void ReceiveBegins();
    void ReceiveEnds();
    // Waits until no worker receives, giving up at until or once stop says so.
    bool WaitIdle(Clock::time_point until, const std::function<bool()>& stop);

    // The transaction under way ended: a receive still under way for it hands its answer to
    // nobody.
    void EndTransaction() { ++m_transaction; }
    std::uint32_t Transaction() const { return m_transaction; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_owed = 0;
    int m_receiving = 0;
    std::atomic<std::uint32_t> m_transaction {0};
};

}  // namespace quordll
