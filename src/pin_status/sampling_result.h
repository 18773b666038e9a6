#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/pin_value.h"
#include "model/port.h"

class Archive;

// One sample: one status byte per sampled port, in the order of the sampled port list (a
// pin's port index is the position of its byte). A view into the ring that holds it; valid
// until the ring changes.
using COnetimeResult = std::span<const CPinStatus>;

// The ring of samples of the waveform display. The samples live in one buffer of
// capacity x ports-per-sample bytes; adding a sample and reading the i-th take constant time,
// and no sample moves except in ResizeRing. User-interface thread only.
class CSamplingResult {
public:
    static constexpr std::uint32_t kCapacity = 0x8000;

    CSamplingResult() = default;
    CSamplingResult(const CSamplingResult&) = delete;
    CSamplingResult& operator=(const CSamplingResult&) = delete;

    // Makes the capacity that many slots (kCapacity unless a test wants a smaller ring), keeping
    // the newest samples in order from slot 0.
    void ResizeRing(std::uint32_t capacity = kCapacity);
    // The next samples hold portsPerSample bytes each; the ring is emptied.
    void Reset(std::uint32_t portsPerSample);
    // Appends one sample of (input value << 4) | (direction & 0x0F) per port, in order; the
    // bytes after the last port are 0. A full ring replaces its oldest sample. Throws
    // std::invalid_argument, adding nothing, for more ports than the ports per sample, for a
    // ring without slots, and for a ring read from a file that was not reset since.
    void AddOnetimeResult(const PortPtrList& ports);
    // The i-th sample counted from the oldest; empty for i at or above the count.
    COnetimeResult GetResult(std::uint32_t i) const;

    std::uint32_t GetCapacity() const { return m_capacity; }
    std::uint32_t GetPortsPerSample() const { return m_portsPerSample; }
    std::uint32_t GetCount() const { return m_count; }
    std::uint32_t GetOldest() const { return m_oldest; }
    std::uint32_t GetNext() const { return m_next; }

    // The record: version 1, count, ports per sample, then each sample oldest first as a
    // counted byte array. Loading replaces the ring by one of exactly count slots, full and
    // in order; the version is not checked. A record that ends early, or whose counts claim
    // more than its bytes, throws ArchiveError and leaves the ring as it was.
    void Serialize(Archive& ar);

private:
    std::uint32_t SlotOf(std::uint32_t i) const;
    std::size_t OffsetOf(std::uint32_t slot) const;
    // A buffer of capacity slots of stride bytes each (contents undefined).
    void Allocate(std::uint32_t capacity, std::uint32_t stride);
    void Store(Archive& ar) const;
    void Load(Archive& ar);

    std::uint32_t m_capacity = 0;
    std::uint32_t m_portsPerSample = 0;
    std::uint32_t m_count = 0;
    std::uint32_t m_oldest = 0;
    std::uint32_t m_next = 0;
    // Bytes per slot; slot s starts at s * m_stride unless m_offsets holds its start.
    std::uint32_t m_stride = 0;
    std::unique_ptr<CPinStatus[]> m_data;
    // The length of the sample in each slot.
    std::vector<std::uint32_t> m_lengths;
    // Only for a ring read from a file whose samples differ in length: they are packed.
    std::vector<std::size_t> m_offsets;
};
