#include "probe_interface/shared_area.h"

#include "base/ipc/ipc_name.h"

namespace quordll {

bool SharedArea::Map(const std::string& name, std::size_t layoutSize, std::size_t trailerSize,
                     const Initialiser& init, Lifetime lifetime)
{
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
    return lifetime == Lifetime::kKept ? m_memory.OpenKept(system, size, initializer, m_error)
                                       : m_memory.Open(system, size, initializer, m_error);
}

}  // namespace quordll
