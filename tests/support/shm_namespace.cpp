#include "support/shm_namespace.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/ipc/ipc_name.h"

namespace {

// Where the C library keeps POSIX shared memory and named semaphores ("sem." prefix).
const std::filesystem::path kShmFolder = "/dev/shm";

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
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(kShmFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 || name.rfind("sem." + prefix, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

void TestShmNamespace::RemoveObjectsOf(const std::string& ns) {
    for (const auto& name : ObjectsOf(ns)) {
        std::error_code ec;
        std::filesystem::remove(kShmFolder / name, ec);
    }
}
