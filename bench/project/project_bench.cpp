// Figures of the project file: saving and opening a project of 10000 ports (and smaller and
// larger ones) with a pin status list over every port, a waveform pattern, groups and renamed
// ports, through the whole path (records, archive, atomic file write, BSDL attach per device).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "base/archive.h"
#include "base/messages.h"
#include "pin_status/port_list.h"
#include "project/project.h"
#include "waveform/wave_view_pattern.h"

namespace {

// Project sizes should be multiples of this, since MakeProject creates whole devices: 1000 ports
// give 2 devices, and a remainder would be dropped.
constexpr int kPortsPerDevice = 500;

// Attaches kPortsPerDevice generated ports to any device (a stand-in for the library).
class GeneratingEngine : public IProjectEngine {
public:
    bool ConnectProjectDevices(const DevicePtrList&, int&) override { return false; }
    bool ExecuteSample(const PortPtrList&) override { return true; }
    // Builds the ports in memory without reading the device's BSDL file name, so no parsing enters
    // the figures. MakeProject calls it directly; the projects also receive this engine through
    // SetServices.
    bool AttachDeviceBSDL(const std::shared_ptr<CDevice>& device) override {
        PortPtrList ports;
        ports.reserve(kPortsPerDevice);
        for (int i = 0; i < kPortsPerDevice; ++i) {
            auto port = std::make_shared<CPort>();
            const std::string name = "IO_" + std::to_string(i);
            port->SetPortName(name);
            port->SetOriginalName(name);
            port->SetPinName("P" + std::to_string(i));
            port->SetType(kPortInOut3);
            // Four neighbouring ports share a control cell: ports 0 to 3 use cell 0, and port 499
            // uses cell 124.
            port->SetControlCell(i / 4);
            port->SetDevice(device);
            ports.push_back(port);
        }
        device->SetPorts(ports);
        device->SetName("GEN" + std::to_string(kPortsPerDevice));
        device->SetBSDLIRLength(8);
        device->SetIRLength(8);
        return true;
    }
};

// The process id keeps two runs at the same time out of each other's files. Callers remove the
// whole folder when they finish, and the next call creates it again.
std::filesystem::path BenchFolder() {
    auto folder = std::filesystem::temp_directory_path() /
                  ("kelmora-project-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// Builds the same project for a given size, so saving, loading and rebuilding are measured on
// equal content. The engine must outlive the project's use of it, as it is handed over by pointer.
std::shared_ptr<CProject> MakeProject(GeneratingEngine& engine, int ports) {
    auto project = std::make_shared<CProject>();
    project->SetServices(&engine, nullptr);
    for (int d = 0; d < ports / kPortsPerDevice; ++d) {
        auto device = project->AddDevice();
        device->SetBSDLFile("gen.cbs");
        engine.AttachDeviceBSDL(device);
        // Renames every tenth port, 50 per device. The device number in the name keeps names apart
        // between devices, as in "SIG_3_40".
        for (int i = 0; i < kPortsPerDevice; i += 10)
            device->GetPorts()[i]->Rename("SIG_" + std::to_string(d) + "_" + std::to_string(i));
    }
    // Must come after the devices have their ports, because the list, the pattern and the groups
    // below are all filled from this result.
    project->RebuildAllPortsList();
    // A reference into the project's own list, not a copy, so the list must not be rebuilt while
    // it is in use below.
    const PortPtrList& all = project->GetAllPortsList()->GetPorts();
    project->NewPortList()->AddPorts(all);
    // The pattern takes the first tenth of the ports: 1000 of 10000.
    project->NewWavePattern()->AddPorts(PortPtrList(all.begin(), all.begin() + all.size() / 10));
    // Groups take eight consecutive ports without overlap, named by their first index: "bus0",
    // "bus8" and so on. The limit of 800 stops at 100 groups, so larger projects do not get more
    // of them.
    for (std::size_t g = 0; g + 8 <= all.size() && g < 800; g += 8)
        project->AddGroup("bus" + std::to_string(g),
                          PortPtrList(all.begin() + g, all.begin() + g + 8), kGroupHex);
    return project;
}

void BM_SaveProject(benchmark::State& state) {
    GeneratingEngine engine;
    auto project = MakeProject(engine, static_cast<int>(state.range(0)));
    const auto path = BenchFolder() / "save.kxs";
    // Each pass writes to the same path, so from the second pass on a save meets an existing file.
    for (auto _ : state) benchmark::DoNotOptimize(project->SaveToFile(path));
    // Needs the saved file, so it must stay before the folder is removed.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove_all(path.parent_path());
}
BENCHMARK(BM_SaveProject)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LoadProject(benchmark::State& state) {
    GeneratingEngine engine;
    const auto path = BenchFolder() / "load.kxs";
    // Written once before the timed loop; the project that produced it is a temporary and is gone
    // before loading starts.
    MakeProject(engine, static_cast<int>(state.range(0)))->SaveToFile(path);
    for (auto _ : state) {
        // A new project for each pass keeps a load from meeting data of the previous one. Creating
        // and destroying it is part of the measured time.
        auto project = std::make_shared<CProject>();
        project->SetServices(&engine, nullptr);
        benchmark::DoNotOptimize(project->LoadFromFile(path));
    }
    std::filesystem::remove_all(path.parent_path());
}
BENCHMARK(BM_LoadProject)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// "AllPorts" is rebuilt after every change of devices or ports.
void BM_RebuildAllPorts(benchmark::State& state) {
    GeneratingEngine engine;
    auto project = MakeProject(engine, static_cast<int>(state.range(0)));
    // Nothing changes between passes, so this is the cost of a rebuild over an unchanged project.
    for (auto _ : state) project->RebuildAllPortsList();
}
BENCHMARK(BM_RebuildAllPorts)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Opening a project that registers many scripts; with the second argument 1 every path
// after the first repeats it (one message for all).
void BM_LoadScripts(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    const bool duplicates = state.range(1) != 0;
    // The project is written value by value instead of being saved from a CProject. The order of
    // the writes is the format, so a change to what the loader reads must be made here at the same
    // position.
    Archive file;
    file.WriteInt(5);
    for (const char* text : {"scripts", "", ""}) file.WriteString(text);
    for (int i = 0; i < 3; ++i) file.WriteInt(0);  // devices, patterns, lists
    for (int i = 0; i < 4; ++i) file.WriteBool(false);
    file.WriteInt(0);  // groups
    file.WriteInt(count);
    // With duplicates the index stays 0 and the path is s0.py throughout; otherwise the paths run
    // from s0.py to s39999.py for a count of 40000.
    for (std::int32_t i = 0; i < count; ++i)
        file.WriteString("C:\\scripts\\s" + std::to_string(duplicates ? 0 : i) + ".py");
    file.WriteBool(false);
    file.WriteInt(0);  // connection tests
    GeneratingEngine engine;
    for (auto _ : state) {
        auto project = std::make_shared<CProject>();
        project->SetServices(&engine, nullptr);
        // Loads from bytes in memory, so reading a file from disk is not part of this figure.
        benchmark::DoNotOptimize(project->LoadFromBytes(file.Bytes(), "scripts.kxs"));
    }
}
BENCHMARK(BM_LoadScripts)
    ->Args({40000, 0})
    ->Args({160000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
