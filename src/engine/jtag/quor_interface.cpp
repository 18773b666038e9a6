/*
 * Measures the JTAG chain by shifting a 128-bit marker through it and finding where the marker
 * comes out again. Measure gets the total IR length and the device count from one combined scan,
 * and ReadIDCODEs splits a data scan into one value per device. Both put the marker at the front
 * of a buffer, let the link replace the buffer with the captured bits, and search these with
 * FindMarker. Link failures and marker failures both go through Store.
 */
#include "engine/jtag/quor_interface.h"

#include <algorithm>

#include "engine/jtag/jtag_buffer.h"

namespace {

// The 128 bits from bit offset of words (the window lies inside the n words).
bool MarkerAt(const std::uint32_t* words, std::int32_t bit) {
    // For bit 37, w is 1 and b is 5: the first compared word joins words[1] >> 5 with words[2] <<
    // 27.
    const std::int32_t w = bit / 32;
    const std::int32_t b = bit % 32;
    for (int k = 0; k < 4; ++k) {
        std::uint32_t v = words[w + k] >> b;
        // At b = 0 the shift by 32 would be undefined. Skipping it also avoids reading a fifth
        // word, which the window at the very end of the buffer doesn't have.
        if (b != 0)
            v |= words[w + k + 1] << (32 - b);
        if (v != kChainMarker[k])
            return false;
    }
    return true;
}

void PutMarker(CJTAGBuffer& buffer) {
    std::copy(kChainMarker.begin(), kChainMarker.end(), buffer.Words());
}

}  // namespace

bool FindMarker(const std::uint32_t* words, std::int32_t n, std::int32_t& offset) {
    if (n < 4)
        return false;
    // A window that starts inside a word reaches into a fifth one, so this loop stops at n - 5.
    // With n = 5 it tests offsets 0 to 31, and the aligned check below adds offset 32.
    for (std::int32_t w = 0; w + 5 <= n; ++w)
        for (std::int32_t b = 0; b < 32; ++b)
            if (MarkerAt(words, 32 * w + b)) {
                offset = 32 * w + b;
                return true;
            }
    if (MarkerAt(words, 32 * (n - 4))) {
        offset = 32 * (n - 4);
        return true;
    }
    return false;
}

// A zero result leaves the earlier error in place, so GetLastError() alone doesn't tell whether
// the latest command succeeded.
int CJTAGQUORInterface::Store(int result) {
    if (result != 0)
        m_lastError = static_cast<std::uint32_t>(result);
    return result;
}

bool CJTAGQUORInterface::Measure(std::int32_t& totalIR, std::int32_t& deviceCount,
                                 std::uint32_t chainKnown, std::uint32_t irTotal, bool reset) {
    CJTAGBuffer ir(kMeasureBits / 8, kMeasureBits);
    CJTAGBuffer dr(kMeasureBits / 8, kMeasureBits);
    // The ones behind the marker end up in the instruction registers and select BYPASS, so each
    // device adds one bit to the data path. With IR lengths 10, 5 and 8 the marker returns at
    // offset 23 in the IR stream and 3 in the DR stream.
    ir.FillAll(true);
    PutMarker(ir);
    PutMarker(dr);
    if (Store(m_link.ScanIrDr(ir.Words(), kMeasureBits, dr.Words(), kMeasureBits, chainKnown,
                              irTotal, reset)) != 0)
        return false;
    std::int32_t offset = 0;
    if (!FindMarker(ir.Words(), ir.WordCount(), offset)) {
        Store(static_cast<int>(chain_error::kNoIrMarker));
        return false;
    }
    // totalIR is already written if the DR search then fails, so the outputs count only when the
    // result is true.
    totalIR = offset;
    if (!FindMarker(dr.Words(), dr.WordCount(), offset)) {
        Store(static_cast<int>(chain_error::kNoDrMarker));
        return false;
    }
    deviceCount = offset;
    return true;
}

bool CJTAGQUORInterface::MeasureChain(std::int32_t& totalIR, std::int32_t& deviceCount,
                                      std::int32_t storedTotalIR, std::uint32_t chainKnown) {
    return Measure(totalIR, deviceCount, chainKnown, static_cast<std::uint32_t>(storedTotalIR),
                   false);
}

bool CJTAGQUORInterface::MeasureChainUnchanged(std::int32_t& totalIR, std::int32_t& deviceCount) {
    return Measure(totalIR, deviceCount, 0, 0, true);
}

bool CJTAGQUORInterface::ReadIDCODEs(std::int32_t n, std::vector<std::uint32_t>& idcodes) {
    idcodes.clear();
    if (n < 0)
        n = 0;
    // Room for n full IDCODEs plus the four marker words. For n = 2 that is 192 bits: the marker
    // returns at 64 if both devices have an IDCODE, at 33 if one shows a bypass bit.
    const std::int32_t bits = (n + 4) * 32;
    CJTAGBuffer dr(bits / 8, bits);
    PutMarker(dr);
    if (Store(m_link.ScanDr(dr.Words(), static_cast<std::uint32_t>(bits), 0, 0, true)) != 0)
        return false;
    std::int32_t end = 0;
    if (!FindMarker(dr.Words(), dr.WordCount(), end)) {
        Store(static_cast<int>(chain_error::kIdcodeReadout));
        return false;
    }
    std::int32_t position = 0;
    while (position < end && static_cast<std::int32_t>(idcodes.size()) < n) {
        if (dr.GetBit(position)) {
            idcodes.push_back(dr.GetBits(position, 32));
            position += 32;
        } else {
            idcodes.push_back(0);
            position += 1;
        }
    }
    // The marker came before n values were read. idcodes then keeps the values found so far.
    if (static_cast<std::int32_t>(idcodes.size()) != n) {
        Store(static_cast<int>(chain_error::kIdcodeReadout));
        return false;
    }
    return true;
}

// The result is not stored here, so GetLastError() reflects a failed scan only if the caller
// passes it to Store.
int CJTAGQUORInterface::Scan(std::uint32_t* ir, std::uint32_t irBits, std::uint32_t* dr,
                             std::uint32_t drBits, std::uint32_t chainKnown, std::uint32_t irTotal,
                             bool reset) {
    return m_link.ScanIrDr(ir, irBits, dr, drBits, chainKnown, irTotal, reset);
}
