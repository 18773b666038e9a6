#pragma once

#include <cstring>
#include <string>

#include "support/temp_dir.h"
#include "unit/engine/probe/ecp_file.h"

// The probe files of the connect flow in a test's program folder: the main program, an older
// common program and the SPD file.
inline void WriteProbeFiles(const TempDir& dir) {
    dir.Write("KORUMAIN.ECP", EcpFile(0x10000, 6000, "", ""));
    dir.Write("korucomn.ECP", EcpFile(0x20000, 300, "2.60", "20250101"));
    std::string spd(600, '\x11');
    std::memcpy(&spd[16], "KORUSPD-A", 10);
    std::memcpy(&spd[32], "REV7", 5);
    dir.Write("KORUSPD.SPD", spd);
}
