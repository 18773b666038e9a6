// kelmora-supplied-files: builds what the program finds beside itself.
//
//   kelmora-supplied-files library FOLDER BSDL...
//       the supplied BSDL library FOLDER/cbsdls (index, compiled descriptions, an empty
//       manufacturer list) from the BSDL files; a file that does not read is reported and
//       left out.
//   kelmora-supplied-files probe-files FOLDER
//       the files the probe link downloads to the (simulated) probe while it connects.
//   kelmora-supplied-files demo-project FOLDER OUT.kxs SERIAL
//       the demo board's project (devices U1 to U3 with their descriptions from the library
//       beside FOLDER, probe SERIAL) saved as OUT.kxs.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/files.h"
#include "base/messages.h"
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

int BuildLibrary(const fs::path& folder, const std::vector<fs::path>& bsdls) {
    const fs::path system = folder / kSystemLibraryFolderName;
    fs::remove_all(system);
    fs::create_directories(system);
    std::error_code ec;
    CManufacturerInfoTable manufacturers;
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
    for (const fs::path& bsdl : bsdls) {
        CBSDLFileInfoTable entries;
        if (manager.RegisterBSDLFile(bsdl, entries)) {
            all.AddUnique(entries);
        } else {
            ++failed;
            std::fprintf(stderr, "left out: %s\n", bsdl.string().c_str());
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
    if (args.size() >= 2 && args[0] == "library")
        return BuildLibrary(args[1], std::vector<fs::path>(args.begin() + 2, args.end()));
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
                 "usage: kelmora-supplied-files library FOLDER BSDL...\n"
                 "       kelmora-supplied-files probe-files FOLDER\n"
                 "       kelmora-supplied-files demo-project FOLDER OUT.kxs SERIAL\n");
    return 2;
}
