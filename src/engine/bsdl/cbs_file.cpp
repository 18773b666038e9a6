/*
 * Loads and saves a single CBSDL record through an in-memory Archive and keeps the outcome for the
 * error getters. Read and Write both start by clearing the last error and storing the path, so
 * GetErrorMessage describes the latest call. The bytes pass whole between file and archive, and
 * the record's own Serialize does the rest in both directions.
 */
#include "engine/bsdl/cbs_file.h"

#include <system_error>
#include <vector>

#include "base/archive.h"
#include "base/files.h"
#include "base/string_table.h"

namespace {

constexpr int kErrorOpen = 2008;
constexpr int kErrorRead = 2024;
constexpr int kErrorWrite = 2025;
// A compiled description holds what its BSDL file does in a similar size: a few MB at most.
constexpr std::uint64_t kMaxCbsFileBytes = 64 * 1024 * 1024;

}  // namespace

bool CCBSDLFile::Read(CBSDL& target, const std::filesystem::path& path) {
    m_errorId = 0;
    m_writeError.clear();
    m_path = path;
    std::vector<std::uint8_t> bytes;
    std::error_code ec;
    if (!ReadFileBytes(path, bytes, kMaxCbsFileBytes, ec)) {
        m_errorId = ec == std::errc::file_too_large ? kIdsFileTooLarge
                    : IsOpenError(ec)               ? kErrorOpen
                                                    : kErrorRead;
        return false;
    }
    // Serialize may throw halfway through a cut-off record, so it fills a copy, and target changes
    // only once the whole record is in.
    CBSDL loaded = target;
    try {
        Archive ar(std::move(bytes));
        loaded.Serialize(ar);
    } catch (const ArchiveError&) {
        m_errorId = kErrorRead;
        return false;
    } catch (const std::bad_alloc&) {
        m_errorId = kErrorRead;
        return false;
    }
    target = std::move(loaded);
    return true;
}

bool CCBSDLFile::Write(const CBSDL& source, const std::filesystem::path& path) {
    m_errorId = 0;
    m_writeError.clear();
    m_path = path;
    Archive ar;
    CBSDL copy = source;  // Serialize is two-way and takes a mutable record
    copy.Serialize(ar);
    std::error_code ec;
    if (!WriteFileAtomic(path, ar.Bytes(), ec)) {
        m_errorId = IsOpenError(ec) ? kErrorOpen : kErrorWrite;
        m_writeError = ec;
        return false;
    }
    return true;
}

std::string CCBSDLFile::GetErrorMessage() const {
    if (m_errorId == 0)
        return {};
    if (m_errorId == kIdsFileTooLarge)
        return FileTooLargeMessage(m_path, kMaxCbsFileBytes);
    // Set by a failed Write alone and cleared by Read, so a failed read falls through to the table
    // text.
    if (m_writeError)
        return CannotWriteMessage(m_path.string(), m_writeError);
    return FormatString(m_errorId, m_path.string().c_str());
}
