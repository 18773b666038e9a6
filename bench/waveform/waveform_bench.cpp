// The cost of periodic sampling and of waveform files.
//
// Tick: one timer tick of the live document end to end (SAMPLE of the pattern's ports through
// the whole probe road to the simulated probe, the ring append, hint 7 to a view) on a
// 1339-cell chain with 64 sampled signals, beside the 10 ms budget of the shortest interval.
// File: Save Waveform's record and the viewer's read of a full ring (32768 samples) at 512
// ports, in memory and through a file.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/files.h"
#include "project/jtag_project_engine.h"
#include "project/project.h"
#include "support/temp_dir.h"
#include "unit/engine/jtag/chain_fixture.h"
#include "unit/engine/jtag/probe_stack.h"
#include "unit/model/model_fixtures.h"
#include "unit/waveform/wave_fakes.h"
#include "waveform/wave_viewer_doc.h"

namespace {

constexpr int kSignals = 64;
constexpr int kFilePorts = 512;

class CountingView : public IWaveView {
public:
    void OnWaveUpdate(const IWaveView*, const WaveUpdate& update) override { last = update.first; }
    int last = 0;
};

// The 1339-cell vendor part on the whole probe road, connected as a project whose live
// document samples 64 of its ports.
struct WideSampling {
    SilentMessages quiet;
    TestBsdlLibrary library;
    ScriptedPrompts prompts;
    std::unique_ptr<ProbeStack> stack;
    std::unique_ptr<CJTAGManager> engine;
    std::unique_ptr<JTAGProjectEngine> projectEngine;
    TestProject chain;
    std::shared_ptr<CProject> project = std::make_shared<CProject>();
    FakeWaveHost host;
    ManualTimer timer;
    CountingView view;
    std::unique_ptr<CWaveDoc> doc;
    std::string why;

    bool Start() {
        const auto file = std::filesystem::path(KELMORA_VENDOR_BSDL_DIR) / "10CX220F780.bsd";
        if (!std::filesystem::exists(file) || !library.Register(file))
            return Fail("vendor BSDL folder not found");
        prompts.packages = {library.Entries().front().m_package};
        stack = std::make_unique<ProbeStack>(
            BuildBoard({ChainPart{"U1", file, prompts.packages.front()}}));
        engine = std::make_unique<CJTAGManager>(stack->EngineLink(), &prompts);
        engine->SetBSDLManager(&library.Manager());
        engine->InitializeInterface();
        CIDeviceTable records;
        std::int32_t total = 0;
        bool forced = false, atom = false, cancelled = false;
        engine->DetectChain(records, total, forced, atom, cancelled);
        if (!chain.Build(*engine, records) ||
            !engine->ConnectProjectDevices(chain.Devices(), total))
            return Fail("connect");
        projectEngine = std::make_unique<JTAGProjectEngine>(*engine);
        project->SetServices(projectEngine.get(), nullptr);
        project->SetDetectedDevices(chain.Devices(), total);
        doc = std::make_unique<CWaveDoc>(project, host, timer);
        doc->AddView(&view);
        doc->SetPattern(project->NewWavePattern());
        PortPtrList ports = chain.AllPorts();
        ports.resize(std::min<std::size_t>(ports.size(), kSignals));
        doc->AddPorts(ports);
        doc->SetInterval(10);
        doc->OnStartSampling();
        return true;
    }
    bool Fail(const char* step) {
        why = step;
        return false;
    }
};

void BM_SamplingTick_1339Cells_64Signals(benchmark::State& state) {
    WideSampling s;
    if (!s.Start()) {
        state.SkipWithError(s.why.c_str());
        return;
    }
    for (auto _ : state) {
        s.timer.Fire();
        if (!s.doc->IsSampling()) {
            state.SkipWithError("sampling stopped");
            break;
        }
    }
    state.counters["budget_ms"] = 10;
    state.counters["signals"] = static_cast<double>(s.doc->GetPattern()->GetSignals().size());
    state.counters["ring_count"] = s.doc->GetSamples().GetCount();
}
BENCHMARK(BM_SamplingTick_1339Cells_64Signals)->Unit(benchmark::kMicrosecond);

// A live document of kFilePorts ports on one device with a full ring, and its file.
struct FullRing {
    std::shared_ptr<CProject> project = std::make_shared<CProject>();
    ManualClock clock;
    FakeWaveHost host;
    ManualTimer timer;
    std::unique_ptr<CWaveDoc> doc;
    std::vector<std::uint8_t> bytes;

    TogglingSampleEngine engine;

    FullRing() {
        project->SetServices(&engine, nullptr);
        auto device = project->AddDevice();
        PortPtrList ports;
        for (int i = 0; i < kFilePorts; ++i)
            ports.push_back(AddTestPort(device, std::to_string(i), "P" + std::to_string(i)));
        doc = std::make_unique<CWaveDoc>(project, host, timer, clock.Function());
        doc->SetPattern(project->NewWavePattern());
        doc->AddPorts(ports);
        doc->OnStartSampling();
        for (std::uint32_t i = 0; i < CSamplingResult::kCapacity; ++i) timer.Fire();
        doc->OnStopSampling();
        Archive ar;
        doc->Serialize(ar);
        bytes = ar.Bytes();
    }
};

FullRing& Ring() {
    static FullRing ring;
    return ring;
}

void Report(benchmark::State& state, const FullRing& ring) {
    state.counters["samples"] = ring.doc->GetSamples().GetCount();
    state.counters["ports"] = kFilePorts;
    state.counters["file_MB"] = static_cast<double>(ring.bytes.size()) / 1e6;
}

void BM_KxwSave_FullRing_512Ports(benchmark::State& state) {
    FullRing& ring = Ring();
    for (auto _ : state) {
        Archive ar;
        ring.doc->Serialize(ar);
        benchmark::DoNotOptimize(ar.Bytes().data());
    }
    Report(state, ring);
}
BENCHMARK(BM_KxwSave_FullRing_512Ports)->Unit(benchmark::kMillisecond);

void BM_KxwLoad_FullRing_512Ports(benchmark::State& state) {
    FullRing& ring = Ring();
    for (auto _ : state) {
        CWaveViewerDoc viewer;
        if (viewer.Read(ring.bytes) != WaveFileResult::Opened)
            state.SkipWithError("not read");
    }
    Report(state, ring);
}
BENCHMARK(BM_KxwLoad_FullRing_512Ports)->Unit(benchmark::kMillisecond);

// Save Waveform and opening in the viewer, with the file in between.
void BM_KxwSaveAndOpenFile_FullRing_512Ports(benchmark::State& state) {
    FullRing& ring = Ring();
    TempDir dir;
    ring.host.savePath = dir.Path() / "full.kxw";
    for (auto _ : state) {
        ring.doc->OnSaveWaveform();
        CWaveViewerDoc viewer;
        if (!viewer.OpenDocument(*ring.host.savePath))
            state.SkipWithError("not opened");
    }
    Report(state, ring);
}
BENCHMARK(BM_KxwSaveAndOpenFile_FullRing_512Ports)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
