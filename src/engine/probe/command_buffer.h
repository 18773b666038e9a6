#pragma once

#include <cstddef>
#include <cstdint>

// The 4352-byte command buffer that quordll lends for the life of the library, with the
// probe link's running cursor. Every probe command is written into it and its answer read
// back from it. The cursor never leaves the buffer.
class CommandBuffer {
public:
    static constexpr std::size_t kSize = 4352;
    // An offset at or beyond kSize given to a record means "continue at the cursor".
    static constexpr std::size_t kAtCursor = static_cast<std::size_t>(-1);

    bool IsSet() const { return m_base != nullptr; }
    void Set(std::uint8_t* base) {
        m_base = base;
        m_cursor = 0;
    }
    std::uint8_t* Data() const { return m_base; }
    std::size_t Cursor() const { return m_cursor; }
    std::uint8_t* CursorPtr() const { return m_base + m_cursor; }
    void SetCursor(std::size_t offset) { m_cursor = offset < kSize ? offset : 2; }
    // Moves the cursor to offset when it lies in the buffer; reserves n bytes at the cursor
    // and advances past them. Returns the reserved bytes, or nullptr when they do not fit
    // (the cursor then stays).
    std::uint8_t* Take(std::size_t offset, std::size_t n);

private:
    std::uint8_t* m_base = nullptr;
    std::size_t m_cursor = 0;
};
