// Round trips through libquordll.so to the simulated probe (in this process), against the
// transport library alone: a short command and a 1339-cell boundary scan, with one process
// and with one or five other processes loading the same probe. cpu_us is the CPU time of this process
// (the calling thread and quordll's), without the simulated probe's threads, which stand for
// hardware, and without the second process.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "probe_interface/quordll.h"
#include "support/program_process.h"
#include "support/sim/scan_program.h"
#include "support/sim/sim_fixture.h"

namespace {

constexpr int kScanCells = 1339;
constexpr int kShortLength = 22;

// A short command 0x5F with an accepted sub-command.
std::vector<std::uint8_t> ShortCommand(std::uint32_t sub)
{
    std::vector<std::uint8_t> bytes(kShortLength, 0);
    bytes[0] = 0x5F;
    std::memcpy(&bytes[2], &sub, 4);
    return bytes;
}

// A chain of one bypass register: the scan's bits come back one cycle later.
class BypassChain : public IJtagTarget {
public:
    void Clock(const std::uint8_t*, const std::uint8_t* tdi, std::uint8_t* tdo,
               std::size_t n) override
    {
        for (std::size_t i = 0; i < n; ++i) {
            const bool in = (tdi[i / 8] >> (i % 8)) & 1;
            if (tdo != nullptr) {
                tdo[i / 8] = static_cast<std::uint8_t>((tdo[i / 8] & ~(1 << (i % 8))) |
                                                       (m_bit ? 1 << (i % 8) : 0));
            }
            m_bit = in;
        }
    }
    void TestLogicReset() override { m_bit = false; }
    double MaxTckHz() const override { return 0; }

private:
    bool m_bit = false;
};

std::unique_ptr<SimFixture> g_sim;

// The USB transport library bound directly, for the figures without quordll.
struct Transport {
    void* module = nullptr;
    int (*open)() = nullptr;
    int (*close)() = nullptr;
    int (*sel)(int) = nullptr;
    int (*send)(int, const std::uint8_t*) = nullptr;
    int (*receive)(std::uint16_t*, std::uint8_t*) = nullptr;
    int (*setMode)(int, int) = nullptr;

