#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/jtag/probe_link.h"

// The 128-bit delimiter of the chain measurements, least significant bit of word 0 first.
inline constexpr std::array<std::uint32_t, 4> kChainMarker = {0xF25F9FB9, 0x4C547C7D, 0x61647B87,
                                                              0x14C41EF9};

// Failure codes the adapter stores as its last probe error, beside the link's own codes.
namespace chain_error {
inline constexpr std::uint32_t kNoIrMarker = 1;     // the IR stream never showed the marker
inline constexpr std::uint32_t kNoDrMarker = 2;     // the bypass stream never showed it
inline constexpr std::uint32_t kIdcodeReadout = 3;  // marker missing or device count wrong
}  // namespace chain_error

// The first bit offset of the marker in words[0 .. n): windows starting at every bit of
// words 0 .. n - 5, then the window of word n - 4. False when no window matches.
bool FindMarker(const std::uint32_t* words, std::int32_t n, std::int32_t& offset);

// The engine's chain-level measurements over the probe link. Keeps the last probe error,
// which the engine also sets from its other probe commands.
class CJTAGQUORInterface {
public:
    // Chain measurement shifts this many instruction and data bits.
    static constexpr std::int32_t kMeasureBits = 8192;

    explicit CJTAGQUORInterface(IJTAGProbeLink& link) : m_link(link) {}
    virtual ~CJTAGQUORInterface() = default;

    IJTAGProbeLink& Link() { return m_link; }
    std::uint32_t GetLastError() const { return m_lastError; }
    // Stores a nonzero result; returns it.
    int Store(int result);

    // One combined scan of the marker followed by ones (IR) and by zeros (DR): the marker's
    // offset in the captured IR stream is the total IR length, in the captured DR stream
    // (every device in BYPASS) the device count.
    bool MeasureChain(std::int32_t& totalIR, std::int32_t& deviceCount, std::int32_t storedTotalIR,
                      std::uint32_t chainKnown);
    // The same after a test-logic reset, without chain parameters.
    bool MeasureChainUnchanged(std::int32_t& totalIR, std::int32_t& deviceCount);
    // After a test-logic reset every device presents its IDCODE (bit 0 set) or a bypass bit:
    // the values of the n devices nearest TDO, nearest first, 0 for a bypass bit.
    bool ReadIDCODEs(std::int32_t n, std::vector<std::uint32_t>& idcodes);
    // A plain scan; the link's result.
    int Scan(std::uint32_t* ir, std::uint32_t irBits, std::uint32_t* dr, std::uint32_t drBits,
             std::uint32_t chainKnown, std::uint32_t irTotal, bool reset);

private:
    bool Measure(std::int32_t& totalIR, std::int32_t& deviceCount, std::uint32_t chainKnown,
                 std::uint32_t irTotal, bool reset);

    IJTAGProbeLink& m_link;
    std::uint32_t m_lastError = 0;
};
