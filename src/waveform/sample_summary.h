#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pin_status/sampling_result.h"

// Per port, for aligned blocks of 4, 16, 64, 256, 1024 and 4096 consecutive samples: the levels the
// port showed and whether its value changed, kept as samples arrive. A zoomed-out column of the
// wave pane reads a few blocks instead of every sample it covers. Blocks are counted from the
// first sample since the ring was emptied, so a full ring that drops its oldest sample moves
// no block.
class CSampleSummary {
public:
    enum Mark : std::uint8_t {
        kLow = 1,
        kHigh = 2,
        kMiddle = 4,    // Z, or another value
        kChanged = 8,   // the value differs from the sample before
        kData = 16,     // the sample holds the port's byte
        kMissing = 32,  // the sample is too short to hold the port's byte
    };

    // The ring's newest sample was just added (a ring of one sample starts the summary anew).
    void AddNewest(const CSamplingResult& samples);
    // From every sample the ring holds (a ring read from a file).
    void Rebuild(const CSamplingResult& samples);
    // The marks of every port over samples first to end (exclusive), counted from the oldest
    // held, into marks (one byte per port up to the longest sample; a port beyond it has no
    // data); kChanged counts the change into first from the sample before it.
    void Span(const CSamplingResult& samples, std::uint32_t first, std::uint32_t end,
              std::vector<std::uint8_t>& marks) const;

private:
    static constexpr std::array<std::uint32_t, 6> kShifts{12, 10, 8, 6, 4, 2};
    struct Level {
        std::uint32_t shift = 0;
        std::uint64_t slots = 0;
        std::vector<std::uint8_t> marks;  // slots x ports
    };

    void Start(const CSamplingResult& samples);
    // ORs the marks of the first ports of sample i (against the sample before it) into marks.
    static void AddMarksOf(const CSamplingResult& samples, std::uint32_t i, std::size_t ports,
                           std::uint8_t* marks);
    void Add(const CSamplingResult& samples, std::uint32_t i);

    std::uint64_t m_added = 0;      // samples added since the summary started
    std::size_t m_samplePorts = 0;  // the ring's ports per sample when the summary started
    // The ports summarised: those of the longest sample then held. A file's samples may be
    // shorter than its ports per sample, which then bounds nothing the summary allocates.
    std::size_t m_ports = 0;
    std::array<Level, kShifts.size()> m_levels;
    std::vector<std::uint8_t> m_sampleMarks;  // the marks of the sample being added
};
