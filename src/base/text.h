#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Text encodings. The core holds UTF-8 everywhere; UTF-16 only at archives and the edges.
// Invalid input never fails a conversion: it becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
bool IsValidUtf8(std::string_view bytes);
std::string Cp932ToUtf8(std::string_view bytes);
// The "ANSI code page" of old files: UTF-8 when the bytes are valid UTF-8, else code page 932.
std::string AnsiToUtf8(std::string_view bytes);

// Text files. Reading takes lines as a text-mode file gives them (LF ends a line, a CR
// directly before it belongs to the end, a lone CR is an ordinary character) and decodes
// as AnsiToUtf8; writing produces UTF-8 with CR LF and replaces the file atomically.
bool ReadTextFileLines(const std::filesystem::path& path, std::vector<std::string>& lines,
                       std::error_code& ec);
// The same, refusing a file of more than limit bytes (file_too_large) before reading it.
bool ReadTextFileLines(const std::filesystem::path& path, std::vector<std::string>& lines,
                       std::uint64_t limit, std::error_code& ec);
bool WriteTextFileLines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                        std::error_code& ec);
// The lines of a text file's bytes (a UTF-8 byte order mark dropped) and the bytes of lines,
// as the two functions above read and write them.
std::vector<std::string> TextFileLines(std::span<const std::uint8_t> bytes);
std::string TextFileBytes(const std::vector<std::string>& lines);
// Splits decoded text into lines ended by LF or CR LF; a final line without end is kept.
std::vector<std::string> SplitLines(std::string_view text);
