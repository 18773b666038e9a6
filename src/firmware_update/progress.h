#pragma once

#include <cstdint>
#include <functional>

namespace rivetta {

// The percentage of done bytes of total within [start, end]; 64-bit, so large images do not
// overflow. total must not be 0.
int ProgressPercentage(std::uint64_t done, std::uint64_t total, int start, int end);

// The progress of one update: reports go to the callback, the last one can be repeated
// while the probe reboots.
class Progress {
public:
    Progress() = default;
    Progress(std::function<void(int)> callback, int start, int end)
        : m_callback(std::move(callback)), m_start(start), m_end(end), m_last(start) {}

    void Report(std::uint64_t done, std::uint64_t total);
    void Repeat();
    void Finish();

private:
    void Call(int percentage);

    std::function<void(int)> m_callback;
    int m_start = 0, m_end = 0, m_last = 0;
    bool m_reported = false;
};

}  // namespace rivetta
