/*
 * Opens the probe link, finds a probe by its serial number and connects it. A ProbeSession comes
 * first and must outlive the use of the link, because ConnectProbe relies on the opened library
 * and leaves disconnecting to the session's destructor. A failed step throws, so the later ones
 * never run on a half-made connection.
 */
#include "probe_steps.h"

#include <cstdio>

#include "engine/probe/product_table.h"
#include "steps.h"

namespace {

// The probe's files are looked up in folder instead of beside the program.
void PointProbeFilesTo(CQUOR2Open& params, const std::filesystem::path& folder) {
    // Only the file name is kept, so a/b/main.bin becomes folder/main.bin; an empty path stays
    // empty instead of turning into the folder itself.
    for (std::string* path : {&params.mainProgramPath, &params.commonProgramPath,
                              &params.secondProgramPath, &params.spdPath})
        if (!path->empty())
            *path = (folder / std::filesystem::path(*path).filename()).string();
}

}  // namespace

ProbeSession::ProbeSession(CQUORCommunicator& link) : m_link(link) {
    // When this throws, the destructor does not run, so a library that did not open is not closed.
    CheckCode(m_link.Open(), "quordll does not open");
}

ProbeSession::~ProbeSession() {
    m_link.Disconnect();
    m_link.Close();
}

void ConnectProbe(CQUORCommunicator& link, const std::string& serial,
                  const std::filesystem::path& probeFiles) {
    CLocalProbeInfo probes(link);
    Check(probes.Refresh(), "no probe is listed");
    std::printf("Probe list: %d probe(s)\n", probes.GetCount());
    const int at = probes.FindBySerial(serial);
    Check(at >= 0, "probe " + serial + " is not listed");
    CQUOR2Open params(probes.At(at));
    // Success is 1 here, not 0 as for CheckCode. The paths have to be resolved before
    // PointProbeFilesTo, which replaces their folders but keeps their file names.
    Check(link.ResolveProbeFiles(params, false) == 1, "the probe's product is unknown");
    PointProbeFilesTo(params, probeFiles);
    CheckCode(link.Connect(params), "connect failed");
    CheckCode(link.InitJtagClock(), "the JTAG clock set-up failed");
    char read[KVDL2FORMAT::kSerialBytes] = {};
    CheckCode(link.GetSerialNumber(read), "the probe's serial number does not read");
    std::printf("Connected: %s %s over %s, JTAG clock %s\n", params.productName.c_str(), read,
                params.kindName.c_str(), link.GetClockName().c_str());
}
