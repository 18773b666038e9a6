#include "engine/bsdl/bsdl_manager_folders.h"

#include <unistd.h>

#include <cstdlib>

namespace {

bool IsWritableFolder(const std::filesystem::path& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::filesystem::path ChooseUserLibraryFolder(const std::filesystem::path& libraryFolder,
                                              bool besideProgramWritable,
                                              const char* xdgDataHome, const char* home) {
    if (besideProgramWritable) return libraryFolder / kUserLibraryFolderName;
    std::filesystem::path dataHome;
    // The XDG rule: a relative XDG_DATA_HOME is invalid and ignored.
    if (xdgDataHome && *xdgDataHome && std::filesystem::path(xdgDataHome).is_absolute())
        dataHome = xdgDataHome;
    else if (home && *home)
        dataHome = std::filesystem::path(home) / ".local" / "share";
    else
        return libraryFolder / kUserLibraryFolderName;
    return dataHome / "Dunmere" / "Kelmora" / kUserLibraryFolderName;
}

std::filesystem::path UserLibraryFolder(const std::filesystem::path& libraryFolder) {
    const auto beside = libraryFolder / kUserLibraryFolderName;
    std::error_code ec;
    const bool writable = std::filesystem::is_directory(beside, ec)
                              ? IsWritableFolder(beside)
                              : IsWritableFolder(libraryFolder);
    return ChooseUserLibraryFolder(libraryFolder, writable, std::getenv("XDG_DATA_HOME"),
                                   std::getenv("HOME"));
}
