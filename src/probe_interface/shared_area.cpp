#include "probe_interface/shared_area.h"

#include <mutex>
#include <set>

#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"
#include "base/messages.h"

namespace quordll {

namespace {

// Once a process for each area: every handle maps the areas again.
void ReportRefusedArea(const std::string& systemName, const std::error_code& error,
                       const char* withoutIt) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.insert(systemName).second) {
            return;
        }
    }
    const std::string area = "quordll: the shared memory " + DescribeIpcObject(IpcName(systemName));
    if (error == std::errc::permission_denied) {
        std::string text = area + " is not this user's own: " + withoutIt;
        if (IpcFolder().empty()) {
            text += "; no folder of this user's own could be had for it: " + IpcFolderProblem();
        }
        ShowWarning(text);
    } else if (error == std::errc::cross_device_link) {
        ShowWarning(area + " is in use by programs of another pid namespace (a container or "
                           "sandbox), which this one cannot tell alive or dead: " +
                    withoutIt + "; give each namespace an XDG_RUNTIME_DIR of its own");
    } else if (error == std::errc::no_such_process) {
        ShowWarning("quordll: /proc does not show this process's pid namespace, so the users of "
                    "the probe cannot be told alive or dead: " + std::string(withoutIt) +
                    "; mount a /proc of the namespace's own");
    }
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
