// A connection test of N nets (two output pins wired to two input pins each, four automatic
// patterns a net, expected values learned first) run end to end through the whole road to the
// simulated probe: one EXTEST per row. Beside the run's time it prints the time the simulated
// probe spent shifting the board, the time outside it (host_s: the test, the chain engine, the
// probe link, quordll and the transport) with its share, the time of the test itself outside
// its EXTEST calls (test_s) and the chain engine's own time in them, outside the probe link
// (vectors_s).
//
// LoadNetList reads a generated net list and data list of N nets from files and builds the
// test over a board of wide devices (2000 ports each), as opening a net list does: load_s,
// and its time per net (us_per_net), which stays flat while loading is linear in the nets.
//
// SaveWithPortNameFiles saves a test over N devices that each have a renamed port, into one
// folder, again and again: the net list, the data list and N port name files per save
// (save_ms, and us_per_file).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "conntest/connection_test.h"
#include "integration/conntest/null_project_host.h"
#include "project/jtag_project_engine.h"
#include "project/project.h"
#include "sim/board/bsdl_device.h"
#include "support/temp_dir.h"
#include "unit/conntest/wide_board.h"
#include "unit/engine/jtag/chain_fixture.h"
#include "unit/engine/jtag/probe_stack.h"

namespace {

constexpr int kPinsPerPart = 500;

// The board behind the probe, with the time spent in its clocking.
class TimedTarget final : public IJtagTarget {
public:
    explicit TimedTarget(std::shared_ptr<IJtagTarget> target) : m_target(std::move(target)) {}
    void Clock(const std::uint8_t* tms, const std::uint8_t* tdi, std::uint8_t* tdo,
               std::size_t n) override {
        const auto start = std::chrono::steady_clock::now();
        m_target->Clock(tms, tdi, tdo, n);
        nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    }
    void TestLogicReset() override { m_target->TestLogicReset(); }
    double MaxTckHz() const override { return m_target->MaxTckHz(); }

    std::atomic<std::int64_t> nanoseconds{0};

private:
    std::shared_ptr<IJtagTarget> m_target;
};

// The engine's probe link, with the time spent in it.
class TimedLink final : public IJTAGProbeLink {
public:
    explicit TimedLink(IJTAGProbeLink& link) : m_link(link) {}
    int GetJtagClock(std::uint32_t* hz) override {
        return Timed([&] { return m_link.GetJtagClock(hz); });
    }
    int JtagCommand18() override {
        return Timed([&] { return m_link.JtagCommand18(); });
    }
    int JtagCommand19() override {
        return Timed([&] { return m_link.JtagCommand19(); });
    }
    int JtagCommand1C() override {
        return Timed([&] { return m_link.JtagCommand1C(); });
    }
    int JtagCommand2B() override {
        return Timed([&] { return m_link.JtagCommand2B(); });
    }
    int SetJtagOption0E(std::uint32_t v) override {
        return Timed([&] { return m_link.SetJtagOption0E(v); });
    }
    int SetJtagOption3D(std::uint32_t v) override {
        return Timed([&] { return m_link.SetJtagOption3D(v); });
    }
    int GetForcedOutput(std::uint32_t* v) override {
        return Timed([&] { return m_link.GetForcedOutput(v); });
    }
    int SetForcedOutput(std::uint32_t v) override {
        return Timed([&] { return m_link.SetForcedOutput(v); });
    }
    int GetAtomMode(std::uint32_t* v) override {
        return Timed([&] { return m_link.GetAtomMode(v); });
    }
    int SetAtomMode(std::uint32_t on) override {
        return Timed([&] { return m_link.SetAtomMode(on); });
    }
    int ResetTap() override {
        return Timed([&] { return m_link.ResetTap(); });
    }
    int ScanIrDr(std::uint32_t* ir, std::uint32_t irBits, std::uint32_t* dr, std::uint32_t drBits,
                 std::uint32_t chainKnown, std::uint32_t irTotal, bool reset) override {
        return Timed(
            [&] { return m_link.ScanIrDr(ir, irBits, dr, drBits, chainKnown, irTotal, reset); });
    }
    int ScanDr(std::uint32_t* bits, std::uint32_t n, std::uint32_t chainKnown,
               std::uint32_t irTotal, bool reset) override {
        return Timed([&] { return m_link.ScanDr(bits, n, chainKnown, irTotal, reset); });
    }
    int ScanIr(std::uint32_t* bits, std::uint32_t n, std::uint32_t chainKnown,
               std::uint32_t irTotal, bool reset) override {
        return Timed([&] { return m_link.ScanIr(bits, n, chainKnown, irTotal, reset); });
    }

    double seconds = 0;

private:
    template <class Call>
    int Timed(Call call) {
        const auto start = std::chrono::steady_clock::now();
        const int result = call();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return result;
    }

