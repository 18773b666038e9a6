// Clock throughput of the simulated board on a 1339-cell chain of three devices.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sim/board/sim_board.h"

namespace {

constexpr int kIrLength = 8;

// cells cells in groups of INPUT, OUTPUT3 and its CONTROL.
SimDeviceDescription Device(int cells, std::uint32_t idcode) {
    SimDeviceDescription d;
    d.irLength = kIrLength;
    d.idcode = idcode;
    d.instructions = {{"EXTEST", 0x00}, {"SAMPLE", 0x01}, {"IDCODE", 0x02}, {"BYPASS", 0xFF}};
    for (int i = 0; i < cells; ++i) {
        SimCell cell;
        const std::string group = std::to_string(i / 3);
        switch (i % 3) {
            case 0:
                cell.function = SimCellFunction::Input;
                cell.port = "I" + group;
                break;
            case 1:
                cell.function = SimCellFunction::Output3;
                cell.port = "O" + group;
                cell.control = i + 1 < cells ? i + 1 : -1;
                break;
            default:
                cell.function = SimCellFunction::Control;
                cell.safe = 0;
                break;
        }
        if (!cell.port.empty())
            d.ports.push_back({cell.port, {}});
        d.cells.push_back(cell);
    }
    return d;
}

// U1 445, U2 447, U3 447 cells (so every device starts a group at a multiple of three in the
// scan); each output of one device wired to an input of the next.
struct Chain {
    Chain() {
        const int cells[] = {445, 447, 447};
        for (int d = 0; d < 3; ++d) {
            board.AddDevice("U" + std::to_string(d + 1), Device(cells[d], 0x10000001u + 2u * d));
            length += cells[d];
        }
        for (int d = 0; d < 2; ++d) {
            for (int g = 0; g < 148; ++g) {
                const std::string from = "U" + std::to_string(d + 1) + ".O" + std::to_string(g);
                const std::string to = "U" + std::to_string(d + 2) + ".I" + std::to_string(g);
                board.AddNet("N" + std::to_string(d) + "_" + std::to_string(g), {from, to});
            }
        }
        board.SetNetSource("N0_0", SignalSource::Clock(1.0));
        const std::uint8_t reset = 0x1F;  // five cycles of TMS 1, one of 0: Run-Test/Idle
        board.Clock(&reset, &reset, nullptr, 6);
    }

    // From Run-Test/Idle: the lead-in, n shift cycles (the last with TMS 1), Update, Idle.
    void Program(const std::vector<bool>& lead, std::size_t n) {
        bits = lead.size() + n + 2;
        tms.assign((bits + 7) / 8, 0);
        tdi.assign((bits + 7) / 8, 0);
        tdo.assign((bits + 7) / 8, 0);
        for (std::size_t i = 0; i < lead.size(); ++i) {
            if (lead[i])
                tms[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        }
        auto set = [&](std::size_t i) { tms[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8)); };
        set(lead.size() + n - 1);
        set(lead.size() + n);
        // Every driver enabled (control cells 1), every other output high.
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = lead.size() + k;
            if (k % 3 == 2 || k % 6 == 1)
                tdi[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        }
    }

    void Run() { board.Clock(tms.data(), tdi.data(), tdo.data(), bits); }

    CSimBoard board;
    std::size_t length = 0;
    std::size_t bits = 0;
    std::vector<std::uint8_t> tms, tdi, tdo;
};

void Report(benchmark::State& state, std::size_t cyclesPerRun) {
    state.counters["cycles/s"] = benchmark::Counter(
        static_cast<double>(cyclesPerRun) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void SetInstructions(Chain& chain, std::uint8_t opcode) {
    chain.Program({1, 1, 0, 0}, 3 * kIrLength);
    std::fill(chain.tdi.begin(), chain.tdi.end(), 0);
    for (std::size_t i = 0; i < 3 * kIrLength; ++i) {
        if ((opcode >> (i % kIrLength)) & 1u) {
            chain.tdi[(4 + i) / 8] |= static_cast<std::uint8_t>(1u << ((4 + i) % 8));
        }
    }
    chain.Run();
}

// One SAMPLE or EXTEST scan of the whole boundary chain: capture, 1339 shift cycles, update.
// EXTEST with the same outputs every scan re-resolves no net, with one output toggling (a
// walking-one connection test) one net, with every output toggling all of them.
enum ScanKind { kSample, kExtestSame, kExtestOneToggling, kExtestAllToggling };

void BM_FullDrScan(benchmark::State& state) {
    const auto kind = static_cast<ScanKind>(state.range(0));
    Chain chain;
    SetInstructions(chain, kind == kSample ? 0x01 : 0x00);
    chain.Program({1, 0, 0}, chain.length);
    std::vector<std::uint8_t> other = chain.tdi;
    // Output data cells are those at 1 modulo 3; U2's first one is scan bit 447 + 1.
    for (std::size_t k = 1; k < chain.length; k += 3) {
        if (kind == kExtestAllToggling || k == 448)
            other[(3 + k) / 8] ^= static_cast<std::uint8_t>(1u << ((3 + k) % 8));
    }
    for (auto _ : state) {
        chain.Run();
        if (kind == kExtestOneToggling || kind == kExtestAllToggling)
            chain.tdi.swap(other);
        benchmark::DoNotOptimize(chain.tdo.data());
    }
    Report(state, chain.bits);
    const char* labels[] = {"SAMPLE", "EXTEST, same outputs", "EXTEST, one output toggling",
                            "EXTEST, every output toggling"};
    state.SetLabel(labels[kind]);
}
BENCHMARK(BM_FullDrScan)
    ->Arg(kSample)
    ->Arg(kExtestSame)
    ->Arg(kExtestOneToggling)
    ->Arg(kExtestAllToggling)
    ->Unit(benchmark::kMicrosecond);

void BM_IrScan(benchmark::State& state) {
    Chain chain;
    chain.Program({1, 1, 0, 0}, 3 * kIrLength);
    for (auto _ : state) {
        chain.Run();
        benchmark::DoNotOptimize(chain.tdo.data());
    }
    Report(state, chain.bits);
}
BENCHMARK(BM_IrScan)->Unit(benchmark::kMicrosecond);

// Shift-DR throughput over long runs (BYPASS selected: three one-bit registers).
void BM_ShiftThroughput(benchmark::State& state) {
    Chain chain;
    SetInstructions(chain, 0xFF);
    chain.Program({1, 0, 0}, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        chain.Run();
        benchmark::DoNotOptimize(chain.tdo.data());
    }
    Report(state, chain.bits);
}
BENCHMARK(BM_ShiftThroughput)->Arg(1 << 10)->Arg(1 << 16)->Unit(benchmark::kMicrosecond);

// One TAP move per Clock call, as a probe stepping TMS alone would do.
void BM_SingleCycles(benchmark::State& state) {
    Chain chain;
    const std::uint8_t tms = 0, tdi = 0;
    std::uint8_t tdo = 0;
    for (auto _ : state) {
        chain.board.Clock(&tms, &tdi, &tdo, 1);
        benchmark::DoNotOptimize(tdo);
    }
    Report(state, 1);
}
BENCHMARK(BM_SingleCycles);

}  // namespace

BENCHMARK_MAIN();
