/*
 * Keeps combined marks per port for blocks of samples in six sizes, so that a query over many
 * samples reads few entries. Add numbers the samples as they arrive and updates one block in each
 * level; Span covers its range with the largest blocks that fit and reads single samples where
 * none does. Samples must be added from oldest to newest, since a block's place follows from the
 * running number.
 */
#include "waveform/sample_summary.h"

#include <algorithm>

#include "model/pin_value.h"

namespace {

// The bytes of the longest sample among first to end (exclusive), at most the ports per sample.
std::size_t LongestSample(const CSamplingResult& samples, std::uint32_t first, std::uint32_t end) {
    std::size_t longest = 0;
    const std::size_t ports = samples.GetPortsPerSample();
    for (std::uint32_t i = first; i < end && longest < ports; ++i)
        longest = std::max(longest, samples.GetResult(i).size());
    return std::min(longest, ports);
}

}  // namespace

void CSampleSummary::Start(const CSamplingResult& samples) {
    m_added = 0;
    m_samplePorts = samples.GetPortsPerSample();
    m_ports = LongestSample(samples, 0, samples.GetCount());
    for (std::size_t k = 0; k < kShifts.size(); ++k) {
        Level& level = m_levels[k];
        level.shift = kShifts[k];
        // Room for every block the ring can hold in part, and the one being filled.
        level.slots = (std::uint64_t{samples.GetCapacity()} >> level.shift) + 2;
        level.marks.assign(level.slots * m_ports, 0);
    }
}

void CSampleSummary::AddMarksOf(const CSamplingResult& samples, std::uint32_t i, std::size_t ports,
                                std::uint8_t* marks) {
    const COnetimeResult sample = samples.GetResult(i);
    // The oldest sample has nothing before it, and the empty result in its place makes no port
    // count as changed.
    const COnetimeResult previous = i > 0 ? samples.GetResult(i - 1) : COnetimeResult{};
    const std::size_t n = std::min(ports, sample.size());
    for (std::size_t port = 0; port < n; ++port) {
        const int value = PinStatusValue(sample[port]);
        std::uint8_t mark = kData | (value == kPinLow ? kLow : value == kPinHigh ? kHigh : kMiddle);
        if (port < previous.size() && PinStatusValue(previous[port]) != value)
            mark |= kChanged;
        marks[port] |= mark;
    }
    for (std::size_t port = n; port < ports; ++port) marks[port] |= kMissing;
}

void CSampleSummary::Add(const CSamplingResult& samples, std::uint32_t i) {
    // The sample's marks once, then into the block of each level that holds it.
    m_sampleMarks.assign(m_ports, 0);
    AddMarksOf(samples, i, m_ports, m_sampleMarks.data());
    const std::uint64_t at = m_added++;
    for (Level& level : m_levels) {
        // Blocks reuse the slots in turn: with 4 slots at shift 12, samples 16384 to 20479 land in
        // slot 0 again.
        std::uint8_t* marks = level.marks.data() + ((at >> level.shift) % level.slots) * m_ports;
        // The first sample of a block drops what an older block left in the slot; later ones add
        // to it.
        const bool starts = (at & ((std::uint64_t{1} << level.shift) - 1)) == 0;
        for (std::size_t port = 0; port < m_ports; ++port)
            marks[port] =
                static_cast<std::uint8_t>((starts ? 0 : marks[port]) | m_sampleMarks[port]);
    }
}

void CSampleSummary::AddNewest(const CSamplingResult& samples) {
    const std::uint32_t count = samples.GetCount();
    if (count == 0)
        return;
    // A restart here takes in the newest sample alone, even if the ring holds more. Span then
    // reads samples one by one until m_added has caught up with the ring's count.
    if (count == 1 || m_samplePorts != samples.GetPortsPerSample() || m_levels[0].marks.empty())
        Start(samples);
    Add(samples, count - 1);
}

void CSampleSummary::Rebuild(const CSamplingResult& samples) {
    Start(samples);
    for (std::uint32_t i = 0; i < samples.GetCount(); ++i) Add(samples, i);
}

void CSampleSummary::Span(const CSamplingResult& samples, std::uint32_t first, std::uint32_t end,
                          std::vector<std::uint8_t>& marks) const {
    end = std::min(end, samples.GetCount());
    // The summary covers the samples added since it started: the newest of the ring.
    const bool summarised =
        m_samplePorts == samples.GetPortsPerSample() && m_added >= samples.GetCount();
    const std::size_t ports = summarised ? m_ports : LongestSample(samples, first, end);
    marks.assign(ports, 0);
    // Samples the ring has dropped still count in the running number: with 10050 added and 10000
    // held, base is 50 and index 14 is number 64, the start of a block of 64.
    const std::uint64_t base = summarised ? m_added - samples.GetCount() : 0;
    std::uint32_t i = first;
    while (i < end) {
        const std::uint64_t at = base + i;
        const Level* block = nullptr;
        if (summarised)
            for (const Level& level : m_levels) {
                const std::uint64_t size = std::uint64_t{1} << level.shift;
                // A block must lie wholly in the range, and end is at most the ring's count, so
                // one still being filled is not used. With base 0, samples 4 to 40 (exclusive)
                // take six blocks: those of four at 4, 8 and 12, the one of sixteen at 16, then
                // those of four at 32 and 36.
                if ((at & (size - 1)) == 0 && i + size <= end) {
                    block = &level;
                    break;
                }
            }
        if (!block) {
            AddMarksOf(samples, i++, ports, marks.data());
            continue;
        }
        const std::uint8_t* from =
            block->marks.data() + ((at >> block->shift) % block->slots) * m_ports;
        for (std::size_t port = 0; port < m_ports; ++port) marks[port] |= from[port];
        i += 1u << block->shift;
    }
}
