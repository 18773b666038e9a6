#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/board/sim_board.h"
#include "sim/probe.h"
#include "sim/server.h"
#include "support/program_process.h"
#include "support/temp_dir.h"

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// A bus folder of one test: made fresh in the temporary folder, named by KELMORA_PROBE_BUS
// while the object lives, removed with it.
class TestBus {
public:
    const std::filesystem::path& Folder() const { return m_dir.Path(); }

private:
    TempDir m_dir;  // directly in the temporary folder: socket paths are short (108 bytes)
    ScopedEnv m_env{"KELMORA_PROBE_BUS", m_dir.Path().string()};
};

// A simulator for one test, in this process: a bus folder of its own (KELMORA_PROBE_BUS
// points at it while the fixture lives, so the transport stand-ins of this process and of
// processes it starts find its probes) and the probes the test adds.
//
//   SimFixture sim;
//   sim.AddProbe(UsbProbe("SIM0001", 0), BoardFromJson(R"({"devices": [...]})"));
//   sim.AddProbe(NetworkProbe("SIM0003"));   // KELMORA_PROBE_PORT := its port
//   sim.Probe(0).AddFault({...});  sim.Probe(0).Trace();
class SimFixture {
public:
    SimFixture();
    ~SimFixture();

    // The board (may be null) takes the board control requests of control.h.
    int AddProbe(const ProbeConfig& config, std::shared_ptr<CSimBoard> board = nullptr);
    // Any JTAG target; board requests go to boardControl when given.
    int AddProbe(const ProbeConfig& config, std::shared_ptr<IJtagTarget> board,
                 SimServer::BoardControl boardControl = {});
    SimServer& Server() { return *m_server; }
    SimProbe& Probe(int index) { return m_server->Probe(index); }
    const std::filesystem::path& BusFolder() const { return m_bus.Folder(); }
    nlohmann::json Control(const nlohmann::json& request) { return m_server->Control(request); }

private:
    TestBus m_bus;
    std::unique_ptr<ScopedEnv> m_portEnv;
    std::unique_ptr<SimServer> m_server;
};

// A board from the text of a board file; BSDL paths are relative to folder. Throws
// BoardFileError.
std::shared_ptr<CSimBoard> BoardFromJson(const std::string& text,
                                         const std::filesystem::path& folder = ".");

// A command packet framed as quordll frames it (14-byte header, then the data).
std::vector<std::uint8_t> FramedCommand(std::uint8_t instance, std::uint16_t kind,
                                        std::uint16_t quorId,
                                        const std::vector<std::uint8_t>& data);

// Probe configurations for tests.
ProbeConfig UsbProbe(const std::string& serial, int slot, std::uint32_t productId = 0xD001);
ProbeConfig NetworkProbe(const std::string& serial, std::uint32_t productId = 0xE001);

// A client of a simulator's control socket. The simulator closes a connection left silent
// for long (control_channel.h): a request then goes on a new one.
class ControlClient {
public:
    // Throws std::runtime_error when nothing listens at path.
    explicit ControlClient(const std::filesystem::path& path);
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // Throws std::runtime_error when the connection broke.
    nlohmann::json Request(const nlohmann::json& request);
    // Sends bytes as they stand (no framing), ends the sending side when asked, and reads one
    // reply. Throws std::runtime_error when no reply comes.
    nlohmann::json RequestBytes(std::string_view bytes, bool thenEnd);
    std::vector<TraceRecord> Trace(int probe = 0);

private:
    void Connect();
    void ConnectAgainIfEnded();

    std::filesystem::path m_path;
    int m_fd = -1;
};

// A halyard-sim process (the one in the program folder unless another is named), on the bus
// folder busFolder, with a control socket; stopped (SIGTERM, then waited for) with the object.
class SimProcess {
public:
    // args: halyard-sim's arguments without --control. Throws std::runtime_error when the
    // process does not come up within a few seconds.
    SimProcess(const std::filesystem::path& busFolder, const std::vector<std::string>& args,
               const std::filesystem::path& program = "halyard-sim");
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    pid_t Pid() const { return m_process->Pid(); }
    const std::filesystem::path& ControlPath() const { return m_controlPath; }
    ControlClient& Control() { return *m_control; }
    // Sends SIGTERM and waits; the exit status, or -1 when it did not exit normally or had
    // not ended within kStopBound (it is killed then).
    int Stop();
    static constexpr std::chrono::seconds kStopBound{10};

private:
    std::filesystem::path m_controlPath;
    std::unique_ptr<ProgramProcess> m_process;
    std::unique_ptr<ControlClient> m_control;
};