    IJTAGProbeLink& m_link;
};

// The project's engine, with the time spent in its EXTEST calls.
class TimedEngine final : public IProjectEngine {
public:
    explicit TimedEngine(IProjectEngine& engine) : m_engine(engine) {}
    bool ConnectProjectDevices(const DevicePtrList& devices, int& irLength) override {
        return m_engine.ConnectProjectDevices(devices, irLength);
    }
    bool AttachDeviceBSDL(const std::shared_ptr<CDevice>& device) override {
        return m_engine.AttachDeviceBSDL(device);
    }
    bool ExecuteSample(const PortPtrList& ports) override { return m_engine.ExecuteSample(ports); }
    bool ExecuteExtest(const PortPtrList& drive, const PortPtrList& readBack) override {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = m_engine.ExecuteExtest(drive, readBack);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok;
    }

    double seconds = 0;

private:
    IProjectEngine& m_engine;
};

// A part of kPinsPerPart bidirectional pins P0, P1, ..., each with its own control cell.
CBSDL WidePart() {
    CBSDL part = SyntheticPart("KLM_WIDE", 3 * kPinsPerPart, 0x0BEE5093);
    CBoundaryRegister& cells = *part.boundaryRegister;
    CPortCellmapTable& maps = *part.portCellmaps;
    CPinInfoTable& pins = *part.pinMap;
    maps.clear();
    pins.clear();
    for (int i = 0; i < kPinsPerPart; ++i) {
        const std::string name = "P" + std::to_string(i);
        const int c = 3 * i;
        cells[c] = {c, "BC_1", "*", kCellControl, kSafe0, kNoCell, 0, kDisableNone};
        cells[c + 1] = {c + 1, "BC_1", name, kCellOutput3, kSafeX, c, 0, kDisableZ};
        cells[c + 2] = {c + 2, "BC_1", name, kCellInput, kSafeX, kNoCell, 0, kDisableNone};
        CPortCellmap map;
        map.portName = name;
        map.pinName = std::to_string(i + 1);
        map.portType = kPortBidir3;
        map.controlCell = c;
        map.outputCell = c + 1;
        map.inputCell = c + 2;
        maps.push_back(map);
        pins.push_back({name, map.pinName});
    }
    return part;
}

// A connected chain of wide parts, a project on it and the learned test of n nets.
struct Bench {
    SilentMessages quiet;
    TestBsdlLibrary library;
    ScriptedPrompts prompts;
    std::shared_ptr<TimedTarget> target;
    std::unique_ptr<ProbeStack> stack;
    std::unique_ptr<TimedLink> link;
    std::unique_ptr<CJTAGManager> engine;
    TestProject chain;
    std::unique_ptr<JTAGProjectEngine> projectEngine;
    std::unique_ptr<TimedEngine> timedEngine;
    NullProjectHost host;
    std::shared_ptr<CProject> project;
    std::shared_ptr<CConnectionTest> test;
    TempDir dir;
    std::string why;

