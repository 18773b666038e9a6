#include "engine/bsdl/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"

namespace {

void ZeroLineEnds(char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] == '\r' || p[i] == '\n') p[i] = 0;
}

bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

CTextFile::~CTextFile() {
    if (m_fd >= 0) ::close(m_fd);
}

std::size_t CTextFile::ReadChunk() {
    char* p = m_buffer->data();
    std::size_t got = 0;
    if (m_fd < 0) {
        got = std::min(kChunkSize, m_memory.size());
        std::memcpy(p, m_memory.data(), got);
        m_memory.remove_prefix(got);
        p[got] = 0;
        return got;
    }
    while (got < kChunkSize) {
        const ssize_t n = ::read(m_fd, p + got, kChunkSize - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    p[got] = 0;
    return got;
}

bool CTextFile::Open(const std::filesystem::path& path) {
    m_path = path;
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) return false;
    PrepareFirstChunk();
    return true;
}

void CTextFile::OpenMemory(std::string_view bytes) {
    m_memory = bytes;
    PrepareFirstChunk();
}

void CTextFile::PrepareFirstChunk() {
    m_buffer = std::make_unique<std::array<char, kChunkSize + 1>>();
    m_buffer->fill(0);
    const std::size_t n = ReadChunk();
    char* p = m_buffer->data();
    m_crlf = false;
    for (std::size_t i = 0; i + 1 < n && !m_crlf; ++i) m_crlf = p[i] == '\r' && p[i + 1] == '\n';
    ZeroLineEnds(p, n);
    m_pos = 0;
    m_end = n;
    m_lastChunk = false;
    m_skipPending = false;
}

bool CTextFile::ReadRawLine() {
    m_raw.clear();
    if (!m_buffer) return false;
    char* const p = m_buffer->data();
    bool nothingRead = true;
    for (;;) {
        if (m_pos >= m_end) {
            if (m_lastChunk) return !nothingRead;
            const std::size_t n = ReadChunk();
            if (n < kChunkSize) m_lastChunk = true;
            if (n == 0) return !nothingRead;
            ZeroLineEnds(p, n);
            m_pos = 0;
            m_end = n;
            if (m_skipPending) {
                m_skipPending = false;
                if (p[0] == 0) {
                    ++m_pos;
                    // The chunk held only the second byte of a split CR LF: no new line.
                    if (m_pos >= m_end) continue;
                }
            }
        }
        nothingRead = false;
        const char* start = p + m_pos;
        const std::size_t len = std::strlen(start);  // the chunk is zero-terminated
        m_raw.append(start, len);
        m_pos += len;
        if (m_pos >= m_end) continue;  // the line goes on in the next chunk
        ++m_pos;                       // the terminator
        if (!m_crlf) return true;
        if (m_pos >= m_end) {
            m_skipPending = true;
            return true;
        }
        if (p[m_pos] == 0) ++m_pos;
        return true;
    }
}

bool CTextFile::ReadLine(std::string& line) {
    if (!ReadRawLine()) {
        line.clear();
        return false;
    }
    // Decoding the whole line at once keeps a multibyte character split by a chunk boundary.
    if (IsAscii(m_raw) || IsValidUtf8(m_raw))
        line.assign(m_raw);
    else
        line = Cp932ToUtf8(m_raw);
    return true;
}

void CTextFile::Close() { m_buffer.reset(); }
