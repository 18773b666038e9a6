#pragma once

#include <array>
#include <cstdint>

// The sampling intervals in milliseconds. The interval box offers them from a first offered
// index to the end; box entry k is table entry first + k.
inline constexpr std::array<std::uint32_t, 18> kSamplingIntervals{
    10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 200, 300, 400, 500, 600, 700, 800, 900};
inline constexpr int kLastIntervalIndex = static_cast<int>(kSamplingIntervals.size()) - 1;

// The time one sample may take, from the full duration of a SAMPLE in milliseconds: the
// duration + 5 below 100 ms, else + 50.
std::uint64_t OverrunThreshold(std::uint64_t sampleMs);

// The first interval worth offering after a timed SAMPLE of sampleMs: the first table entry
// strictly above the threshold; the last when none is.
int FirstOfferedIntervalIndex(std::uint64_t sampleMs);

// The index of the first entry at or above ms, searched from firstOffered on; the last when
// none is. So a value is rounded up to an offered interval.
int RoundedIntervalIndex(std::uint32_t ms, int firstOffered);

// Counts consecutive samples that took longer than their interval allows and tells when
// sampling must stop: at the sample whose count before it exceeds 30000 / threshold, about
// 30 s of consecutive overruns.
class COverrunRule {
public:
    void Reset() { m_count = 0; }
    // One sample of elapsedMs (measured in full on a monotonic clock) at the interval; true
    // when sampling must stop.
    bool Check(std::uint32_t intervalMs, std::uint64_t elapsedMs);
    std::uint32_t Count() const { return m_count; }

private:
    std::uint32_t m_count = 0;
};
