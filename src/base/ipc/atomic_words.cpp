/*
 * Wraps std::atomic_ref so that plain words in memory shared by processes can be read and changed
 * atomically. The functions keep no state and use the default sequentially consistent order.
 * ClaimFreeSlot builds on the 32-bit load and compare-exchange.
 */
#include "base/ipc/atomic_words.h"

#include <atomic>

// An atomic_ref that fell back on a lock could not exclude other processes, so the build stops
// instead.
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);

std::uint32_t AtomicLoad(const std::uint32_t& word) {
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(word)).load();
}

void AtomicStore(std::uint32_t& word, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(word).store(value);
}

std::uint32_t AtomicExchange(std::uint32_t& word, std::uint32_t value) {
    return std::atomic_ref<std::uint32_t>(word).exchange(value);
}

std::uint32_t AtomicFetchAdd(std::uint32_t& word, std::uint32_t delta) {
    return std::atomic_ref<std::uint32_t>(word).fetch_add(delta);
}

bool AtomicCompareExchange(std::uint32_t& word, std::uint32_t& expected,
                           std::uint32_t desired) {
    return std::atomic_ref<std::uint32_t>(word).compare_exchange_strong(expected, desired);
}

std::uint64_t AtomicLoad(const std::uint64_t& word) {
    return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(word)).load();
}

void AtomicStore(std::uint64_t& word, std::uint64_t value) {
    std::atomic_ref<std::uint64_t>(word).store(value);
}

bool AtomicCompareExchange(std::uint64_t& word, std::uint64_t& expected,
                           std::uint64_t desired) {
    return std::atomic_ref<std::uint64_t>(word).compare_exchange_strong(expected, desired);
}

int ClaimFreeSlot(std::span<std::uint32_t> slots, std::uint32_t mark) {
    // A mark of 0 would leave the claimed slot looking free to the next caller.
    if (mark == 0) {
        return -1;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Set afresh for each slot: a failed exchange leaves the other claimer's mark here.
        std::uint32_t expected = 0;
        // Losing a race moves on to the next slot; slots {5, 0, 0} give index 1.
        if (AtomicLoad(slots[i]) == 0 && AtomicCompareExchange(slots[i], expected, mark)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
