// A second program on the same probe: connects to the first listed probe with the probe
// files of the given folder and prints the result code of Connect.
#include <cstdio>

#include "base/files.h"
#include "engine/probe/communicator.h"
#include "engine/probe/product_table.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: probe_link_connect FOLDER\n");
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
    std::printf("%d\n", link.Connect(params));
    link.Disconnect();
    link.Close();
    return 0;
}
