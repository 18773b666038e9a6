#pragma once

#include <cstdint>
#include <vector>

#include "sim/board/jtag_target.h"

// Drives a target the way a probe's scan program does, from Run-Test/Idle back to it. Bit
// vectors are bit 0 first (first into TDI, first out of TDO).
class TapDriver {
public:
    using Bits = std::vector<bool>;

    // bulk false clocks one cycle per call, to compare with the word-wise shift path.
    explicit TapDriver(IJtagTarget& target, bool bulk = true) : m_target(target), m_bulk(bulk) {}

    // Five cycles of TMS 1 then one of TMS 0: Run-Test/Idle from any state.
    void Reset() { Run({1, 1, 1, 1, 1, 0}, Bits(6, false)); }
    Bits ScanIr(const Bits& in) { return Scan({1, 1, 0, 0}, in); }
    Bits ScanDr(const Bits& in) { return Scan({1, 0, 0}, in); }

    static Bits Ones(std::size_t n) { return Bits(n, true); }
    static Bits Zeros(std::size_t n) { return Bits(n, false); }
    static Bits FromValue(std::uint64_t value, std::size_t n) {
        Bits bits(n);
        for (std::size_t i = 0; i < n; ++i) bits[i] = (value >> i) & 1u;
        return bits;
    }
    static std::uint64_t ToValue(const Bits& bits, std::size_t from, std::size_t n) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < n; ++i) value |= std::uint64_t{bits[from + i]} << i;
        return value;
    }

private:
    Bits Scan(const Bits& lead, const Bits& in) {
        Bits tms = lead;
        Bits tdi(lead.size(), false);
        for (std::size_t i = 0; i < in.size(); ++i) {
            tms.push_back(i + 1 == in.size());
            tdi.push_back(in[i]);
        }
        tms.insert(tms.end(), {true, false});  // Update, Run-Test/Idle
        tdi.insert(tdi.end(), {false, false});
        const Bits tdo = Run(tms, tdi);
        return Bits(tdo.begin() + static_cast<long>(lead.size()),
                    tdo.begin() + static_cast<long>(lead.size() + in.size()));
    }

    Bits Run(const Bits& tms, const Bits& tdi) {
        const std::size_t n = tms.size();
        std::vector<std::uint8_t> tmsBytes((n + 7) / 8), tdiBytes((n + 7) / 8),
            tdoBytes((n + 7) / 8);
        for (std::size_t i = 0; i < n; ++i) {
            tmsBytes[i / 8] |= static_cast<std::uint8_t>(tms[i] << (i % 8));
            tdiBytes[i / 8] |= static_cast<std::uint8_t>(tdi[i] << (i % 8));
        }
        if (m_bulk) {
            m_target.Clock(tmsBytes.data(), tdiBytes.data(), tdoBytes.data(), n);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t t = tms[i], d = tdi[i];
                std::uint8_t o = 0;
                m_target.Clock(&t, &d, &o, 1);
                tdoBytes[i / 8] |= static_cast<std::uint8_t>((o & 1) << (i % 8));
            }
        }
        Bits tdo(n);
        for (std::size_t i = 0; i < n; ++i) tdo[i] = (tdoBytes[i / 8] >> (i % 8)) & 1;
        return tdo;
    }

    IJtagTarget& m_target;
    bool m_bulk;
};
