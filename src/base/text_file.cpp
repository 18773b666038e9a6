#include "base/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/byte_scan.h"
#include "base/text.h"

namespace {

// Every CR, LF or NUL byte ends a line.
std::size_t FindTerminator(const char* p, std::size_t n) {
    return byte_scan::FindAnyOf(p, n, '\r', '\n', 0);
}

bool IsTerminator(char c) {
    return c == '\r' || c == '\n' || c == 0;
}

// Everything the descriptor delivers up to its end or its first read error.
std::string ReadToEnd(int fd) {
    struct stat st {};
    const std::size_t expected =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
    std::string bytes(std::max<std::size_t>(expected + 1, CTextFile::kChunkSize), '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size())
            bytes.resize(2 * bytes.size());
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

bool CTextFile::Open(const std::filesystem::path& path) {
    m_path = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    m_contents = ReadToEnd(fd);
    ::close(fd);
    Start(m_contents);
    return true;
}

void CTextFile::OpenMemory(std::string_view bytes) {
    m_contents.clear();
    Start(bytes);
}

void CTextFile::Start(std::string_view text) {
    m_text = text;
    m_pos = 0;
    const std::size_t n = std::min(text.size(), kChunkSize);
    m_crlf = false;
    for (std::size_t i = 0; i + 1 < n && !m_crlf; ++i)
        m_crlf = text[i] == '\r' && text[i + 1] == '\n';
    m_ascii = byte_scan::IsAscii(text.data(), text.size());
}

bool CTextFile::ReadRawLine(std::string& raw) {
    raw.clear();
    const std::size_t end = m_text.size();
    if (m_pos >= end)
        return false;
    const char* const p = m_text.data();
    const std::size_t len = FindTerminator(p + m_pos, end - m_pos);
    raw.assign(p + m_pos, len);
    m_pos += len;
    if (m_pos >= end)
        return true;  // the final line has no terminator
    ++m_pos;
    if (m_crlf && m_pos < end && IsTerminator(p[m_pos]))
        ++m_pos;
    return true;
}

bool CTextFile::ReadLine(std::string& line) {
    if (!ReadRawLine(line))
        return false;
    if (!m_ascii && !byte_scan::IsAscii(line.data(), line.size()) && !IsValidUtf8(line))
        line = Cp932ToUtf8(line);
    return true;
}

void CTextFile::Close() {
    m_text = {};
    m_pos = 0;
    std::string().swap(m_contents);
}
