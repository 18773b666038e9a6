#include "engine/bsdl/bsdl_manager_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool IsWritableFolder(const std::filesystem::path& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// The user's home folder from the password database; empty when the user has no entry.
std::string PasswordHome(uid_t user) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    return found->pw_dir;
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
        return {};
    return dataHome / "Dunmere" / "Kelmora" / kUserLibraryFolderName;
}

bool IsUsableBesideProgram(const std::filesystem::path& libraryFolder, uid_t user) {
    const auto beside = libraryFolder / kUserLibraryFolderName;
    struct stat st {};
    if (::lstat(beside.c_str(), &st) != 0)
        return errno == ENOENT && IsWritableFolder(libraryFolder);
    // Another user's folder (or a link) would take this user's registrations, and hand this
    // user whatever descriptions that user put there.
    return S_ISDIR(st.st_mode) && st.st_uid == user && IsWritableFolder(beside);
}

std::filesystem::path UserLibraryFolder(const std::filesystem::path& libraryFolder) {
    const uid_t user = ::getuid();
    const char* home = std::getenv("HOME");
    const std::string fromPasswords = home && *home ? std::string() : PasswordHome(user);
    return ChooseUserLibraryFolder(libraryFolder, IsUsableBesideProgram(libraryFolder, user),
                                   std::getenv("XDG_DATA_HOME"),
                                   fromPasswords.empty() ? home : fromPasswords.c_str());
}
