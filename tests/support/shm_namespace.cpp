#include "support/shm_namespace.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"

namespace {

// Where the objects live: the user's own folder, and where the C library keeps POSIX shared
// memory (objects made where there was no such folder) and named semaphores ("sem." prefix).
std::vector<std::filesystem::path> ObjectFolders() {
    std::vector<std::filesystem::path> folders = {"/dev/shm"};
    if (const std::string own = IpcFolder(); !own.empty()) {
        folders.emplace_back(own);
    }
    return folders;
}

}  // namespace

TestShmNamespace::TestShmNamespace() : m_name(NameOf(getpid())) {
    setenv("KELMORA_QUORDLL_NAMESPACE", m_name.c_str(), 1);
}

TestShmNamespace::~TestShmNamespace() {
    RemoveObjectsOf(m_name);
    const char* chosen = std::getenv("KELMORA_QUORDLL_NAMESPACE");
    if (chosen != nullptr && chosen[0] != '\0' && m_name != chosen) {
        RemoveObjectsOf(chosen);
    }
}

std::string TestShmNamespace::NameOf(pid_t pid) {
    return "test" + std::to_string(pid);
}

std::vector<std::string> TestShmNamespace::ObjectsOf(const std::string& ns) {
    // Objects of the namespace are named "<ns>.<name>" (without the leading '/').
    const std::string prefix = IpcName(ns + ".").substr(1);
    std::vector<std::string> names;
    for (const auto& path : PathsOf(prefix)) {
        names.push_back(path.filename().string());
    }
    return names;
}

std::vector<std::filesystem::path> TestShmNamespace::PathsOf(const std::string& prefix) {
    std::vector<std::filesystem::path> paths;
    for (const auto& folder : ObjectFolders()) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0 || name.rfind("sem." + prefix, 0) == 0) {
                paths.push_back(entry.path());
            }
        }
    }
    return paths;
}

void TestShmNamespace::RemoveObjectsOf(const std::string& ns) {
    for (const auto& path : PathsOf(IpcName(ns + ".").substr(1))) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
}
