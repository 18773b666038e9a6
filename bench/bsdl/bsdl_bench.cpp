// Parse time and throughput of the BSDL reader over the vendor files and over generated
// descriptions of growing size, and the load time of their compiled files.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "engine/bsdl/bsdl_reader.h"
#include "engine/bsdl/cbs_file.h"

namespace fs = std::filesystem;

namespace {

// Times parsing BSDL text and loading compiled files. main calls RegisterAll first, which lists
// the vendor folder, writes the generated descriptions to a scratch folder and registers cases
// whose lambdas hold their own copies of the paths. The cases run later, inside
// RunSpecifiedBenchmarks, so the scratch files must outlive registration. ParseFile and
// ParseCorpus report bytes and page faults; LoadCompiled first writes its compiled file to the
// same scratch folder. The vendor folder comes from the environment variable, or from the built-in
// default when that is unset or empty.
fs::path VendorDir() {
    if (const char* env = std::getenv("KELMORA_VENDOR_BSDL_DIR"); env && *env)
        return env;
    return KELMORA_DEFAULT_VENDOR_BSDL_DIR;
}

class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp replaces the X characters in place, so it needs a writable string of our own
        // rather than a literal.
        std::string tmpl = (fs::temp_directory_path() / "bsdl-bench-XXXXXX").string();
        m_path = ::mkdtemp(tmpl.data());
    }
    ~ScratchDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

ScratchDir& Scratch() {
    // Made on first use and destroyed after main returns, so files written during registration are
    // still there when the cases run.
    static ScratchDir dir;
    return dir;
}

// A description with `cells` boundary cells: ports of three cells each (input, output3 and
// their control cell), laid out the way vendor files are.
std::string GeneratedBsdl(int cells) {
    // The division rounds down: 2500 cells give 833 ports and so 2499 cells. BOUNDARY_LENGTH is
    // written from ports * 3, not from cells, to agree with the cells listed.
    const int ports = cells / 3;
    std::string t;
    t += "-- generated\nentity GEN is\n  generic (PHYSICAL_PIN_MAP : string := \"PKG\");\n";
    t += "  port (TDI, TMS, TCK : in bit; TDO : out bit;\n";
    for (int p = 0; p < ports; ++p) t += "        IO" + std::to_string(p) + " : inout bit;\n";
    t += "        GND : linkage bit_vector (1 to 32));\n";
    t += "  use STD_1149_1_2001.all;\n";
    t += "  attribute PIN_MAP of GEN : entity is PHYSICAL_PIN_MAP;\n";
    t += "  constant PKG : PIN_MAP_STRING := \"TDI:1, TMS:2, TCK:3, TDO:4, \" &\n";
    // Each line ends in a comma inside the string and an & outside it, so the GND group after the
    // loop must follow to complete the constant.
    for (int p = 0; p < ports; ++p)
        t += "    \"IO" + std::to_string(p) + ":P" + std::to_string(p) + ", \" &\n";
    t += "    \"GND:(";
    // 32 pins, G0 to G31, to match the width of the GND vector declared in the port list.
    for (int i = 0; i < 32; ++i) t += (i ? ", G" : "G") + std::to_string(i);
    t += ")\";\n";
    t += "  attribute TAP_SCAN_IN of TDI : signal is true;\n"
         "  attribute TAP_SCAN_MODE of TMS : signal is true;\n"
         "  attribute TAP_SCAN_OUT of TDO : signal is true;\n"
         "  attribute TAP_SCAN_CLOCK of TCK : signal is (20.0e6, BOTH);\n"
         "  attribute INSTRUCTION_LENGTH of GEN : entity is 8;\n"
         "  attribute INSTRUCTION_OPCODE of GEN : entity is\n"
         "    \"BYPASS (11111111), EXTEST (00000000), SAMPLE (00000001), IDCODE (00000010)\";\n"
         "  attribute INSTRUCTION_CAPTURE of GEN : entity is \"XXXXXX01\";\n"
         "  attribute IDCODE_REGISTER of GEN : entity is\n"
         "    \"0001\" & \"0101010101010101\" & \"00000001001\" & \"1\";\n";
    t += "  attribute BOUNDARY_LENGTH of GEN : entity is " + std::to_string(ports * 3) + ";\n";
    t += "  attribute BOUNDARY_REGISTER of GEN : entity is\n";
    for (int p = 0; p < ports; ++p) {
        // Port 2 gets cells 6 (control), 7 (output3) and 8 (input), and cell 7 names cell 6 as its
        // control. The control cell's safe value 1 is also the value that turns the output to Z.
        const int base = p * 3;
        const std::string io = "IO" + std::to_string(p);
        // Only the last port's input cell closes the string with a semicolon; the others carry on
        // with a comma and &.
        const bool last = p + 1 == ports;
        t += "    \"" + std::to_string(base) + " (BC_1, *, control, 1), \" &  -- " + io + "\n";
        t += "    \"" + std::to_string(base + 1) + " (BC_1, " + io + ", output3, X, " +
             std::to_string(base) + ", 1, Z), \" &\n";
        t += "    \"" + std::to_string(base + 2) + " (BC_1, " + io + ", input, X)" +
             (last ? "\";\n" : ", \" &\n");
    }
    t += "end GEN;\n";
    return t;
}

