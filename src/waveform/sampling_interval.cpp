/*
 * Picks sampling intervals from the time a sample takes and counts consecutive overruns, both
 * against the same threshold.
 */
#include "waveform/sampling_interval.h"

std::uint64_t OverrunThreshold(std::uint64_t sampleMs) {
    return sampleMs < 100 ? sampleMs + 5 : sampleMs + 50;
}

int FirstOfferedIntervalIndex(std::uint64_t sampleMs) {
    const std::uint64_t threshold = OverrunThreshold(sampleMs);
    for (int i = 0; i <= kLastIntervalIndex; ++i)
        if (kSamplingIntervals[static_cast<std::size_t>(i)] > threshold)
            return i;
    return kLastIntervalIndex;
}

int RoundedIntervalIndex(std::uint32_t ms, int firstOffered) {
    for (int i = firstOffered < 0 ? 0 : firstOffered; i <= kLastIntervalIndex; ++i)
        if (kSamplingIntervals[static_cast<std::size_t>(i)] >= ms)
            return i;
    return kLastIntervalIndex;
}

bool COverrunRule::Check(std::uint32_t intervalMs, std::uint64_t elapsedMs) {
    const std::uint64_t threshold = OverrunThreshold(elapsedMs);
    // One sample within its interval starts the count afresh. At a 50 ms interval, samples of 70
    // ms give a threshold of 75 and a limit of 400, so the 402nd in a row returns true.
    if (intervalMs >= threshold) {
        m_count = 0;
        return false;
    }
    const std::uint32_t before = m_count++;
    return before > 30000 / threshold;
}
