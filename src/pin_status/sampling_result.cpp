/*
 * Stores samples in one byte buffer used as a ring: m_next is the slot written next, m_oldest the
 * slot read as sample 0, and readers count from the oldest through SlotOf and OffsetOf. A ring
 * starts without slots, so ResizeRing must provide them and Reset the sample size before
 * AddOnetimeResult can store ports. Load replaces this layout with exactly the stored samples,
 * packed through m_offsets when their lengths differ.
 */
#include "pin_status/sampling_result.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "base/archive.h"

namespace {

constexpr std::uint32_t kRingVersion = 1;
// The smallest stored sample: an empty array's 16-bit count.
constexpr std::size_t kMinSampleBytes = 2;

}  // namespace

std::uint32_t CSamplingResult::SlotOf(std::uint32_t i) const {
    const std::uint32_t slot = m_oldest + i;
    // One subtraction is enough while i is below the capacity: capacity 8, oldest 6, i 3 gives 9,
    // then slot 1.
    return slot >= m_capacity ? slot - m_capacity : slot;
}

std::size_t CSamplingResult::OffsetOf(std::uint32_t slot) const {
    return m_offsets.empty() ? std::size_t{slot} * m_stride : m_offsets[slot];
}

void CSamplingResult::Allocate(std::uint32_t capacity, std::uint32_t stride) {
    m_data = std::make_unique_for_overwrite<CPinStatus[]>(std::size_t{capacity} * stride);
    m_lengths.assign(capacity, 0);
    m_offsets.clear();
    m_capacity = capacity;
    m_stride = stride;
}

void CSamplingResult::ResizeRing(std::uint32_t capacity) {
    if (m_capacity == capacity || capacity == 0)
        return;
    const std::uint32_t keep = std::min(m_count, capacity);
    // Shrinking drops the oldest: 8 samples into 5 slots gives keep 5 and first 3, and samples 3
    // to 7 land in slots 0 to 4.
    const std::uint32_t first = m_count - keep;
    std::uint32_t stride = m_portsPerSample;
    // Samples from a file may be longer than m_portsPerSample, so the slots take the longest one
    // kept.
    for (std::uint32_t i = first; i < m_count; ++i) stride = std::max(stride, m_lengths[SlotOf(i)]);

    // Built aside, so the old ring stays readable while copying and intact if an allocation fails.
    CSamplingResult resized;
    resized.Allocate(capacity, stride);
    for (std::uint32_t k = 0; k < keep; ++k) {
        const COnetimeResult sample = GetResult(first + k);
        if (!sample.empty())
            std::memcpy(&resized.m_data[std::size_t{k} * stride], sample.data(), sample.size());
        resized.m_lengths[k] = static_cast<std::uint32_t>(sample.size());
    }
    m_data = std::move(resized.m_data);
    m_lengths = std::move(resized.m_lengths);
    m_offsets.clear();
    m_capacity = capacity;
    m_stride = stride;
    m_count = keep;
    m_oldest = 0;
    m_next = keep == capacity ? 0 : keep;
}

void CSamplingResult::Reset(std::uint32_t portsPerSample) {
    m_portsPerSample = portsPerSample;
    m_count = m_oldest = m_next = 0;
    if (!m_offsets.empty() || m_stride != portsPerSample)
        Allocate(m_capacity, portsPerSample);
}

void CSamplingResult::AddOnetimeResult(const PortPtrList& ports) {
    if (ports.size() > m_portsPerSample)
        throw std::invalid_argument("more ports than the ring's ports per sample");
    if (m_capacity == 0)
        throw std::invalid_argument("sampling ring without slots");
    // Packed slots, or slots narrower than a full sample, have no room for the bytes written
    // below.
    if (!m_offsets.empty() || m_stride < m_portsPerSample)
        throw std::invalid_argument("sampling ring read from a file");

    CPinStatus* out = &m_data[OffsetOf(m_next)];
    std::size_t k = 0;
    for (const auto& port : ports) {
        // A null port still takes a byte, which keeps the later ports at their index.
        out[k++] = port ? MakePinStatus(port->GetDirection(), port->GetInputValue()) : 0;
    }
    // The slot may hold undefined or older bytes; 3 ports of 5 leave 2 to clear.
    std::memset(out + k, 0, m_portsPerSample - k);
    m_lengths[m_next] = m_portsPerSample;

    m_next = m_next + 1 == m_capacity ? 0 : m_next + 1;
    if (m_count < m_capacity) {
        ++m_count;
    } else {
        // The oldest sample was just overwritten, so the one after it is now the oldest.
        m_oldest = m_next;
    }
}

COnetimeResult CSamplingResult::GetResult(std::uint32_t i) const {
    if (i >= m_count)
        return {};
    const std::uint32_t slot = SlotOf(i);
    return {&m_data[OffsetOf(slot)], m_lengths[slot]};
}

void CSamplingResult::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        Store(ar);
    } else {
        Load(ar);
    }
}

void CSamplingResult::Store(Archive& ar) const {
    ar.WriteDword(kRingVersion);
    ar.WriteDword(m_count);
    ar.WriteDword(m_portsPerSample);
    for (std::uint32_t i = 0; i < m_count; ++i) {
        const COnetimeResult sample = GetResult(i);
        ar.WriteCount(sample.size());
        ar.WriteBytes(sample);
    }
}

void CSamplingResult::Load(Archive& ar) {
    ar.ReadDword();
    const std::uint32_t count = ar.ReadDword();
    const std::uint32_t portsPerSample = ar.ReadDword();
    // Tested before reserve, so a false count cannot ask for huge memory: 1999 bytes left allow at
    // most 999 samples.
    if (count > ar.Remaining() / kMinSampleBytes)
        throw ArchiveError("sample count larger than the record");

    // The samples are read in place first, so a record that ends early changes nothing.
    std::vector<COnetimeResult> samples;
    samples.reserve(count);
    std::size_t total = 0;
    bool even = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t length = ar.ReadCount(1);
        samples.emplace_back(ar.ReadRun(length), length);
        total += length;
        even = even && length == samples.front().size();
    }

    const std::uint32_t stride =
        even && count > 0 ? static_cast<std::uint32_t>(samples[0].size()) : 0;
    // Allocate clears m_offsets, so the packed layout is set up after it. Lengths 3, 5, 2 then
    // start at 0, 3, 8 in 10 bytes.
    Allocate(count, stride);
    if (!even) {
        m_data = std::make_unique_for_overwrite<CPinStatus[]>(total);
        m_offsets.resize(count);
    }
    std::size_t at = 0;
    for (std::uint32_t slot = 0; slot < count; ++slot) {
        const COnetimeResult sample = samples[slot];
        if (!even)
            m_offsets[slot] = at;
        if (!sample.empty())
            std::memcpy(&m_data[at], sample.data(), sample.size());
        m_lengths[slot] = static_cast<std::uint32_t>(sample.size());
        at += sample.size();
    }
    m_portsPerSample = portsPerSample;
    m_count = count;
    m_oldest = 0;
    // The ring has exactly count slots and is full, so the next slot is also the oldest.
    m_next = 0;
}