fs::path WriteScratch(const std::string& name, const std::string& text) {
    const fs::path path = Scratch().Path() / name;
    std::error_code ec;
    WriteFileAtomic(path, text, ec);
    return path;
}

// The count runs over the whole life of the process, so callers take it before their loop and use
// the difference.
long MinorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Page faults per read: memory the allocator returned to the system and a read faulted in
// again.
void CountFaults(benchmark::State& state, long before) {
    // Avoids dividing by zero when no iteration ran.
    if (state.iterations() > 0)
        state.counters["faults/read"] =
            static_cast<double>(MinorFaults() - before) / static_cast<double>(state.iterations());
}

void ParseFile(benchmark::State& state, const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        state.SkipWithError("file not found");
        return;
    }
    const long faults = MinorFaults();
    for (auto _ : state) {
        // Reader and table are made anew in each iteration, so their allocation and release are
        // timed too, and the memory they take again shows in the fault count.
        CBSDLFile reader;
        CBSDLTable result;
        if (!reader.Read(path, result)) {
            state.SkipWithError(reader.GetErrorMessage().c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    CountFaults(state, faults);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// One iteration reads the whole list, so the time is for the set and not per file. Unlike in
// ParseFile, a file the reader rejects does not end the case, and its size still counts in the
// bytes.
void ParseCorpus(benchmark::State& state, const std::vector<fs::path>& files) {
    std::uint64_t bytes = 0;
    for (const fs::path& f : files) bytes += fs::file_size(f);
    const long faults = MinorFaults();
    for (auto _ : state) {
        for (const fs::path& f : files) {
            CBSDLFile reader;
            CBSDLTable result;
            reader.Read(f, result);
            benchmark::DoNotOptimize(result);
        }
    }
    CountFaults(state, faults);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Compiles the file once outside the timing, then times loading its compiled file.
void LoadCompiled(benchmark::State& state, const fs::path& bsdlPath, const std::string& name) {
    CBSDLFile reader;
    CBSDLTable result;
    // The check for an empty table guards result[0] below, which is the one description that gets
    // compiled.
    if (!reader.Read(bsdlPath, result) || result.empty()) {
        state.SkipWithError("source not readable");
        return;
    }
    // Sources with the same stem share this name; that works because each case writes the file
    // before it loads it.
    const fs::path cbs = Scratch().Path() / (name + ".cbs");
    CCBSDLFile file;
    file.Write(result[0], cbs);
    for (auto _ : state) {
        CBSDL loaded;
        if (!file.Read(loaded, cbs)) {
            state.SkipWithError("compiled file not readable");
            return;
        }
        benchmark::DoNotOptimize(loaded);
    }
    // Throughput is over the size of the compiled file, so it does not compare directly with the
    // parse cases, which count BSDL text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(cbs)));
}

void RegisterAll() {
    std::vector<fs::path> vendor;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty range instead of an exception, and
    // only the generated cases are registered.
    for (const auto& entry : fs::directory_iterator(VendorDir(), ec)) {
        const std::string ext = entry.path().extension().string();
        // Any regular file except .md is taken as a description, whatever its extension.
        if (entry.is_regular_file() && ext != ".md")
            vendor.push_back(entry.path());
    }
    // Directory order is unspecified; sorting keeps the case order the same between runs.
    std::sort(vendor.begin(), vendor.end());
    for (const fs::path& f : vendor) {
        benchmark::RegisterBenchmark(("Parse/" + f.filename().string()).c_str(),
                                     [f](benchmark::State& s) { ParseFile(s, f); });
    }
    if (!vendor.empty()) {
        benchmark::RegisterBenchmark("ParseCorpus",
                                     [vendor](benchmark::State& s) { ParseCorpus(s, vendor); });
    }
    for (int cells : {2500, 5000, 10000, 20000}) {
        const std::string name = "generated_" + std::to_string(cells);
        // Written while registering, before the arguments are read, so a filter on the command
        // line does not save this work.
        const fs::path path = WriteScratch(name + ".bsd", GeneratedBsdl(cells));
        benchmark::RegisterBenchmark(("ParseGenerated/" + std::to_string(cells)).c_str(),
                                     [path](benchmark::State& s) { ParseFile(s, path); });
        benchmark::RegisterBenchmark(
            ("LoadCompiledGenerated/" + std::to_string(cells)).c_str(),
            [path, name](benchmark::State& s) { LoadCompiled(s, path, name); });
    }
    for (const fs::path& f : vendor) {
        const std::string name = f.stem().string();
        benchmark::RegisterBenchmark(("LoadCompiled/" + f.filename().string()).c_str(),
                                     [f, name](benchmark::State& s) { LoadCompiled(s, f, name); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before RunSpecifiedBenchmarks, which only runs cases already registered.
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
