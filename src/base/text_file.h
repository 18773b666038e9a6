#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

// Line reader of 8-bit text files. A file is read through one window of kBufferSize bytes
// (larger only while a single line is longer), so reading a large file makes no buffer of
// its size. Lines come back as UTF-8 (UTF-8 when the bytes are valid UTF-8, else code page
// 932).
//
// Line ends: when the first kChunkSize bytes hold a CR LF pair the file is in CR-LF mode,
// where a line ends at CR, LF or NUL and one further terminator byte directly behind it
// belongs to the same end; otherwise every CR, LF or NUL ends a line. A final line without
// terminator is returned.
//
// In text mode (SetTextMode, for files the program writes as text) lines end as a text-mode
// file reads them: only LF ends a line, and a CR directly before it belongs to the end.
class CTextFile {
public:
    static constexpr std::size_t kChunkSize = 4096;
    static constexpr std::size_t kBufferSize = 64 * 1024;

    CTextFile() = default;
    ~CTextFile();
    CTextFile(const CTextFile&) = delete;
    CTextFile& operator=(const CTextFile&) = delete;

    // Opens a regular file (a link is followed) without blocking; false for one that cannot
    // be opened and for a FIFO, device or folder, which are never read. A read error counts
    // as the end of the file. A file of more than limit bytes is refused (file_too_large)
    // before it is read.
    bool Open(const std::filesystem::path& path, std::uint64_t limit = UINT64_MAX);
    // Why the last Open failed.
    const std::error_code& GetOpenError() const { return m_openError; }
    // Reads the given bytes as if they were a file's contents (the bytes must outlive the
    // reader).
    void OpenMemory(std::string_view bytes);
    // The next line without its terminator; false at the end of the file when no character
    // of a new line was read.
    bool ReadLine(std::string& line);
    // Releases the file; later reads find the end of the file.
    void Close();
    // The bytes not yet returned as lines (from the file's size when it was opened): at
    // least as many as the rest of the file's lines hold.
    std::size_t BytesLeft() const;

    void SetTextMode(bool on) { m_textMode = on; }
    void SetFilePath(const std::filesystem::path& path) { m_path = path; }
    const std::filesystem::path& GetFilePath() const { return m_path; }

private:
    void Start();
    // Moves the unread bytes to the front of the buffer (growing it when they fill it) and
    // reads more behind them; false when nothing more came.
    bool Fill();
    bool ReadRawLine(std::string& raw);
    bool ReadTextModeLine(std::string& raw);

    std::filesystem::path m_path;
    std::error_code m_openError;
    int m_fd = -1;
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_consumed = 0;  // file bytes before the window's start
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    const char* m_data = nullptr;  // the window: m_buffer, or the caller's bytes
    std::size_t m_size = 0;        // bytes in the window
    std::size_t m_pos = 0;         // first unread byte in the window
    bool m_eof = true;
    bool m_crlf = false;
    bool m_textMode = false;
    bool m_ascii = false;  // the whole window is ASCII, so no line of it needs decoding
};
