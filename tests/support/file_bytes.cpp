/*
 * Reads whole files for tests, as bytes or as text, and supplies file names that cleanup code must
 * leave alone.
 */
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include "base/files.h"

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    std::error_code ec;
    // EXPECT rather than ASSERT, which cannot be used in a function returning a value.
    EXPECT_TRUE(ReadFileBytes(path, bytes, ec)) << path << ": " << ec.message();
    return bytes;
}

std::string FileText(const std::filesystem::path& path) { return AsString(FileBytes(path)); }

// "; save x\r\nabc" gives "abc"; text without that prefix, or without any CRLF, comes back whole.
std::string SavedText(const std::filesystem::path& path) {
    const std::string text = FileText(path);
    const std::size_t end = text.find("\r\n");
    return text.starts_with("; save ") && end != std::string::npos ? text.substr(end + 2) : text;
}

std::string AsString(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

const std::vector<std::string>& UserFilesLikeTemporaries() {
    static const std::vector<std::string> files = {
        ".notes.old2024-06",           ".bashrc.old1999-12",
        ".photo.jpg.old4242-1",        ".thesis.tmp31337-2",
        ".x.tmp99999-0",               ".keep.tmp2024-6-deadbeefdeadbeef",
        ".plan.old123-456-0123456789abcdef",
    };
    return files;
}
