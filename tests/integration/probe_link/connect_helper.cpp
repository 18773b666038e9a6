// A second program on the same probe: connects to the first listed probe with the probe
// files of the given folder and prints the result code of Connect. Given a scan, it then
// scans the demo chain until it is killed, printing "scanning" after its first scan (EXTEST
// drives a pattern through every device; SAMPLE captures the pins, as periodic sampling does).
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/files.h"
#include "engine/probe/communicator.h"
#include "engine/probe/product_table.h"

namespace {

// The demo chain's instruction register, 17 bits; bit 0 reaches the device nearest TDO.
// EXTEST is all zeros on every device, SAMPLE a 1 in each device's lowest bit (4, 5, 8 bits).
constexpr std::uint32_t kIrBits = 17;
constexpr std::uint32_t kSample = (1u << 0) | (1u << 4) | (1u << 9);
constexpr std::uint32_t kDrBits = 256;

int ScanForEver(CQUORCommunicator& link, bool extest) {
    if (link.ResetTap() != 0)
        return 1;
    for (std::uint32_t round = 0;; ++round) {
        std::uint32_t ir = extest ? 0 : kSample;
        std::vector<std::uint32_t> dr(kDrBits / 32, extest ? 0x5A5A5A5A ^ round : 0);
        if (link.ScanIrDr(&ir, kIrBits, dr.data(), kDrBits, 0, 0, false) != 0) {
            std::printf("scan failed\n");
            return 1;
        }
        if (round == 0) {
            std::printf("scanning\n");
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool scan =
        argc == 3 && (std::strcmp(argv[2], "extest") == 0 || std::strcmp(argv[2], "sample") == 0);
    if (argc != 2 && !scan) {
        std::fprintf(stderr, "usage: probe_link_connect FOLDER [extest|sample]\n");
        return 2;
    }
    SetProgramFolderForTesting(argv[1]);
    CQUORCommunicator link;
    link.SetSleepForTesting([](std::chrono::milliseconds) {});
    link.Open();
    CLocalProbeInfo probes(link);
    if (!probes.Refresh() || probes.GetCount() == 0) {
        std::printf("no probe\n");
        return 1;
    }
    CQUOR2Open params(probes.GetRecord(0));
    ResolveProbeFiles(params, false);
    const int connected = link.Connect(params);
    std::printf("%d\n", connected);
    std::fflush(stdout);
    if (scan && connected == 0)
        return ScanForEver(link, std::strcmp(argv[2], "extest") == 0);
    link.Disconnect();
    link.Close();
    return 0;
}
