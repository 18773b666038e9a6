/*
 * Prepares the BSDL library the demo works on and adds the demo's parts to it. LoadLibrary picks
 * the supplied library or an empty folder, with the user's folder in both cases; RegisterParts
 * then registers the files one by one, and the first that fails ends the demo through Check.
 */
#include "library_steps.h"

#include <cstdio>

#include "base/files.h"
#include "engine/bsdl/bsdl_manager_folders.h"
#include "steps.h"

void LoadLibrary(CBSDLManager& library, DemoMessages& messages,
                 const std::filesystem::path& emptyFolder,
                 const std::filesystem::path& userFolder) {
    const std::filesystem::path beside = ProgramFolder();
    // The list file decides, not the folder: a library folder without its list counts as none.
    if (IsRegularFile(beside / kSystemLibraryFolderName / kLibraryListFileName)) {
        library.LoadLibrary(beside, userFolder);
        std::printf("BSDL library: the supplied library beside the program\n");
        return;
    }
    messages.quiet = true;
    library.LoadLibrary(emptyFolder, userFolder);
    messages.quiet = false;
    std::printf("BSDL library: none beside the program, a temporary one\n");
}

void RegisterParts(CBSDLManager& library, const std::filesystem::path& folder,
                   std::initializer_list<const char*> files) {
    for (const char* file : files) {
        CBSDLFileInfoTable entries;
        Check(library.RegisterBSDLFile(folder / file, entries),
              std::string("cannot register ") + file);
        for (const CBSDLFileInfo& e : entries)
            std::printf("  registered %s: %s (%s), %s\n", file, e.m_device.c_str(),
                        e.m_package.c_str(), IdcodeText(e.m_idcode).c_str());
    }
}
