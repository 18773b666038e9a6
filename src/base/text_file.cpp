/*
 * Hands out the lines of a file or of bytes in memory through one window, m_data with m_size
 * bytes, of which those before m_pos are used up. Open and OpenMemory first Close the previous
 * source, set up the window and let Start settle the line-end mode; ReadLine then finds the end of
 * a line, calls Fill when the window runs out, and decodes. Memory input leaves m_eof as Close set
 * it, so Fill returns at once and never touches the caller's bytes.
 */
#include "base/text_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/byte_scan.h"
#include "base/files.h"
#include "base/text.h"

namespace {

// Every CR, LF or NUL byte ends a line.
std::size_t FindTerminator(const char* p, std::size_t n) {
    return byte_scan::FindAnyOf(p, n, '\r', '\n', 0);
}

bool IsTerminator(char c) {
    return c == '\r' || c == '\n' || c == 0;
}

}  // namespace

CTextFile::~CTextFile() {
    Close();
}

bool CTextFile::Open(const std::filesystem::path& path, std::uint64_t limit) {
    Close();
    m_path = path;
    m_fd = OpenRegularFile(path, m_fileSize, m_openError);
    // Close sets m_fd to -1, so a refused file takes the failure return below.
    if (m_fd >= 0 && m_fileSize > limit) {
        Close();
        m_openError = std::make_error_code(std::errc::file_too_large);
    }
    if (m_fd < 0)
        return false;
    if (!m_buffer) {
        m_buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
        m_capacity = kBufferSize;
    }
    m_data = m_buffer.get();
    m_consumed = 0;
    m_eof = false;
    // A read may return few bytes; the loop goes on until Start has its full 4096 to judge, or the
    // file ends.
    while (m_size < kChunkSize && Fill()) {
    }
    Start();
    return true;
}

void CTextFile::OpenMemory(std::string_view bytes) {
    Close();
    m_data = bytes.data();
    m_size = bytes.size();
    m_ascii = byte_scan::IsAscii(m_data, m_size);
    Start();
}

void CTextFile::Start() {
    const std::size_t n = std::min(m_size, kChunkSize);
    m_crlf = false;
    // A CR as the chunk's last byte does not count, even if an LF follows it.
    for (std::size_t i = 0; i + 1 < n && !m_crlf; ++i)
        m_crlf = m_data[i] == '\r' && m_data[i + 1] == '\n';
}

bool CTextFile::Fill() {
    if (m_eof)
        return false;
    const std::size_t unread = m_size - m_pos;
    // When unread bytes fill the buffer, a single line is longer than it, so 65536 grows to
    // 131072. Otherwise they move to the front to make room.
    if (unread == m_capacity) {
        auto grown = std::make_unique_for_overwrite<char[]>(2 * m_capacity);
        std::memcpy(grown.get(), m_buffer.get(), unread);
        m_buffer = std::move(grown);
        m_capacity *= 2;
    } else if (m_pos > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_pos, unread);
    }
    m_data = m_buffer.get();
    // m_consumed + m_pos stays the same file position, which BytesLeft relies on.
    m_consumed += m_pos;
    m_pos = 0;
    m_size = unread;
    ssize_t n;
    do {
        n = ::read(m_fd, m_buffer.get() + m_size, m_capacity - m_size);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        m_eof = true;
        return false;
    }
    m_size += static_cast<std::size_t>(n);
    m_ascii = byte_scan::IsAscii(m_data, m_size);
    return true;
}

bool CTextFile::ReadRawLine(std::string& raw) {
    raw.clear();
    if (m_pos >= m_size && !Fill())
        return false;
    if (m_textMode)
        return ReadTextModeLine(raw);
    std::size_t searched = 0;  // bytes behind m_pos known to hold no terminator
    for (;;) {
        const std::size_t avail = m_size - m_pos;
        const std::size_t len =
            searched + FindTerminator(m_data + m_pos + searched, avail - searched);
        if (len == avail) {
            // Fill may move the bytes but keeps their distance from m_pos, so a long line is not
            // searched again from its start.
            searched = avail;
            if (Fill())
                continue;
            raw.assign(m_data + m_pos, avail);  // the final line has no terminator
            m_pos = m_size;
            return true;
        }
        // In CR-LF mode the byte behind the terminator decides where the end stops.
        if (m_crlf && len + 1 == avail && !m_eof) {
            searched = len;
            if (Fill())
                continue;
        }
        // In CR-LF mode "a\r\n\r\nb" gives "a", "" and "b".
        raw.assign(m_data + m_pos, len);
        m_pos += len + 1;
        if (m_crlf && m_pos < m_size && IsTerminator(m_data[m_pos]))
            ++m_pos;
        return true;
    }
}

bool CTextFile::ReadTextModeLine(std::string& raw) {
    std::size_t searched = 0;
    for (;;) {
        const char* start = m_data + m_pos;
        const std::size_t avail = m_size - m_pos;
        const void* lf = std::memchr(start + searched, '\n', avail - searched);
        if (lf == nullptr) {
            searched = avail;
            if (Fill())
                continue;
            // Fill may have moved the bytes, even to a new buffer, so start cannot be used here.
            raw.assign(m_data + m_pos, avail);  // the final line has no terminator
            m_pos = m_size;
            return true;
        }
        std::size_t len = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        m_pos += len + 1;
        if (len > 0 && start[len - 1] == '\r')
            --len;
        raw.assign(start, len);
        return true;
    }
}

bool CTextFile::ReadLine(std::string& line) {
    if (!ReadRawLine(line))
        return false;
    // The cheapest test comes first; each line picks its encoding by itself, whatever the other
    // lines hold.
    if (!m_ascii && !byte_scan::IsAscii(line.data(), line.size()) && !IsValidUtf8(line))
        line = Cp932ToUtf8(line);
    return true;
}

void CTextFile::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_fileSize = 0;
    m_consumed = 0;
    m_data = nullptr;
    m_size = 0;
    m_pos = 0;
    m_eof = true;
}

std::size_t CTextFile::BytesLeft() const {
    const std::size_t inWindow = m_size - m_pos;
    if (m_fd < 0)
        return inWindow;
    const std::uint64_t read = m_consumed + m_pos;
    const std::uint64_t left = m_fileSize > read ? m_fileSize - read : 0;
    // A file that grew after opening can have more in the window than its recorded size leaves.
    return std::max(inWindow, static_cast<std::size_t>(left));
}
