/*
 * Reserves stretches of the lent command buffer and moves its cursor past them.
 */
#include "engine/probe/command_buffer.h"

std::uint8_t* CommandBuffer::Take(std::size_t offset, std::size_t n) {
    if (m_base == nullptr) return nullptr;
    std::size_t at = offset < kSize ? offset : m_cursor;
    // Comparing with the bytes left cannot wrap for a huge n, as at + n could.
    if (n > kSize - at) return nullptr;
    m_cursor = at + n;
    return m_base + at;
}
