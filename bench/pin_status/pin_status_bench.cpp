// SAMPLE of a pin status list of 2000, 4000 and 8000 ports through the document and the whole
// road (engine, probe link, quordll, USB transport stand-in, simulated probe and board), and
// one sample added to a full sampling ring at 8, 512 and 2048 ports.
//
// "DocumentOnly" runs the document over an engine that answers at once: its own share.
// For the SAMPLE, "Time" is the wall time of the whole run and "CPU" the time of the calling
// thread alone (its waits for the probe included where they poll); cpu_us beside wall_us is
// the CPU time of the calling process without the simulated probe, which stands for hardware.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/messages.h"
#include "cpu_time.h"
#include "pin_status/port_list.h"
#include "pin_status/port_list_doc.h"
#include "pin_status/sampling_result.h"
#include "unit/engine/jtag/chain_fixture.h"
#include "unit/engine/jtag/probe_stack.h"
#include "unit/pin_status/doc_fakes.h"

namespace {

// Counts the messages shown while it lives (a failed SAMPLE shows one).
class CountingMessages final : public MessageService {
public:
    CountingMessages() : m_previous(SetMessageService(this)) {}
    ~CountingMessages() override { SetMessageService(m_previous); }
    MessageAnswer Show(std::string_view, MessageKind, MessageButtons,
                       MessageAnswer answer) override {
        ++count;
        return answer;
    }
    MessageAnswer ShowSuppressible(std::string_view, std::string_view, MessageKind, MessageButtons,
                                   MessageAnswer answer) override {
        ++count;
        return answer;
    }
    int count = 0;

private:
    MessageService* m_previous;
};

// Copies of one 1339-cell vendor part behind the probe road, connected, and a document
// showing a list of the first listPorts ports.
struct ListOnChain {
    CountingMessages messages;
    TestBsdlLibrary library;
    ScriptedPrompts prompts;
    std::unique_ptr<ProbeStack> stack;
    std::unique_ptr<CJTAGManager> engine;
    TestProject project;
    std::unique_ptr<TestDocHost> host;
    std::unique_ptr<CPortListDoc> doc;
    RecordingView view;
    std::string why;

    bool Connect(std::size_t listPorts) {
        const auto file = std::filesystem::path(KELMORA_VENDOR_BSDL_DIR) / "10CX220F780.bsd";
        if (!std::filesystem::exists(file) || !library.Register(file))
            return Fail("vendor BSDL folder not found");
        const std::string package = library.Entries().front().m_package;
        prompts.packages = {package};
        CBSDL part;
        if (!library.Manager().LoadCBSDL(library.Entries().front(), part) || !part.portCellmaps ||
            part.portCellmaps->empty())
            return Fail("vendor part without ports");
        // Enough copies of the part for the list.
        const std::size_t copies = (listPorts - 1) / part.portCellmaps->size() + 1;
        std::vector<ChainPart> parts;
        for (std::size_t i = 0; i < copies; ++i)
            parts.push_back({"U" + std::to_string(i + 1), file, package});
        stack = std::make_unique<ProbeStack>(BuildBoard(parts));
        engine = std::make_unique<CJTAGManager>(stack->EngineLink(), &prompts);
        engine->SetBSDLManager(&library.Manager());
        engine->InitializeInterface();
        CIDeviceTable records;
        std::int32_t total = 0;
        bool forced = false, atom = false, cancelled = false;
        if (!engine->DetectChain(records, total, forced, atom, cancelled) ||
            !project.Build(*engine, records))
            return Fail("detection");
        if (!engine->ConnectProjectDevices(project.Devices(), total))
            return Fail("connect");
        messages.count = 0;
        PortPtrList ports = project.AllPorts();
        if (ports.size() < listPorts)
            return Fail("too few ports");
        ports.resize(listPorts);
        auto list = std::make_shared<CPortList>("bench");
        list->AddPorts(ports);
        host = std::make_unique<TestDocHost>(project.Devices(), *engine);
        doc = std::make_unique<CPortListDoc>(*host);
        doc->AddView(&view);
        doc->SetPortList(list);
        return true;
    }
    bool Fail(const char* step) {
        why = step;
        return false;
    }
};

// Built on first use, one per list size; torn down by main.
std::map<std::size_t, std::unique_ptr<ListOnChain>> g_chains;

ListOnChain& ChainOf(std::size_t listPorts) {
    std::unique_ptr<ListOnChain>& chain = g_chains[listPorts];
    if (!chain) {
        chain = std::make_unique<ListOnChain>();
        if (!chain->Connect(listPorts))
            chain->doc.reset();
    }
    return *chain;
}

void BM_PortListSample(benchmark::State& state) {
    ListOnChain& chain = ChainOf(static_cast<std::size_t>(state.range(0)));
    if (!chain.doc) {
        state.SkipWithError(chain.why.c_str());
        return;
    }
    const CpuBesideWall cpu;
    for (auto _ : state) {
        chain.doc->ExecuteSample();
        if (chain.messages.count != 0)
            state.SkipWithError("SAMPLE failed");
    }
    cpu.Report(state);
    state.counters["ports"] = static_cast<double>(chain.doc->GetPortList()->GetPortCount());
}
BENCHMARK(BM_PortListSample)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// The document's own share: the same list over an engine that answers at once.
void BM_PortListSample_DocumentOnly(benchmark::State& state) {
    ListOnChain& chain = ChainOf(static_cast<std::size_t>(state.range(0)));
    if (!chain.doc) {
        state.SkipWithError(chain.why.c_str());
        return;
    }
    ScriptedEngine instant;
    instant.record = false;
    TestDocHost host(chain.project.Devices(), instant);
    CPortListDoc doc(host);
    doc.SetPortList(chain.doc->GetPortList());
    for (auto _ : state) doc.ExecuteSample();
    state.counters["ports"] = static_cast<double>(doc.GetPortList()->GetPortCount());
}
BENCHMARK(BM_PortListSample_DocumentOnly)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMicrosecond);

void BM_AddOnetimeResult_FullRing(benchmark::State& state) {
    const auto portCount = static_cast<std::uint32_t>(state.range(0));
    PortPtrList ports;
    for (std::uint32_t i = 0; i < portCount; ++i) {
        auto port = std::make_shared<CPort>();
        port->SetDirection(static_cast<int>(i & 1));
        port->SetInputValue(static_cast<PINVALUE>(i % 3));
        ports.push_back(port);
    }
    CSamplingResult ring;
    ring.ResizeRing();
    ring.Reset(portCount);
    for (std::uint32_t i = 0; i < CSamplingResult::kCapacity; ++i) ring.AddOnetimeResult(ports);
    for (auto _ : state) {
        ring.AddOnetimeResult(ports);
        benchmark::DoNotOptimize(ring.GetResult(CSamplingResult::kCapacity - 1).data());
    }
    state.counters["ports"] = portCount;
    state.counters["ring_bytes"] = static_cast<double>(portCount) * CSamplingResult::kCapacity;
}
BENCHMARK(BM_AddOnetimeResult_FullRing)->Arg(8)->Arg(512)->Arg(2048);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_chains.clear();
    return 0;
}
