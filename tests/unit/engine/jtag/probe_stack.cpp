/*
 * Builds a working connection to a simulated probe and undoes it again. The program folder and the
 * local probe list outlive the object, so both are set up before the link opens and put back at
 * the end. Connecting looks the probe up, resolves its files, connects and then starts the JTAG
 * clock.
 */
#include "probe_stack.h"

#include <stdexcept>

#include "base/files.h"
#include "engine/probe/product_table.h"
#include "sim/program_files.h"

ProbeStack::ProbeStack(std::shared_ptr<IJtagTarget> board, const std::string& serial)
    : m_serial(serial) {
    WriteSimProgramFiles(m_folder.Path());
    SetProgramFolderForTesting(m_folder.Path());
    LocalProbeList().clear();
    m_link.SetSleepForTesting([](std::chrono::milliseconds) {});

    ProbeConfig config = UsbProbe(serial, 0);
    config.spdName = "KORUSPD.SPD";
    m_sim.AddProbe(config, std::move(board));
    if (m_link.Open() != 0)
        throw std::runtime_error("quordll does not open");
    if (const int r = Connect(); r != 0)
        throw std::runtime_error("connect failed: " + std::to_string(r));
}

// Returns the link's code, 0 for success, but still throws when the probe is not listed.
int ProbeStack::Reconnect() {
    m_link.Disconnect();
    return Connect();
}

int ProbeStack::Connect() {
    if (!m_probes.Refresh())
        throw std::runtime_error("no probe listed");
    // The position is looked up by serial after each refresh, because it holds for the current
    // list alone.
    const int at = m_probes.FindBySerial(m_serial);
    if (at < 0)
        throw std::runtime_error("the simulated probe is not listed");
    CQUOR2Open params(m_probes.At(at));
    ResolveProbeFiles(params, false);
    if (const int r = m_link.Connect(params); r != 0)
        return r;
    // Reached after a successful connect; a failure of either step comes back as a nonzero code.
    return m_link.InitJtagClock();
}

ProbeStack::~ProbeStack() {
    m_link.Disconnect();
    // The USB stand-in reopens the connection selected last when quordll reopens the
    // transport; leave one selected that the next simulator also has.
    m_link.SelectConnection(0);
    m_link.Close();
    LocalProbeList().clear();
    SetProgramFolderForTesting({});
}
