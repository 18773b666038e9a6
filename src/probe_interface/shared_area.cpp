#include "probe_interface/shared_area.h"

#include <mutex>
#include <set>

#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"
#include "probe_interface/program_warnings.h"

namespace quordll {

namespace {

// Why an area was refused, for the user; empty for what the user cannot see to.
std::string RefusalText(const std::string& systemName, const std::error_code& error,
                        const char* withoutIt) {
    const std::string area = "quordll: the shared memory " + DescribeIpcObject(IpcName(systemName));
    if (error == std::errc::permission_denied) {
        std::string text = area + " is not this user's own: " + withoutIt;
        if (IpcFolder().empty()) {
            text += "; no folder of this user's own could be had for it: " + IpcFolderProblem();
        }
        return text;
    }
    if (error == std::errc::cross_device_link) {
        return area + " is in use by programs of another pid namespace (a container or "
                      "sandbox), which this one cannot tell alive or dead: " +
               withoutIt + "; give each namespace an XDG_RUNTIME_DIR of its own";
    }
    if (error == std::errc::no_such_process) {
        return "quordll: /proc does not show this process's pid namespace, so the users of the "
               "probe cannot be told alive or dead: " +
               std::string(withoutIt) + "; mount a /proc of the namespace's own";
    }
    return {};
}

// Once a process for each area: every handle maps the areas again.
void ReportRefusedArea(const std::string& systemName, const std::error_code& error,
                       const char* withoutIt) {
    const std::string text = RefusalText(systemName, error, withoutIt);
    if (text.empty()) {
        return;
    }
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.insert(systemName).second) {
            return;
        }
    }
    ShowProgramWarning(text);
}

}  // namespace

bool SharedArea::Map(const std::string& name, std::size_t layoutSize, std::size_t trailerSize,
                     const Initialiser& init, Lifetime lifetime, const char* withoutIt) {
    m_memory.Close();
    m_trailer = TrailerOffset(layoutSize);
    auto initializer = [&init](void* data, std::size_t) {
        if (init) {
            init(static_cast<std::uint8_t*>(data));
        }
        return true;
    };
    const std::string system = SharedObjectName(name);
    const std::size_t size = m_trailer + trailerSize;
    const bool mapped = lifetime == Lifetime::kKept
                            ? m_memory.OpenKept(system, size, initializer, m_error)
                            : m_memory.Open(system, size, initializer, m_error);
    if (!mapped) {
        ReportRefusedArea(system, m_error, withoutIt);
    }
    return mapped;
}

}  // namespace quordll
