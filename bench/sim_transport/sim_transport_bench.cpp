// Scan round trips to a simulated probe: in this process without sockets, and through the
// USB (Unix socket) and network (TCP) stand-ins, for boards of several boundary lengths.
// Through a stand-in, cpu_us beside wall_us is the CPU time of the calling side alone (the
// simulated probe serves in this process, on threads that are not counted).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "cpu_time.h"
#include "support/sim/scan_program.h"
#include "support/sim/sim_fixture.h"
#include "transports/bus.h"

namespace sp = scanprogram;

namespace {

// Three devices in SAMPLE whose input cells add up to cells.
std::shared_ptr<CSimBoard> Board(int cells) {
    nlohmann::json devices = nlohmann::json::array();
    const int parts[3] = {cells / 3, cells / 3, cells - 2 * (cells / 3)};
    for (int d = 0; d < 3; ++d) {
        nlohmann::json cellList = nlohmann::json::array();
        for (int c = 0; c < parts[d]; ++c) {
            cellList.push_back({"BC_1", "P" + std::to_string(c), "input", "X"});
        }
        devices.push_back({{"ref", "U" + std::to_string(d + 1)},
                           {"description",
                            {{"ir_length", 8},
                             {"instructions", {{"EXTEST", "00000000"}, {"SAMPLE", "00000001"},
                                               {"BYPASS", "11111111"}}},
                             {"cells", cellList}}}});
    }
    return BoardFromJson(nlohmann::json{{"devices", devices}}.dump());
}

struct Bench {
    explicit Bench(int cells, const ProbeConfig& config) {
        index = sim.AddProbe(config, Board(cells));
        program = sp::Dr(sp::Repeat(false, static_cast<std::size_t>(cells)));
        // Into Run-Test/Idle, as the probe link does before scanning.
        SimProbe& probe = sim.Probe(index);
        const int connection = probe.Attach(0);
        std::vector<std::uint8_t> reset(18, 0), answer;
        probebus::Put16(&reset[0], 0x5F);
        probebus::Put32(&reset[2], 0x2C);
        probebus::Put32(&reset[6], 6);
        probebus::Put32(&reset[10], 0x1F);
        probe.Write(connection, FramedCommand(1, 0, 1, reset));
        probe.Read(connection, 4352, 20, answer);
        probe.Detach(connection);
    }
    // The answer of a scan that ran.
    bool Good(const std::uint8_t* packet, std::size_t length) const {
        return length == 14 + program.size() && probebus::Get16(packet + 14) == 0;
    }
    SimFixture sim;
    int index = 0;
    std::vector<std::uint8_t> program;
};

// The Time column is the round trip of one scan; items per second are scans per second.
void Report(benchmark::State& state) { state.SetItemsProcessed(state.iterations()); }

// The stand-ins are built beside the programs; benchmarks land in a folder next to them.
void* OpenStandIn(const std::string& file) {
    for (const auto& folder : {ProgramFolder(), ProgramFolder() / ".." / "bin"}) {
        if (void* lib = dlopen((folder / file).c_str(), RTLD_NOW | RTLD_LOCAL)) return lib;
    }
    return nullptr;
}

void BM_ScanInProcess(benchmark::State& state) {
    Bench b(static_cast<int>(state.range(0)), UsbProbe("BENCH1", 0));
    SimProbe& probe = b.sim.Probe(b.index);
    const int connection = probe.Attach(0);
    const auto packet = FramedCommand(1, 0, 1, b.program);
    std::vector<std::uint8_t> answer;
    for (auto _ : state) {
        probe.Write(connection, packet);
        probe.Read(connection, 4352, 20, answer);
        if (!b.Good(answer.data(), answer.size())) {
            state.SkipWithError("the scan failed");
            break;
        }
    }
    probe.Detach(connection);
    Report(state);
}

template <bool kNetwork>
void BM_ScanThroughStandIn(benchmark::State& state) {
    Bench b(static_cast<int>(state.range(0)),
            kNetwork ? NetworkProbe("BENCH2") : UsbProbe("BENCH1", 0));
    const std::string file = kNetwork ? "libquorsock.so" : "libquorusb.so";
    void* lib = OpenStandIn(file);
    if (!lib) {
        state.SkipWithError("stand-in not found beside the benchmark");
        return;
    }
    const std::string prefix = kNetwork ? "QUORSOCK_" : "QUORUSB_";
    auto snd = reinterpret_cast<int (*)(int, const std::uint8_t*)>(
        dlsym(lib, (prefix + "SndToEcp").c_str()));
    auto rcv = reinterpret_cast<int (*)(std::uint16_t*, std::uint8_t*)>(
        dlsym(lib, (prefix + "RcvFromEcp").c_str()));
    auto open = reinterpret_cast<int (*)()>(dlsym(lib, (prefix + "Open").c_str()));
    auto close = reinterpret_cast<int (*)()>(dlsym(lib, (prefix + "Close").c_str()));
    if (kNetwork) {
        reinterpret_cast<int (*)(int)>(dlsym(lib, "QUORSOCK_SetIpAddress"))(0x7F000001);
    } else {
        reinterpret_cast<int (*)(int)>(dlsym(lib, "QUORUSB_SelConnectNo"))(0);
    }
    if (open() != 1) {
        state.SkipWithError("cannot open the stand-in");
        return;
    }
    const auto packet = FramedCommand(1, 0, 1, b.program);
    std::vector<std::uint8_t> answer(4352);
    const CpuBesideWall cpu;
    for (auto _ : state) {
        snd(static_cast<int>(packet.size()), packet.data());
        std::uint16_t len = 0;
        while (len == 0) {
            len = static_cast<std::uint16_t>(answer.size());
            if (rcv(&len, answer.data()) != 1) {
                state.SkipWithError("read failed");
                break;
            }
        }
        if (!b.Good(answer.data(), len)) {
            state.SkipWithError("the scan failed");
            break;
        }
    }
    cpu.Report(state);
    close();
    dlclose(lib);
    Report(state);
}

}  // namespace

BENCHMARK(BM_ScanInProcess)->Arg(100)->Arg(1339)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanThroughStandIn<false>)
    ->Name("BM_ScanThroughUsbStandIn")
    ->Arg(100)->Arg(1339)->Arg(8000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ScanThroughStandIn<true>)
    ->Name("BM_ScanThroughNetworkStandIn")
    ->Arg(100)->Arg(1339)->Arg(8000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
