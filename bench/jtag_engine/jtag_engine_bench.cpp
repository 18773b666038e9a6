// Host time of one SAMPLE and one EXTEST through the whole road (engine, probe link, quordll,
// USB transport stand-in, simulated probe and board) for the demo chain and a 1339-cell chain,
// beside the time the probe needs to shift the scan at 10 and 30 MHz TCK. "EngineOnly" runs
// the same operations on a link that answers at once with the chain's own answers, learnt
// through the road: vector building, the chain check and decoding alone;
// the whole-road SAMPLE also prints that figure beside its own (engine_only_us, road_us).
// cpu_us is the CPU time of the calling process (engine, quordll), without the simulated
// probe, which stands for hardware.
// "Chain2" and "Chain16" run EXTEST on chains of 2 and 16 of the 1339-cell parts, their ports
// in project order (out of the output cell table's order, as in every project of more than one
// device): the engine's time per device (us_per_device) stays flat while EXTEST is linear in
// the chain.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "engine/probe/scan_program.h"
#include "sim/board/board_file.h"
#include "unit/engine/jtag/chain_fixture.h"
#include "unit/engine/jtag/probe_stack.h"
#include "unit/engine/jtag/sim_probe_link.h"

namespace {

// Forwards to a link, or answers a combined scan at once with what the chain answered through
// the link to the same instructions before: the captured instruction bits, the boundary
// cells' capture and the check word behind it, whatever data went in.
class SwitchLink final : public IJTAGProbeLink {
public:
    explicit SwitchLink(IJTAGProbeLink& link) : m_link(link) {}
    bool instant = false;

    int GetJtagClock(std::uint32_t* hz) override { return m_link.GetJtagClock(hz); }
    int JtagCommand18() override { return m_link.JtagCommand18(); }
    int JtagCommand19() override { return m_link.JtagCommand19(); }
    int JtagCommand1C() override { return m_link.JtagCommand1C(); }
    int JtagCommand2B() override { return m_link.JtagCommand2B(); }
    int SetJtagOption0E(std::uint32_t v) override { return m_link.SetJtagOption0E(v); }
    int SetJtagOption3D(std::uint32_t v) override { return m_link.SetJtagOption3D(v); }
    int GetForcedOutput(std::uint32_t* v) override { return m_link.GetForcedOutput(v); }
    int SetForcedOutput(std::uint32_t v) override { return m_link.SetForcedOutput(v); }
    int GetAtomMode(std::uint32_t* v) override { return m_link.GetAtomMode(v); }
    int SetAtomMode(std::uint32_t on) override { return m_link.SetAtomMode(on); }
    int ResetTap() override { return m_link.ResetTap(); }
    int ScanIrDr(std::uint32_t* ir, std::uint32_t irBits, std::uint32_t* dr, std::uint32_t drBits,
                 std::uint32_t known, std::uint32_t total, bool reset) override {
        lastIrBits = irBits;
        lastDrBits = drBits;
        const std::size_t irWords = (irBits + 31) / 32, drWords = (drBits + 31) / 32;
        std::vector<std::uint32_t> key = {irBits, drBits, known, total, reset ? 1u : 0u};
        key.insert(key.end(), ir, ir + irWords);
        if (instant) {
            const auto answer = m_answers.find(key);
            if (answer == m_answers.end()) return kNotLearned;
            std::copy_n(answer->second.begin(), irWords, ir);
            std::copy_n(answer->second.begin() + irWords, drWords, dr);
            return 0;
        }
        const int r = m_link.ScanIrDr(ir, irBits, dr, drBits, known, total, reset);
        if (r == 0) {
            std::vector<std::uint32_t> answer(ir, ir + irWords);
            answer.insert(answer.end(), dr, dr + drWords);
            m_answers[std::move(key)] = std::move(answer);
        }
        return r;
    }
    int ScanDr(std::uint32_t* bits, std::uint32_t n, std::uint32_t known, std::uint32_t total,
               bool reset) override {
        return m_link.ScanDr(bits, n, known, total, reset);
    }
    int ScanIr(std::uint32_t* bits, std::uint32_t n, std::uint32_t known, std::uint32_t total,
               bool reset) override {
        return m_link.ScanIr(bits, n, known, total, reset);
    }
    std::uint32_t lastIrBits = 0, lastDrBits = 0;

private:
    // An instant scan of instructions the chain was never given.
    static constexpr int kNotLearned = 0x7FFF;

