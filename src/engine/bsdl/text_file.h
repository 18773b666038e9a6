#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// Buffered line reader of 8-bit text files: 4096-byte chunks into one buffer, lines found in
// place without copying the chunk. Lines come back as UTF-8 (UTF-8 when the bytes are valid
// UTF-8, else code page 932).
//
// Line ends: when the first chunk holds a CR LF pair the file is in CR-LF mode, where a line
// ends at CR, LF or NUL and one further terminator byte directly behind it belongs to the same
// end; otherwise every CR, LF or NUL ends a line. A final line without terminator is returned.
class CTextFile {
public:
    static constexpr std::size_t kChunkSize = 4096;

    CTextFile() = default;
    ~CTextFile();
    CTextFile(const CTextFile&) = delete;
    CTextFile& operator=(const CTextFile&) = delete;

    // Opens the file read-only and reads its first chunk; false when it cannot be opened.
    bool Open(const std::filesystem::path& path);
    // Reads the given bytes as if they were a file's contents (the bytes must outlive the
    // reader).
    void OpenMemory(std::string_view bytes);
    // The next line without its terminator; false at the end of the file when no character
    // of a new line was read. A read error counts as the end of the file.
    bool ReadLine(std::string& line);
    // Releases the buffer; the file itself is closed by the destructor.
    void Close();

    void SetFilePath(const std::filesystem::path& path) { m_path = path; }
    const std::filesystem::path& GetFilePath() const { return m_path; }

private:
    std::size_t ReadChunk();
    bool ReadRawLine(std::string& raw);

    void PrepareFirstChunk();

    int m_fd = -1;
    std::string_view m_memory;  // source when opened over memory
    std::filesystem::path m_path;
    std::unique_ptr<std::array<char, kChunkSize + 1>> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_crlf = false;
    bool m_lastChunk = false;
    bool m_skipPending = false;
};
