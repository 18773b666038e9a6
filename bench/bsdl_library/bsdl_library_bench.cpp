// Start-up of the BSDL library (reading both lists and the manufacturer list into the index)
// and the chain engine's look-up by IDCODE, over libraries of growing size.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/archive.h"
#include "engine/bsdl/bsdl_list_file.h"
#include "engine/bsdl/bsdl_manager.h"
#include "engine/bsdl/bsdl_manager_folders.h"

namespace {

// A library folder with `count` supplied entries (and a tenth as many user entries), removed
// when the object goes away.
class LibraryFolder {
public:
    // Writes the two list files and the manufacturer list under the names LoadLibrary's folders
    // are expected to hold. All of it happens before a case's loop, so it is not timed.
    explicit LibraryFolder(int count) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bsdl-bench-XXXXXX").string();
        m_path = ::mkdtemp(tmpl.data());
        std::filesystem::create_directories(m_path / kSystemLibraryFolderName);
        std::filesystem::create_directories(m_path / kUserLibraryFolderName);
        CBSDLFileInfoTable system, user;
        for (int i = 0; i < count; ++i) {
            CBSDLFileInfo e = Entry(i);
            // User entries are copies of supplied ones with the flag cleared: a count of 1000
            // gives 1000 supplied and 100 user entries, whose IDCODEs occur in both lists.
            if (i % 10 == 0) {
                e.m_systemLibrary = false;
                user.push_back(e);
            }
            system.push_back(Entry(i));
        }
        CBSDLFileinfoFile file;
        file.Write(m_path / kSystemLibraryFolderName / kLibraryListFileName, system);
        file.Write(m_path / kUserLibraryFolderName / kLibraryListFileName, user);
        CManufacturerInfoTable makers;
        // Entries use only codes 0 to 39; the other codes just give the list its length.
        for (std::uint32_t code = 0; code < 400; ++code)
            makers.push_back({code, "Manufacturer " + std::to_string(code)});
        Archive ar;
        makers.Serialize(ar);
        std::error_code ec;
        SaveArchiveFile(m_path / kSystemLibraryFolderName / kManufacturerListFileName, ar, ec);
    }
    ~LibraryFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& Path() const { return m_path; }

    // Devices of 40 manufacturers, three packages each.
    static CBSDLFileInfo Entry(int i) {
        const int device = i / 3;
        CBSDLFileInfo e;
        // Device number from bit 12, manufacturer from bit 1, and bit 0 set. Entry 7 is device 2
        // with PKG1, so its IDCODE is 0x2005. Entries 6 to 8 share that IDCODE and differ in
        // package. At the counts used here the device number stays below bit 28, leaving the
        // version field 0.
        e.m_idcode = (static_cast<std::uint32_t>(device) << 12) |
                     (static_cast<std::uint32_t>(device % 40) << 1) | 1;
        e.m_manufacturer = "Manufacturer " + std::to_string(device % 40);
        e.m_device = "DEVICE" + std::to_string(device);
        e.m_package = "PKG" + std::to_string(i % 3);
        e.m_bsdlFileName = e.m_device + ".bsd";
        e.m_compiledFileName = e.m_device + "_" + e.m_package + "_0.cbs";
        e.m_idcodeText = "X" + std::to_string(e.m_idcode);
        return e;
    }

private:
    std::filesystem::path m_path;
};

void BM_LoadLibrary(benchmark::State& state) {
    const LibraryFolder folder(static_cast<int>(state.range(0)));
    const auto user = folder.Path() / kUserLibraryFolderName;
    for (auto _ : state) {
        // A new manager each time, so every load starts from an empty index; making and destroying
        // it is timed as well.
        CBSDLManager manager;
        benchmark::DoNotOptimize(manager.LoadLibrary(folder.Path(), user));
    }
    // Counts supplied entries only, not the extra tenth in the user list.
    state.counters["entries"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LoadLibrary)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FindByDetectedIDCode(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const LibraryFolder folder(count);
    CBSDLManager manager;
    manager.LoadLibrary(folder.Path(), folder.Path() / kUserLibraryFolderName);
    int i = 0;
    // Entry(i) builds its strings inside the loop, so that cost is part of the figure.
    for (auto _ : state) {
        // A version field the library does not hold: the look-up falls back to version 0.
        const std::uint32_t idcode = LibraryFolder::Entry(i).m_idcode | 0x30000000;
        CBSDLFileInfoTable found;
        benchmark::DoNotOptimize(manager.FindByDetectedIDCode(idcode, found));
        // 7 shares no factor with 1000 or 10000, so i passes through all entries before repeating,
        // and a step above 3 asks for another device each time.
        i = (i + 7) % count;
    }
}
BENCHMARK(BM_FindByDetectedIDCode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
