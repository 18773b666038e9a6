#include "probe_interface/shared_area.h"

#include <mutex>
#include <set>

#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"
#include "base/messages.h"

namespace quordll {

namespace {

// Once a process for each area: every handle maps the areas again.
void ReportForeignArea(const std::string& systemName, const char* withoutIt) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.insert(systemName).second) {
            return;
        }
    }
    ShowWarning("quordll: the shared memory " + DescribeIpcObject(IpcName(systemName)) +
                " is not this user's own: " + withoutIt);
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
    if (!mapped && m_error == std::errc::permission_denied) {
        ReportForeignArea(system, withoutIt);
    }
    return mapped;
}

}  // namespace quordll
