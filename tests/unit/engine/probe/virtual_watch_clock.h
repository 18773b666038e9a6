#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/probe/cancel_watch.h"

// Virtual time for the cancel watch: each sleep counts its length and yields for a moment,
// so the watch's seconds of polling pass in milliseconds.
class VirtualWatchClock : public IWatchClock {
public:
    bool Sleep(std::chrono::milliseconds ms) override {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        elapsedMs += ms.count();
        return !woken.load();
    }
    std::time_t Now() override { return static_cast<std::time_t>(elapsedMs.load() / 1000); }
    void Wake() override { woken = true; }
    std::atomic<long long> elapsedMs{0};
    std::atomic<bool> woken{false};
};
