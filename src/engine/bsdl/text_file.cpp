/*
 * Reads text from a file descriptor or from memory in chunks and hands it out line by line. Open
 * or OpenMemory must come first: both go through PrepareFirstChunk, which allocates the buffer,
 * fills it and settles the line-end mode for the whole input. ReadRawLine then joins the pieces of
 * a line across chunks, refilling through ReadChunk, and ReadLine decodes the result.
 */
#include "engine/bsdl/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "engine/bsdl/byte_scan.h"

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
    if (m_fd >= 0)
        ::close(m_fd);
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
    // read may return fewer bytes than asked before the end, and ReadRawLine takes a short chunk
    // as the last one, so the loop goes on until the chunk is full or the input ends or fails.
    while (got < kChunkSize) {
        const ssize_t n = ::read(m_fd, p + got, kChunkSize - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    p[got] = 0;
    return got;
}

bool CTextFile::Open(const std::filesystem::path& path) {
    m_path = path;
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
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
    m_pos = 0;
    m_end = n;
    m_lastChunk = false;
    m_skipPending = false;
}

bool CTextFile::ReadRawLine(std::string& raw) {
    raw.clear();
    if (!m_buffer)
        return false;
    const char* const p = m_buffer->data();
    // Tells an empty line from the end of the file: "a\n\n" gives "a", then "", then false.
    bool nothingRead = true;
    for (;;) {
        if (m_pos >= m_end) {
            if (m_lastChunk)
                return !nothingRead;
            const std::size_t n = ReadChunk();
            if (n < kChunkSize)
                m_lastChunk = true;
            if (n == 0)
                return !nothingRead;
            m_pos = 0;
            m_end = n;
            // The last line ended at the very end of the previous chunk, so the second byte of its
            // line end, if there is one, is the first byte here.
            if (m_skipPending) {
                m_skipPending = false;
                if (IsTerminator(p[0])) {
                    ++m_pos;
                    // The chunk held only the second byte of a split CR LF: no new line.
                    if (m_pos >= m_end)
                        continue;
                }
            }
        }
        nothingRead = false;
        const std::size_t len = FindTerminator(p + m_pos, m_end - m_pos);
        raw.append(p + m_pos, len);
        m_pos += len;
        if (m_pos >= m_end)
            continue;  // the line goes on in the next chunk
        ++m_pos;       // the terminator
        if (!m_crlf)
            return true;
        if (m_pos >= m_end) {
            m_skipPending = true;
            return true;
        }
        // In this mode "b\n\nc" gives just "b" and "c", as the second LF counts with the first.
        if (IsTerminator(p[m_pos]))
            ++m_pos;
        return true;
    }
}

bool CTextFile::ReadLine(std::string& line) {
    if (!ReadRawLine(line))
        return false;
    // Decoding the whole line at once keeps a multibyte character split by a chunk boundary.
    if (!byte_scan::IsAscii(line.data(), line.size()) && !IsValidUtf8(line))
        line = Cp932ToUtf8(line);
    return true;
}

void CTextFile::Close() {
    // Without a buffer ReadRawLine returns false, so no line can be read after this.
    m_buffer.reset();
}
