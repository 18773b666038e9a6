#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unit/model/record_bytes.h"

// The parts of a small waveform file: rows U1.A0 and group G (U2.D0, U1.A0, binary), two
// ports, two samples of two bytes, 100 ms.
struct KxwParts {
    std::string magic = "DIDUVERUZE";
    int version = 1;
    int portsPerSample = 2;
    int groupMemberIndex = 1;
    std::vector<std::vector<int>> samples{{0x11, 0x11}, {0x01, 0x01}};

    std::vector<std::uint8_t> Bytes() const {
        RecordBytes b;
        b.Wide(magic).I32(version);
        b.I32(3).I32(2);
        PinRow(b, "U1.A0", 0);
        b.Bool(true).I32(3).Wide("G").I32(0).I32(1).I32(2);
        PinRecord(b, "U2.D0", groupMemberIndex);
        PinRecord(b, "U1.A0", 0);
        b.I32(0);
        b.I32(2).Wide("Unknown").I32(0).Wide("1").Wide("A0");
        b.Wide("Unknown").I32(1).Wide("4").Wide("D0");
        b.I32(2).I32(2).I32(1);
        b.Wide("wave 1");
        b.I32(1).I32(static_cast<int>(samples.size())).I32(portsPerSample);
        for (const auto& sample : samples) {
            b.U16(static_cast<std::uint16_t>(sample.size()));
            for (int v : sample) b.Raw({v});
        }
        b.I32(100);
        return b.Bytes();
    }
};