    IJTAGProbeLink& m_link;
    std::map<std::vector<std::uint32_t>, std::vector<std::uint32_t>> m_answers;
};

// A connected chain: the library, the board behind the probe road, the engine and the
// project's ports.
struct Chain {
    SilentMessages quiet;
    TestBsdlLibrary library;
    ScriptedPrompts prompts;
    std::unique_ptr<ProbeStack> stack;
    std::unique_ptr<SwitchLink> link;
    std::unique_ptr<CJTAGManager> engine;
    TestProject project;
    PortPtrList ports;
    bool ready = false;
    std::string why;

    bool Connect(std::shared_ptr<CSimBoard> board, const std::vector<std::string>& lateFiles) {
        stack = std::make_unique<ProbeStack>(std::move(board));
        stack->Link().ResetTap();
        link = std::make_unique<SwitchLink>(stack->EngineLink());
        engine = std::make_unique<CJTAGManager>(*link, &prompts);
        engine->SetBSDLManager(&library.Manager());
        engine->InitializeInterface();
        CIDeviceTable records;
        std::int32_t total = 0;
        bool forced = false, atom = false, cancelled = false;
        engine->DetectChain(records, total, forced, atom, cancelled);
        // Parts without IDCODE get their description by name, as a user gives it.
        for (std::size_t k = 0; k < records.size() && k < lateFiles.size(); ++k)
            if (!lateFiles[k].empty()) {
                records[k].m_bsdlFileName = lateFiles[k];
                records[k].m_bypass = false;
            }
        if (!project.Build(*engine, records))
            return Fail("descriptions");
        std::int32_t irTotal = 0;
        if (!engine->ConnectProjectDevices(project.Devices(), irTotal))
            return Fail("connect");
        ports = project.AllPorts();
        for (const auto& port : ports)
            if (port->GetType() != kPortIn) {
                port->SetChecked(true);
                port->SetDirection(1);
                port->SetOutputValue(kPinLow);
            }
        // Drive every port sharing a control cell alike: all of them low.
        if (!engine->ExecuteEXTEST(ports, ports))
            return Fail("first EXTEST");
        // The answers the engine-only cases replay, learnt through the road while this chain's
        // probe is quordll's (a later chain's probe takes its place): every instruction
        // SAMPLE and EXTEST shift, in either order.
        if (!engine->ExecuteSAMPLE(ports, true) || !engine->ExecuteEXTEST(ports, ports) ||
            !engine->ExecuteSAMPLE(ports, true))
            return Fail("learning the chain's answers");
        ready = true;
        return true;
    }
    bool Fail(const char* step) {
        why = step;
        return false;
    }
};

// Built on first use, torn down by main before the process's static objects go.
std::unique_ptr<Chain> g_demo;
std::map<int, std::unique_ptr<Chain>> g_chains;  // by device count

Chain& Demo() {
    if (!g_demo) {
        g_demo = std::make_unique<Chain>();
        Chain& chain = *g_demo;
        std::shared_ptr<CSimBoard> board;
        try {
            board = DemoBoard(chain.library);
        } catch (const std::exception& e) {
            chain.why = e.what();
            return chain;
        }
        chain.Connect(std::move(board), {"", "", chain.library.CompiledFile("KLM_SRAM16", "")});
    }
    return *g_demo;
}

// A chain of that many 1339-cell parts.
Chain& WideChain(int devices) {
    auto& made = g_chains[devices];
    if (made)
        return *made;
    made = std::make_unique<Chain>();
    Chain& chain = *made;
    const auto file = std::filesystem::path(KELMORA_VENDOR_BSDL_DIR) / "10CX220F780.bsd";
    if (!std::filesystem::exists(file) || !chain.library.Register(file)) {
        chain.why = "vendor BSDL folder not found";
        return chain;
    }
    const std::string package = chain.library.Entries().front().m_package;
    chain.prompts.packages = {package};
    std::vector<ChainPart> parts;
    for (int k = 0; k < devices; ++k) parts.push_back({"U" + std::to_string(k + 1), file, package});
    chain.Connect(BuildBoard(parts), {});
    return chain;
}

// One 1339-cell part.
Chain& Wide() { return WideChain(1); }

// TCK cycles of one combined scan of these lengths, as the probe runs it.
double ShiftMicroseconds(const SwitchLink& link, double hz) {
    const std::vector<std::uint32_t> ir((link.lastIrBits + 31) / 32),
        dr((link.lastDrBits + 31) / 32);
    ScanRequest request;
    request.ir = ir.data();
    request.irBits = link.lastIrBits;
    request.dr = dr.data();
    request.drBits = link.lastDrBits;
    return BuildScanProgram(request).cycles / hz * 1e6;
}

void Report(benchmark::State& state, Chain& chain, int scans) {
    state.counters["ir_bits"] = chain.link->lastIrBits;
    state.counters["dr_bits"] = chain.link->lastDrBits;
    state.counters["ports"] = static_cast<double>(chain.ports.size());
    state.counters["shift_us_10MHz"] = scans * ShiftMicroseconds(*chain.link, 10e6);
    state.counters["shift_us_30MHz"] = scans * ShiftMicroseconds(*chain.link, 30e6);
}

// Runs op in the benchmark's loop, on the link that answers at once when instant. A failing
// op ends the case with an error and no figures; true when every run succeeded.
template <class Op>
bool Loop(benchmark::State& state, Chain& chain, bool instant, const char* failure, Op op) {
    if (!chain.ready) {
        state.SkipWithError(chain.why.c_str());
        return false;
    }
    chain.link->instant = instant;
    const CpuBesideWall cpu;
    for (auto _ : state)
        if (!op()) {
            state.SkipWithError(failure);
            break;
        }
    chain.link->instant = false;
    if (state.error_occurred())
        return false;
    cpu.Report(state);
    return true;
}

// The same SAMPLE on the link that answers at once, timed in the same run; nothing when it
// fails.
std::optional<double> EngineOnlySampleMicroseconds(Chain& chain) {
    constexpr int kRuns = 2000;
    chain.link->instant = true;
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns && ok; ++i) ok = chain.engine->ExecuteSAMPLE(chain.ports, true);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    chain.link->instant = false;
    if (!ok)
        return std::nullopt;
    return took.count() / kRuns;
}

