// Microseconds per ScanIrDr: the probe link's own work (over a library that answers at once)
// and the whole round trip through quordll, the USB stand-in and the simulated demo board.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/probe/byte_order.h"
#include "engine/probe/communicator.h"
#include "base/files.h"
#include "engine/probe/product_table.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"

// Declared by hand, so a change of its signature in demo_board.cpp must be repeated here.
std::shared_ptr<IJtagTarget> LoadDemoBoard();

namespace {

constexpr std::uint32_t kIrBits = 17;  // the demo chain's instruction registers

// Answers every command at once with status 0 and leaves the packet as the captured bits.
class AnsweringLibrary final : public IQuorLibrary {
public:
    int Open(int) override { return 0; }
    int Close() override { return 0; }
    int Sel(int) override { return 0; }
    // The caller gets a pointer into m_buffer, which stays owned by this object; that is why
    // RelBlf has nothing to free.
    int GetBlf(std::uint8_t** out) override {
        *out = m_buffer.data();
        return 0;
    }
    int RelBlf() override { return 0; }
    int AcreQuorId(int* id) override {
        *id = 1;
        return 0;
    }
    int DelQuorId() override { return 0; }
    int SelQuorId(int) override { return 0; }
    // Overwrites just the 16-bit status at the start of the packet. The Type3 calls forward here,
    // so the four packet commands answer alike.
    int Type1(std::uint8_t* buf, int, int) override {
        PutU16(buf, 0, 0);
        return 0;
    }
    int Type3_1(std::uint8_t* buf, int) override { return Type1(buf, 0, 0); }
    int Type3_2(std::uint8_t* buf, int) override { return Type1(buf, 0, 0); }
    int Type3_3(std::uint8_t* buf, int) override { return Type1(buf, 0, 0); }
    int RefStat(int* s, int* a, int* b) override {
        *s = *a = *b = 0;
        return 0;
    }
    int Cancel() override { return 0; }
    int EntryCallBackEmptyAns(VoidCallback) override { return 0; }
    bool SelConnectNo(int n) override { return n == 0; }
    // Must agree with SelConnectNo: number 0 is the one probe present, and other numbers report
    // product 0.
    std::uint32_t GetProductId(int n) override { return n == 0 ? 0xD001 : 0; }

private:
    std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(4352);
};

// Grants the semaphore at once, so no waiting enters the figures. The window mutex is never
// obtained, which leaves UnlockWindowMutex nothing to release.
class NoSync final : public ICancelSync {
public:
    bool PassSemaphore(std::chrono::milliseconds) override { return true; }
    bool SemaphoreHeldElsewhere() override { return false; }
    bool TryLockWindowMutex() override { return false; }
    void UnlockWindowMutex() override {}
};

// Timed loop shared by both benchmarks, so their difference comes from what lies behind the link.
// It reads the DR length first and the IR length second, the order in which Sizes passes them.
void Scan(benchmark::State& state, CQUORCommunicator& link) {
    const auto drBits = static_cast<std::uint32_t>(state.range(0));
    const auto irBits = static_cast<std::uint32_t>(state.range(1));
    // Bit counts are rounded up to whole 32-bit words: 1339 bits take (1339 + 31) / 32 = 42 words,
    // and 17 bits take one.
    const std::vector<std::uint32_t> irIn((irBits + 31) / 32, 0xFFFFFFFF), drIn((drBits + 31) / 32, 0);
    std::vector<std::uint32_t> ir = irIn, dr = drIn;
    for (auto _ : state) {
        // The scan works on these buffers in place, so they are refilled before each pass;
        // otherwise a pass would send what the previous one left there.
        std::memcpy(ir.data(), irIn.data(), 4 * ir.size());
        std::memcpy(dr.data(), drIn.data(), 4 * dr.size());
        const int r = link.ScanIrDr(ir.data(), irBits, dr.data(), drBits, 1, kIrBits, false);
        // SkipWithError does not leave the loop by itself, hence the break.
        if (r != 0) {
            state.SkipWithError("scan failed");
            break;
        }
        benchmark::DoNotOptimize(dr.data());
    }
}

void BM_ProbeLinkOwnWork(benchmark::State& state) {
    static AnsweringLibrary library;
    static NoSync sync;
    // Declared after library and sync, so it is destroyed before them. The statics also keep the
    // setup to one run, although the framework calls this function repeatedly.
    static CQUORCommunicator link(library, sync);
    // Enumeration runs once, on the first call, and its result is kept: after a failure the later
    // sizes are skipped with the same error.
    static const bool listed = [] {
        ProbeList list;
        return link.EnumerateProbes(list) == 0;
    }();
    if (!listed) {
        state.SkipWithError("no buffer");
        return;
    }
    Scan(state, link);
}

// The whole road: quordll frames the packet, the USB stand-in carries it over the bus socket,
// the simulated probe runs the TAP program on the demo board and answers.
struct SimulatedProbe {
    // The order matters: the program files and their folder come before ResolveProbeFiles, and the
    // probe is plugged in before the link opens and the list is refreshed. An early return leaves
    // connected false, which the benchmark reports as an error.
    SimulatedProbe() {
        // Program files of one empty block beside the "program".
        const std::string ecp(8, '\0');
        for (const char* name : {"KORUMAIN.ECP", "korucomn.ECP", "KORUSPD.SPD"}) {
            std::error_code ec;
            WriteFileAtomic(files / name, ecp, ec);
        }
        SetProgramFolderForTesting(files.Path());
        // Replaces the link's sleeps with nothing, so fixed pauses do not count as round-trip
        // time.
        link.SetSleepForTesting([](std::chrono::milliseconds) {});
        sim.AddProbe(UsbProbe("BENCH01", 0), LoadDemoBoard());
        link.Open();
        CLocalProbeInfo probes(link);
        if (!probes.Refresh() || probes.GetCount() == 0) return;
        CQUOR2Open params(probes.GetRecord(0));
        ResolveProbeFiles(params, false);
        connected = link.Connect(params) == 0 && link.ResetTap() == 0;
    }
    // The body runs before the members are destroyed, so the program folder setting is cleared
    // while the temporary folder object still exists.
    ~SimulatedProbe() { SetProgramFolderForTesting({}); }
    TempDir files;
    SimFixture sim;
    CQUORCommunicator link;
    bool connected = false;
};

void BM_QuordllRoundTrip(benchmark::State& state) {
    static SimulatedProbe probe;
    if (!probe.connected) {
        state.SkipWithError("simulated probe not reached");
        return;
    }
    Scan(state, probe.link);
}

// Three sizes vary the data length over the demo chain's 17 instruction bits; the last one makes
// both registers long, 8192 bits or 256 words each.
void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"dr_bits", "ir_bits"});
    for (std::int64_t cells : {100, 1339, 4000}) b->Args({cells, kIrBits});
    b->Args({8192, 8192});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ProbeLinkOwnWork)->Apply(Sizes);
BENCHMARK(BM_QuordllRoundTrip)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
