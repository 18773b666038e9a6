#include "probe_interface/shared_area.h"

#include <cstdlib>

namespace quordll {

std::string SharedArea::SystemName(const std::string& name)
{
    const char* ns = std::getenv("KELMORA_QUORDLL_NAMESPACE");
    return (ns != nullptr && ns[0] != '\0') ? std::string(ns) + "." + name : name;
}

bool SharedArea::Map(const std::string& name, std::size_t layoutSize, std::size_t trailerSize,
                     const Initialiser& init)
{
    m_memory.Close();
    m_trailer = TrailerOffset(layoutSize);
    auto initializer = [&init](void* data, std::size_t) {
        if (init) {
            init(static_cast<std::uint8_t*>(data));
        }
        return true;
    };
    std::error_code ec;
    return m_memory.Open(SystemName(name), m_trailer + trailerSize, initializer, ec);
}

}  // namespace quordll
