#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Line reader of 8-bit text files: the whole file is read at once and lines are found in
// place. Lines come back as UTF-8 (UTF-8 when the bytes are valid UTF-8, else code page 932).
//
// Line ends: when the first kChunkSize bytes hold a CR LF pair the file is in CR-LF mode,
// where a line ends at CR, LF or NUL and one further terminator byte directly behind it
// belongs to the same end; otherwise every CR, LF or NUL ends a line. A final line without
// terminator is returned.
class CTextFile {
public:
    static constexpr std::size_t kChunkSize = 4096;

    CTextFile() = default;
    CTextFile(const CTextFile&) = delete;
    CTextFile& operator=(const CTextFile&) = delete;

    // Reads the whole file; false when it cannot be opened. A read error counts as the end
    // of the file.
    bool Open(const std::filesystem::path& path);
    // Reads the given bytes as if they were a file's contents (the bytes must outlive the
    // reader).
    void OpenMemory(std::string_view bytes);
    // The next line without its terminator; false at the end of the file when no character
    // of a new line was read.
    bool ReadLine(std::string& line);
    // Releases the contents; later reads find the end of the file.
    void Close();

    void SetFilePath(const std::filesystem::path& path) { m_path = path; }
    const std::filesystem::path& GetFilePath() const { return m_path; }

private:
    void Start(std::string_view text);
    bool ReadRawLine(std::string& raw);

    std::filesystem::path m_path;
    std::string m_contents;   // the file's bytes when opened from a file
    std::string_view m_text;  // what is read: m_contents or the caller's bytes
    std::size_t m_pos = 0;
    bool m_crlf = false;
    bool m_ascii = false;  // the whole text is ASCII, so no line needs decoding
};
