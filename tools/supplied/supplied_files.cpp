// kelmora-supplied-files: builds what the program finds beside itself.
//
//   kelmora-supplied-files library FOLDER MAKERS SOURCE...
//       the supplied BSDL library FOLDER/cbsdls (index, compiled descriptions, the
//       manufacturer list from the text file MAKERS: lines of a hexadecimal JEP106 code, a
//       tab and the name, '#' comments) from the SOURCE files and every file of the SOURCE
//       folders; those named .bsd, .bsdl or .bsm in any case are read, and a file of another
//       name, or one that does not read, is reported and left out.
//   kelmora-supplied-files probe-files FOLDER
//       the files the probe link downloads to the (simulated) probe while it connects.
//   kelmora-supplied-files demo-project FOLDER OUT.kxs SERIAL
//       the demo board's project (devices U1 to U3 with their descriptions from the library
//       beside FOLDER, probe SERIAL) saved as OUT.kxs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/strings.h"
#include "engine/bsdl/bsdl_list_file.h"
#include "engine/bsdl/bsdl_manager.h"
#include "engine/bsdl/bsdl_manager_folders.h"
#include "engine/bsdl/manufacturer_info.h"
#include "engine/jtag/jtag_manager.h"
#include "project/jtag_project_engine.h"
#include "project/project.h"
#include "sim/program_files.h"

namespace {

namespace fs = std::filesystem;

// Messages go to standard error; questions take their default answer.
class PrintedMessages : public HeadlessMessageService {};

// The makers' text file; false (reported) when it does not read.
bool ReadManufacturers(const fs::path& path, CManufacturerInfoTable& table) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return false;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        const auto tab = line.find('\t');
        std::size_t used = 0;
        unsigned long code = 0;
        try {
            code = std::stoul(line.substr(0, tab), &used, 16);
        } catch (const std::exception&) {
            used = 0;
        }
        if (tab == std::string::npos || used != tab || code > 0x7FF || tab + 1 == line.size()) {
            std::fprintf(stderr, "%s:%d: not a code and a name\n", path.string().c_str(), number);
            return false;
        }
        table.AddUnique({static_cast<std::uint32_t>(code), line.substr(tab + 1)});
    }
    return true;
}

bool IsBsdlFileName(const fs::path& path) {
    const std::string extension = path.extension().string();
    return EqualsNoCase(extension, ".bsd") || EqualsNoCase(extension, ".bsdl") ||
           EqualsNoCase(extension, ".bsm");
}

// The files, a folder standing for its files (not those of its subfolders) in name order.
std::vector<fs::path> SourceFiles(const std::vector<fs::path>& sources) {
    std::vector<fs::path> files;
    for (const fs::path& source : sources) {
        if (!fs::is_directory(source)) {
            files.push_back(source);
            continue;
        }
        std::vector<fs::path> inFolder;
        for (const fs::directory_entry& entry : fs::directory_iterator(source))
            if (!entry.is_directory())
                inFolder.push_back(entry.path());
        std::sort(inFolder.begin(), inFolder.end());
        files.insert(files.end(), inFolder.begin(), inFolder.end());
    }
    return files;
}

int BuildLibrary(const fs::path& folder, const fs::path& makers,
                 const std::vector<fs::path>& sources) {
    const fs::path system = folder / kSystemLibraryFolderName;
    fs::remove_all(system);
    fs::create_directories(system);
    std::error_code ec;
    CManufacturerInfoTable manufacturers;
    if (!ReadManufacturers(makers, manufacturers))
        return 1;
    Archive list;
    manufacturers.Serialize(list);
    if (!WriteFileAtomic(system / kManufacturerListFileName, std::span(list.Bytes()), ec)) {
        std::fprintf(stderr, "cannot write the manufacturer list: %s\n", ec.message().c_str());
        return 1;
    }
    CBSDLFileinfoFile index;
    if (!index.Write(system / kLibraryListFileName, {})) {
        std::fprintf(stderr, "%s\n", index.GetErrorMessage().c_str());
        return 1;
    }
    // Registered as a user library into the supplied folder, then marked as supplied.
    CBSDLManager manager;
    manager.LoadLibrary(folder, system);
    CBSDLFileInfoTable all;
    int failed = 0;
    for (const fs::path& file : SourceFiles(sources)) {
        CBSDLFileInfoTable entries;
        if (!IsBsdlFileName(file)) {
            ++failed;
            std::fprintf(stderr, "left out (not a BSDL file name): %s\n", file.string().c_str());
        } else if (manager.RegisterBSDLFile(file, entries)) {
            all.AddUnique(entries);
        } else {
            ++failed;
            std::fprintf(stderr, "left out: %s\n", file.string().c_str());
        }
    }
    for (CBSDLFileInfo& entry : all) entry.m_systemLibrary = true;
    if (!index.Write(system / kLibraryListFileName, all)) {
        std::fprintf(stderr, "%s\n", index.GetErrorMessage().c_str());
        return 1;
    }
    std::printf("supplied BSDL library: %zu descriptions, %d files left out\n", all.size(), failed);
    return 0;
}

struct DemoPart {
    const char* reference;
    const char* entity;
};

int BuildDemoProject(const fs::path& folder, const fs::path& out, const std::string& serial) {
    CBSDLManager library;
    library.LoadLibrary(folder);
    CJTAGManager engine;
    engine.SetBSDLManager(&library);
    JTAGProjectEngine projectEngine(engine);
    auto project = std::make_shared<CProject>();
    project->SetServices(&projectEngine, nullptr);
    project->SetName("demo");
    for (const DemoPart& part :
         {DemoPart{"U1", "KLM_CPLD24"}, DemoPart{"U2", "KLM_BUF8"}, DemoPart{"U3", "KLM_SRAM16"}}) {
        std::string compiled;
        for (const CBSDLFileInfo* e : library.GetFileInfoManager().GetEntries())
            if (e->m_device == part.entity)
                compiled = e->m_compiledFileName;
        if (compiled.empty()) {
            std::fprintf(stderr, "%s is not in the library\n", part.entity);
            return 1;
        }
        auto device = project->AddDevice();
        device->SetBSDLFile(compiled);
        if (!projectEngine.AttachDeviceBSDL(device)) {
            std::fprintf(stderr, "%s does not load\n", part.entity);
            return 1;
        }
        project->SetDeviceReferenceName(device, part.reference);
    }
    project->RebuildAllPortsList();
    project->SetProbeSerial(serial);
    project->SetProbeClockText("1.04MHz");
    if (project->SaveToFile(out) != ProjectSaveResult::Saved)
        return 1;
    std::printf("demo project: %s\n", out.string().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    PrintedMessages messages;
    SetMessageService(&messages);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "library")
        return BuildLibrary(args[1], args[2], std::vector<fs::path>(args.begin() + 3, args.end()));
    if (args.size() == 2 && args[0] == "probe-files") {
        try {
            WriteSimProgramFiles(args[1]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (args.size() == 4 && args[0] == "demo-project")
        return BuildDemoProject(args[1], args[2], args[3]);
    std::fprintf(stderr,
                 "usage: kelmora-supplied-files library FOLDER MAKERS SOURCE...\n"
                 "       kelmora-supplied-files probe-files FOLDER\n"
                 "       kelmora-supplied-files demo-project FOLDER OUT.kxs SERIAL\n");
    return 2;
}
