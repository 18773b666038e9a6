// The extra cost of a command through a bridge: a short command on the simulated probe
// (in this process) directly, through a bridge served by this process, and through a bridge
// served by another process. The argument is the load: that many threads of this process
// compute meanwhile, without end (a waiting thread that spins then competes with them).
// cpu_us is the CPU time of all threads of this process and of the serving process, the load
// threads' excluded.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cpu_time.h"

#include "integration/quordll/peer_client.h"
#include "support/program_process.h"
#include "support/sim/sim_fixture.h"

namespace {

constexpr const char* kLocalBridge = "bench local";
constexpr const char* kRemoteBridge = "bench remote";

QuorHandleRef g_direct = nullptr;
QuorHandleRef g_localClient = nullptr;
QuorHandleRef g_remoteClient = nullptr;

// A handle opened as a client of the bridge; null when it cannot connect.
QuorHandleRef BridgeClient(const char* name)
{
    QuorHandleRef previous = QUOR_SelectHandle(QUOR_CreateHandle());
    QuorHandleRef client = QUOR_SelectHandle(nullptr);
    const bool connected = QUOR_Open(QUOR_KIND_BRIDGE) == 0 &&
                           QUORBRDG_SetBrdgNameForClient(name) == 0;
    QUOR_SelectHandle(previous);
    return connected ? client : nullptr;
}

pid_t g_serverPid = 0;

// Threads that compute until the object goes; their CPU time is told apart.
class Load {
public:
    explicit Load(int threads)
    {
        for (int i = 0; i < threads; ++i) {
            m_threads.emplace_back([this] {
                volatile std::uint64_t x = 0;
                while (!m_stop.load(std::memory_order_relaxed)) {
                    x = x + 1;
                }
            });
            clockid_t clock;
            if (pthread_getcpuclockid(m_threads.back().native_handle(), &clock) == 0) {
                m_clocks.push_back(clock);
            }
        }
    }
    ~Load()
    {
        m_stop = true;
        for (auto& t : m_threads) {
            t.join();
        }
    }
    double CpuSeconds() const
    {
        double sum = 0;
        for (const clockid_t clock : m_clocks) {
            timespec t {};
            clock_gettime(clock, &t);
            sum += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
        }
        return sum;
    }

private:
    std::atomic<bool> m_stop {false};
    std::vector<std::thread> m_threads;
    std::vector<clockid_t> m_clocks;
};

void RunShortCommands(benchmark::State& state, QuorHandleRef handle)
{
    if (handle == nullptr) {
        state.SkipWithError("no connection");
        return;
    }
    QUOR_SelectHandle(handle);
    Load load(static_cast<int>(state.range(0)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the load threads run
    const double loadBefore = load.CpuSeconds();
    const CpuBesideWall cpu({g_serverPid});
    for (auto _ : state) {
        ShortCommand command(0x1C);
        if (QUOR_Type1(command.words, 22, 22) != 0) {
            state.SkipWithError("command failed");
            break;
        }
    }
    cpu.Report(state, load.CpuSeconds() - loadBefore);
    QUOR_SelectDefaultHandle();
}

void BM_Direct(benchmark::State& state) { RunShortCommands(state, g_direct); }
void BM_BridgeServedByThisProcess(benchmark::State& state)
{
    RunShortCommands(state, g_localClient);
}
void BM_BridgeServedByAnotherProcess(benchmark::State& state)
{
    RunShortCommands(state, g_remoteClient);
}

// Idle, and under a load of 8 computing threads.
BENCHMARK(BM_Direct)->Arg(0)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BridgeServedByThisProcess)
    ->Arg(0)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_BridgeServedByAnotherProcess)
    ->Arg(0)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// This program again, serving kRemoteBridge until its input ends.
class ServerProcess {
public:
    ServerProcess()
        : m_process("quordll_bridge_bench", {"--serve"}, {.input = true, .output = true})
    {
        m_serving = m_process.NextLine() == "serving";
    }
    ~ServerProcess()
    {
        m_process.CloseInput();
        m_process.Wait();
    }
    bool Serving() const { return m_serving; }
    pid_t Pid() const { return m_process.Pid(); }

private:
    ProgramProcess m_process;
    bool m_serving = false;
};

int Serve()
{
    if (ConnectFirstProbe() != 0 || QUORBRDG_OpenServer(kRemoteBridge) != 0) {
        return 1;
    }
    std::printf("serving\n");
    std::fflush(stdout);
    char buffer[16];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    QUORBRDG_CloseServer(kRemoteBridge);
    QUOR_DelQuorId();
    QUOR_Close();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) {
        return Serve();
    }
    setenv("KELMORA_QUORDLL_NAMESPACE", ("benchbr" + std::to_string(getpid())).c_str(), 1);
    auto sim = std::make_unique<SimFixture>();
    ProbeConfig config = UsbProbe("SIM0001", 0);
    config.sharedReservation = true;  // this process and the server process use the probe
    sim->AddProbe(config);
    int result = 1;
    {
        ServerProcess server;
        g_serverPid = server.Pid();
        if (server.Serving() && ConnectFirstProbe() == 0 && QUORBRDG_OpenServer(kLocalBridge) == 0) {
            g_direct = QUOR_SelectDefaultHandle();
            g_localClient = BridgeClient(kLocalBridge);
            g_remoteClient = BridgeClient(kRemoteBridge);
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            result = 0;
        }
        for (QuorHandleRef client : {g_localClient, g_remoteClient}) {
            QUOR_CloseHandle(client);
        }
        QUORBRDG_CloseServer(kLocalBridge);
        QUOR_DelQuorId();
        QUOR_Close();
    }
    return result;
}
