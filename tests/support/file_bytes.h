#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The bytes of a file; empty, and a failed expectation naming the file, when it does not read.
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path);
// The same bytes as a string.
std::string FileText(const std::filesystem::path& path);
// FileText without the first line a connection test's save marks its files with.
std::string SavedText(const std::filesystem::path& path);
// Bytes as a string, as TempDir::Write takes them.
std::string AsString(const std::vector<std::uint8_t>& bytes);
// Hidden files a user may keep whose names look like temporary files of other programs or of
// earlier versions of this one: no save or open may remove them.
const std::vector<std::string>& UserFilesLikeTemporaries();