void Sample(benchmark::State& state, Chain& chain, bool instant) {
    if (!Loop(state, chain, instant, "SAMPLE failed",
              [&] { return chain.engine->ExecuteSAMPLE(chain.ports, true); }))
        return;
    if (!instant) {
        const std::optional<double> engineOnly = EngineOnlySampleMicroseconds(chain);
        if (!engineOnly) {
            state.SkipWithError("SAMPLE failed on the link that answers at once");
            return;
        }
        state.counters["road_us"] = state.counters["wall_us"];
        state.counters["engine_only_us"] = *engineOnly;
    }
    Report(state, chain, 1);
}

void Extest(benchmark::State& state, Chain& chain, bool instant) {
    if (!Loop(state, chain, instant, "EXTEST failed",
              [&] { return chain.engine->ExecuteEXTEST(chain.ports, chain.ports); }))
        return;
    Report(state, chain, 2);  // a later EXTEST makes two scans
}

void ExtestOfChain(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    Chain& chain = WideChain(devices);
    Extest(state, chain, true);
    if (!state.error_occurred())
        state.counters["us_per_device"] = benchmark::Counter(
            state.counters["wall_us"].value / devices, benchmark::Counter::kAvgIterations);
}

void BM_Sample_Demo_Stack(benchmark::State& s) {
    Sample(s, Demo(), false);
}
void BM_Extest_Demo_Stack(benchmark::State& s) {
    Extest(s, Demo(), false);
}
void BM_Sample_1339_Stack(benchmark::State& s) {
    Sample(s, Wide(), false);
}
void BM_Extest_1339_Stack(benchmark::State& s) {
    Extest(s, Wide(), false);
}
void BM_Sample_Demo_EngineOnly(benchmark::State& s) {
    Sample(s, Demo(), true);
}
void BM_Extest_Demo_EngineOnly(benchmark::State& s) {
    Extest(s, Demo(), true);
}
void BM_Sample_1339_EngineOnly(benchmark::State& s) {
    Sample(s, Wide(), true);
}
void BM_Extest_1339_EngineOnly(benchmark::State& s) {
    Extest(s, Wide(), true);
}

BENCHMARK(BM_Sample_Demo_Stack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Extest_Demo_Stack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sample_1339_Stack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Extest_1339_Stack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sample_Demo_EngineOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Extest_Demo_EngineOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sample_1339_EngineOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Extest_1339_EngineOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(ExtestOfChain)
    ->Name("BM_Extest_Chain_EngineOnly")
    ->Arg(2)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_chains.clear();
    g_demo.reset();
    return 0;
}
