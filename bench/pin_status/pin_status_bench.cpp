// SAMPLE of a 2000-port pin status list through the document and the whole road (engine,
// probe link, quordll, USB transport stand-in, simulated probe and board), and one sample
// added to a full sampling ring at 8, 512 and 2048 ports.
//
// "DocumentOnly" runs the document over an engine that answers at once: its own share.
// For the SAMPLE, "Time" is the wall time of the whole run and "CPU" the time of the calling
// thread alone: the host's share, without the simulated probe's thread and the waits for it.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/messages.h"
#include "pin_status/port_list.h"
#include "pin_status/port_list_doc.h"
#include "pin_status/sampling_result.h"
#include "unit/engine/jtag/chain_fixture.h"
#include "unit/engine/jtag/probe_stack.h"
#include "unit/pin_status/doc_fakes.h"

namespace {

constexpr std::size_t kListPorts = 2000;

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
// showing a list of the first kListPorts ports.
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

    bool Connect() {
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
        const std::size_t copies = (kListPorts - 1) / part.portCellmaps->size() + 1;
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
        if (ports.size() < kListPorts)
            return Fail("too few ports");
        ports.resize(kListPorts);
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

std::unique_ptr<ListOnChain> g_chain;

void BM_PortListSample_2000(benchmark::State& state) {
    if (!g_chain) {
        g_chain = std::make_unique<ListOnChain>();
        if (!g_chain->Connect())
            g_chain->doc.reset();
    }
    if (!g_chain->doc) {
        state.SkipWithError(g_chain->why.c_str());
        return;
    }
    for (auto _ : state) {
        g_chain->doc->ExecuteSample();
        if (g_chain->messages.count != 0)
            state.SkipWithError("SAMPLE failed");
    }
    state.counters["ports"] = static_cast<double>(g_chain->doc->GetPortList()->GetPortCount());
}
BENCHMARK(BM_PortListSample_2000)->Unit(benchmark::kMicrosecond);

// The document's own share: the same list over an engine that answers at once.
void BM_PortListSample_2000_DocumentOnly(benchmark::State& state) {
    if (!g_chain || !g_chain->doc) {
        state.SkipWithError("no chain");
        return;
    }
    ScriptedEngine instant;
    instant.record = false;
    TestDocHost host(g_chain->project.Devices(), instant);
    CPortListDoc doc(host);
    doc.SetPortList(g_chain->doc->GetPortList());
    for (auto _ : state) doc.ExecuteSample();
    state.counters["ports"] = static_cast<double>(doc.GetPortList()->GetPortCount());
}
BENCHMARK(BM_PortListSample_2000_DocumentOnly)->Unit(benchmark::kMicrosecond);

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
    g_chain.reset();
    return 0;
}