    bool Load()
    {
        Dl_info info {};
        dladdr(reinterpret_cast<void*>(&QUOR_Open), &info);
        std::string path = info.dli_fname;
        path = path.substr(0, path.rfind('/') + 1) + "libquorusb.so";
        module = dlopen(path.c_str(), RTLD_NOW);
        if (module == nullptr) {
            return false;
        }
        open = reinterpret_cast<int (*)()>(dlsym(module, "QUORUSB_Open"));
        close = reinterpret_cast<int (*)()>(dlsym(module, "QUORUSB_Close"));
        sel = reinterpret_cast<int (*)(int)>(dlsym(module, "QUORUSB_SelConnectNo"));
        send = reinterpret_cast<int (*)(int, const std::uint8_t*)>(dlsym(module, "QUORUSB_SndToEcp"));
        receive = reinterpret_cast<int (*)(std::uint16_t*, std::uint8_t*)>(
            dlsym(module, "QUORUSB_RcvFromEcp"));
        setMode = reinterpret_cast<int (*)(int, int)>(dlsym(module, "QUORUSB_SetMode"));
        return open && close && setMode && sel && send && receive && sel(0) == 1 && open() == 1;
    }
    // One command and its answer.
    bool RoundTrip(const std::vector<std::uint8_t>& packet)
    {
        if (send(static_cast<int>(packet.size()), packet.data()) != 1) {
            return false;
        }
        std::uint8_t answer[4352];
        for (;;) {
            std::uint16_t len = sizeof answer;
            if (receive(&len, answer) != 1) {
                return false;
            }
            if (len > 0) {
                return true;
            }
        }
    }
};

bool Connect()
{
    int id = 0;
    return QUOR_Open(-1) == 0 && QUOR_Sel(12) == 0 && QUORUSB_SelConnectNo(0) == 1 &&
           QUOR_AcreQuorId(&id) == 0;
}

// reserve: the device reservation around each command, as quordll's transactions claim it.
void RunTransport(benchmark::State& state, const std::vector<std::uint8_t>& data, bool reserve)
{
    Transport transport;
    if (!transport.Load()) {
        state.SkipWithError("transport library not loaded");
        return;
    }
    const auto packet = FramedCommand(1, 0, 0, data);
    const CpuBesideWall cpu;
    for (auto _ : state) {
        if (reserve && transport.setMode(6, 1) != 1) {
            state.SkipWithError("reservation failed");
            break;
        }
        const bool ok = transport.RoundTrip(packet);
        if (reserve) {
            transport.setMode(6, 0);
        }
        if (!ok) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    cpu.Report(state);
    transport.close();
    dlclose(transport.module);
}

// The probe keeps a few QuorIds only: this process connects once, and the other processes
// (this program again, each keeping the probe busy with short commands until it is killed)
// are started once, for every figure that wants them: the figures with fewer come first.
bool g_connected = false;
std::vector<std::unique_ptr<ProgramProcess>> g_load;

void RunQuordll(benchmark::State& state, const std::vector<std::uint8_t>& data,
                std::size_t others)
{
    if (g_load.size() > others) {
        state.SkipWithError("more processes load the probe than this figure wants");
        return;
    }
    while (g_load.size() < others) {
        g_load.push_back(std::make_unique<ProgramProcess>("quordll_bench",
                                                          std::vector<std::string> {"--load"}));
    }
    if (!g_connected && !(g_connected = Connect())) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<std::uint8_t> buffer(4352);
    const CpuBesideWall cpu;
    for (auto _ : state) {
        std::memcpy(buffer.data(), data.data(), data.size());
        const int size = static_cast<int>(data.size());
        if (QUOR_Type1(reinterpret_cast<std::uint16_t*>(buffer.data()), size, size) != 0) {
            state.SkipWithError("command failed");
            break;
        }
    }
    cpu.Report(state);
}

void BM_TransportShortCommand(benchmark::State& state)
{
    RunTransport(state, ShortCommand(0x19), false);
}
void BM_TransportReservedShortCommand(benchmark::State& state)
{
    RunTransport(state, ShortCommand(0x19), true);
}
void BM_TransportScan1339(benchmark::State& state)
{
    RunTransport(state, scanprogram::Dr(scanprogram::Repeat(true, kScanCells), true), false);
}
void BM_TransportReservedScan1339(benchmark::State& state)
{
    RunTransport(state, scanprogram::Dr(scanprogram::Repeat(true, kScanCells), true), true);
}
void BM_QuordllShortCommand(benchmark::State& state)
{
    RunQuordll(state, ShortCommand(0x19), 0);
}
void BM_QuordllScan1339(benchmark::State& state) { RunQuordll(state, scanprogram::Dr(scanprogram::Repeat(true, kScanCells), true), 0); }
void BM_QuordllShortCommandTwoProcesses(benchmark::State& state)
{
    RunQuordll(state, ShortCommand(0x19), 1);
}
void BM_QuordllScan1339TwoProcesses(benchmark::State& state)
{
    RunQuordll(state, scanprogram::Dr(scanprogram::Repeat(true, kScanCells), true), 1);
}
void BM_QuordllShortCommandSixProcesses(benchmark::State& state)
{
    RunQuordll(state, ShortCommand(0x19), 5);
}

}  // namespace


// The transport alone first: it shares the transport library's state with quordll.
BENCHMARK(BM_TransportShortCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TransportReservedShortCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TransportScan1339)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TransportReservedScan1339)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QuordllShortCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QuordllScan1339)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QuordllShortCommandTwoProcesses)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QuordllScan1339TwoProcesses)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QuordllShortCommandSixProcesses)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--load") == 0) {
        if (!Connect()) {
            return 1;
        }
        const auto command = ShortCommand(0x1C);
        std::vector<std::uint8_t> buffer(4352);
        for (;;) {
            std::memcpy(buffer.data(), command.data(), command.size());
            QUOR_Type1(reinterpret_cast<std::uint16_t*>(buffer.data()), kShortLength, kShortLength);
        }
    }
    setenv("KELMORA_QUORDLL_NAMESPACE", ("bench" + std::to_string(getpid())).c_str(), 1);
    g_sim = std::make_unique<SimFixture>();
    ProbeConfig config = UsbProbe("SIM0001", 0);
    config.sharedReservation = true;
    g_sim->AddProbe(config, std::make_shared<BypassChain>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_load.clear();
    if (g_connected) {
        QUOR_DelQuorId();
        QUOR_Close();
    }
    g_sim.reset();
    return 0;
}
