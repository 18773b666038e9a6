/*
 * Reads and writes list files through an in-memory archive, with the content handled by a
 * callback. Load brings the whole file into memory before parsing it, and Store builds the whole
 * archive before saving it. Both set the error state that GetErrorMessage turns into text, so the
 * message describes the last operation only.
 */
#include "engine/bsdl/bsdl_list_file.h"

#include <vector>

#include "base/archive.h"
#include "base/files.h"
#include "base/string_table.h"

namespace {

// A list of 100 000 registered files with long paths is under 20 MB.
constexpr std::uint64_t kMaxLibraryListBytes = 64 * 1024 * 1024;

}  // namespace

std::string CLibraryListFile::GetErrorMessage() const {
    if (m_errorId == 0) return {};
    if (m_errorId == kFileErrorTooLarge)
        return FileTooLargeMessage(m_fileName, kMaxLibraryListBytes);
    // Only a failed Store sets this reason, so a failed read falls through to the plain text of
    // its id.
    if (m_writeError)
        return CannotWriteMessage(m_fileName.string(), m_writeError);
    return FormatString(m_errorId, m_fileName.string().c_str());
}

bool CLibraryListFile::Load(const std::filesystem::path& path,
                            const std::function<void(Archive&)>& read) {
    m_fileName = path;
    m_errorId = 0;
    // A reason left from an earlier failed Store would make GetErrorMessage report a failed read
    // as a failed write.
    m_writeError.clear();
    std::error_code ec;
    m_missing = !std::filesystem::exists(path, ec);
    // Only regular files: opening a FIFO or a device would block or read without end.
    if (m_missing || !IsRegularFile(path)) {
        m_errorId = kFileErrorOpen;
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, kMaxLibraryListBytes, ec)) {
        m_errorId = ec == std::errc::file_too_large ? kFileErrorTooLarge : kFileErrorOpen;
        return false;
    }
    try {
        Archive ar(std::move(bytes));
        read(ar);
    } catch (const ArchiveError&) {
        m_errorId = kFileErrorRead;
        return false;
    }
    return true;
}

bool CLibraryListFile::Store(const std::filesystem::path& path,
                             const std::function<void(Archive&)>& write) {
    m_fileName = path;
    m_errorId = 0;
    m_missing = false;
    Archive ar;
    write(ar);
    std::error_code ec;
    if (!SaveArchiveFile(path, ar, ec)) {
        m_errorId = IsOpenError(ec) ? kFileErrorOpen : kFileErrorWrite;
        m_writeError = ec;
        return false;
    }
    return true;
}

bool CBSDLFileinfoFile::Read(const std::filesystem::path& path, CBSDLFileInfoTable& table) {
    // Serialize clears and resizes its table before the records are read, so damage midway leaves
    // a half-filled one; the caller's table is replaced only after success.
    CBSDLFileInfoTable loaded;
    if (!Load(path, [&](Archive& ar) { loaded.Serialize(ar); })) return false;
    table = std::move(loaded);
    return true;
}

bool CBSDLFileinfoFile::Write(const std::filesystem::path& path,
                              const CBSDLFileInfoTable& table) {
    return Store(path, [&](Archive& ar) {
        CBSDLFileInfoTable copy = table;  // Serialize serves both directions
        copy.Serialize(ar);
    });
}