    bool Build(int nets) {
        const CBSDL part = WidePart();
        if (!library.Manager().SaveCBSDL("KLM_WIDE.cbs", part))
            return Fail("compiled file");
        const int parts = (4 * nets + kPinsPerPart - 1) / kPinsPerPart;
        auto board = std::make_shared<CSimBoard>();
        CIDeviceTable records;
        for (int k = 0; k < parts; ++k) {
            board->AddDevice("U" + std::to_string(k + 1), DescriptionFromBsdl(part));
            CIDevice record;
            record.m_bsdlFileName = "KLM_WIDE.cbs";
            records.push_back(record);
        }
        const auto pin = [](int g) {
            return "U" + std::to_string(g / kPinsPerPart + 1) + ".P" +
                   std::to_string(g % kPinsPerPart);
        };
        std::string kxn = "[Net]\r\n";
        for (int n = 0; n < nets; ++n) {
            const int g = 4 * n;
            board->AddNet("A" + std::to_string(n), {pin(g), pin(g + 2)});
            board->AddNet("B" + std::to_string(n), {pin(g + 1), pin(g + 3)});
            kxn += std::to_string(n + 1) + ", " + Ref(pin(g)) + " " + Ref(pin(g + 1)) + ", " +
                   Ref(pin(g + 2)) + " " + Ref(pin(g + 3)) + "\r\n";
        }
        target = std::make_shared<TimedTarget>(board);
        stack = std::make_unique<ProbeStack>(target);
        link = std::make_unique<TimedLink>(stack->EngineLink());
        engine = std::make_unique<CJTAGManager>(*link, &prompts);
        engine->SetBSDLManager(&library.Manager());
        if (!engine->InitializeInterface() || !chain.Build(*engine, records))
            return Fail("chain");
        std::int32_t total = 0;
        if (!engine->ConnectProjectDevices(chain.Devices(), total))
            return Fail("connect");
        projectEngine = std::make_unique<JTAGProjectEngine>(*engine);
        project = std::make_shared<CProject>();
        timedEngine = std::make_unique<TimedEngine>(*projectEngine);
        project->SetServices(timedEngine.get(), &host);
        project->SetDetectedDevices(chain.Devices(), total);
        project->AddConnectionTest(dir.Write("wide.kxn", kxn).string());
        test = project->GetConnectionTests().at(0);
        test->CreateOutputPatternsForAllNets();
        test->Rebuild();
        if (test->GetTestPatterns().GetCount() != 4 * nets || !test->LearnExpectedValues(-1, 0))
            return Fail("learn");
        return true;
    }
    // The pin "Uk.Pi" as the project names the device: its default name Dev(k-1).
    static std::string Ref(const std::string& pin) {
        const std::size_t dot = pin.find('.');
        return "Dev" + std::to_string(std::stoi(pin.substr(1, dot - 1)) - 1) + pin.substr(dot);
    }
    bool Fail(const char* step) {
        why = step;
        return false;
    }
};

std::map<int, std::unique_ptr<Bench>> g_benches;

void BM_RunAllRows(benchmark::State& state) {
    const int nets = static_cast<int>(state.range(0));
    auto& bench = g_benches[nets];
    if (!bench) {
        bench = std::make_unique<Bench>();
        bench->Build(nets);
    }
    if (!bench->why.empty()) {
        state.SkipWithError(bench->why.c_str());
        return;
    }
    double seconds = 0;
    std::int64_t probe = 0;
    bench->timedEngine->seconds = 0;
    bench->link->seconds = 0;
    for (auto _ : state) {
        const std::int64_t before = bench->target->nanoseconds;
        const auto start = std::chrono::steady_clock::now();
        if (!bench->test->RunTest(-1, 0))
            state.SkipWithError("run failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        probe += bench->target->nanoseconds - before;
    }
    const double runs = static_cast<double>(state.iterations());
    const double probeSeconds = static_cast<double>(probe) * 1e-9;
    state.counters["rows"] = bench->test->GetTestPatterns().GetCount();
    state.counters["run_s"] = seconds / runs;
    state.counters["probe_s"] = probeSeconds / runs;
    state.counters["host_s"] = (seconds - probeSeconds) / runs;
    state.counters["test_s"] = (seconds - bench->timedEngine->seconds) / runs;
    state.counters["vectors_s"] = (bench->timedEngine->seconds - bench->link->seconds) / runs;
    state.counters["host_share"] = seconds > 0 ? (seconds - probeSeconds) / seconds : 0;
}

BENCHMARK(BM_RunAllRows)->Arg(100)->Arg(1000)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_LoadNetList(benchmark::State& state) {
    constexpr int kPortsPerDevice = 2000;
    const int nets = static_cast<int>(state.range(0));
    SilentMessages quiet;
    const int ports = 4 * nets + 2 * (nets / 100);
    WideBoardHost host((ports + kPortsPerDevice - 1) / kPortsPerDevice, kPortsPerDevice);
    TempDir dir;
    const WideBoardHost::Files files = host.Generate(nets);
    const auto kxn = dir.Write("wide.kxn", files.netList);
    dir.Write("wide.kxv", files.dataList);
    double seconds = 0;
    int rows = 0;
    for (auto _ : state) {
        CConnectionTest test(kxn.string(), &host);
        const auto start = std::chrono::steady_clock::now();
        test.Load();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rows = test.GetTestPatterns().GetCount();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["nets"] = nets;
    state.counters["rows"] = rows;
    state.counters["load_s"] = seconds / runs;
    state.counters["us_per_net"] = seconds / runs / nets * 1e6;
}

BENCHMARK(BM_LoadNetList)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_SaveWithPortNameFiles(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    SilentMessages quiet;
    WideBoardHost host(devices, 2);
    for (const auto& device : host.board.GetDevices()) device->GetPorts()[0]->Rename("R0");
    TempDir dir;
    CConnectionTest test((dir / "bus.kxn").string(), &host);
    bool saved = true;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        saved = test.Save((dir / "bus.kxn").string(), true) && saved;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["files"] = devices + 2;
    state.counters["saved"] = saved;
    state.counters["save_ms"] = seconds / runs * 1e3;
    state.counters["us_per_file"] = seconds / runs / (devices + 2) * 1e6;
}

BENCHMARK(BM_SaveWithPortNameFiles)
    ->Arg(20)
    ->Arg(60)
    ->Arg(120)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_benches.clear();
    return 0;
}
