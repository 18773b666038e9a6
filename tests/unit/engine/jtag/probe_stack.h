#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "chain_fixture.h"
#include "engine/jtag/probe_link.h"
#include "engine/probe/communicator.h"
#include "engine/probe/probe_list.h"
#include "sim/board/jtag_target.h"
#include "support/sim/sim_fixture.h"

// The whole road to a board: the program's probe link over quordll and the USB transport
// stand-in to a simulated probe (served in this process) that runs the board. The probe's
// program files live in a temporary program folder. Construction connects and initialises
// the probe as the connect flow does; throws std::runtime_error when that fails.
class ProbeStack {
public:
    explicit ProbeStack(std::shared_ptr<IJtagTarget> board, const std::string& serial = "SIMJTAG1");
    ~ProbeStack();
    ProbeStack(const ProbeStack&) = delete;
    ProbeStack& operator=(const ProbeStack&) = delete;

    CQUORCommunicator& Link() { return m_link; }
    // The engine's view of the same link.
    IJTAGProbeLink& EngineLink() { return m_engineLink; }
    SimProbe& Probe() { return m_sim.Probe(0); }
    // The simulator's control requests (unplug, replug, faults, ...).
    nlohmann::json Control(const nlohmann::json& request) { return m_sim.Control(request); }
    // Disconnects and connects again as construction did (after the probe came back); the
    // link's result.
    int Reconnect();

private:
    int Connect();

    TempDir m_folder;
    SimFixture m_sim;
    CQUORCommunicator m_link;
    CLocalProbeInfo m_probes{m_link};
    CCommunicatorProbeLink m_engineLink{&m_link};
    std::string m_serial;
};
