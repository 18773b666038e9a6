// Figures of the model's hot paths: sorting port names in natural order (the make-group
// dialog's port set), group values of a scan result, and port look-ups by reference text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model/board.h"
#include "model/natural_compare.h"
#include "model/signal.h"

namespace {

// The fixed seed gives a build the same names at every run, so figures can be compared. Stems mix
// with numbers of one to three digits, as in "PA7_0" and "PA123_1", where plain text order and
// number order differ.
std::vector<std::string> PortNames(int count) {
    std::vector<std::string> names;
    std::mt19937 rng(7);
    const char* stems[] = {"PA", "PB", "DDR_DQ", "GPIO", "ADDR", "TDI"};
    for (int i = 0; i < count; ++i)
        names.push_back(std::string(stems[rng() % 6]) + std::to_string(rng() % 1000) + "_" +
                        std::to_string(i % 7));
    return names;
}

void BM_NaturalSort(benchmark::State& state) {
    const auto names = PortNames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Sorting works in place, so without a fresh copy the second pass would get a list already
        // in order. The copying is part of the measured time.
        auto copy = names;
        std::sort(copy.begin(), copy.end(), NaturalCompare::Compare);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NaturalSort)->Arg(100)->Arg(1000)->Arg(10000);

void BM_GroupValue(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    std::list<CPin> pins;
    // The second argument steps by 3: with 8 members it ends at 21, inside the 24 statuses built
    // below.
    for (int i = 0; i < members; ++i) pins.emplace_back("Dev0.P" + std::to_string(i), i * 3);
    CGroup group("BUS");
    group.SetPins(pins);
    std::vector<CPinStatus> statuses(static_cast<std::size_t>(members) * 3);
    // At multiples of 3 the second argument is 0 and the first alternates: entry 0 gets (0, 0),
    // entry 3 gets (1, 0).
    for (std::size_t i = 0; i < statuses.size(); ++i)
        statuses[i] = MakePinStatus(static_cast<int>(i % 2), static_cast<int>(i % 3));
    for (auto _ : state) {
        const GroupValue v = group.GetOutputValue(statuses);
        benchmark::DoNotOptimize(CGroup::FormatHex(v));
        benchmark::DoNotOptimize(CGroup::FormatBinary(v));
    }
}
BENCHMARK(BM_GroupValue)->Arg(8)->Arg(32)->Arg(64);

void BM_FindPortByReference(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    CBoard board;
    for (int d = 0; d < devices; ++d) {
        auto device = board.AddNewDevice("CHIP");
        device->SetChainIndex(d);
        for (int p = 0; p < 500; ++p) {
            auto port = std::make_shared<CPort>();
            port->SetPinName("B" + std::to_string(p));
            port->SetPortName("IO" + std::to_string(p));
            device->AddPort(port);
        }
    }
    // With 8 devices this is "Dev7", the last one added; it relies on AddNewDevice numbering names
    // from Dev0. "io499" differs in case from the stored "IO499".
    const std::string last = "Dev" + std::to_string(devices - 1);
    for (auto _ : state) benchmark::DoNotOptimize(board.FindPortByReference(last, "io499"));
}
BENCHMARK(BM_FindPortByReference)->Arg(1)->Arg(8)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
