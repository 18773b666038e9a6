#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/archive.h"
#include "base/files.h"
#include "engine/bsdl/bsdl_file_info.h"

// File error ids of the library lists (string-table ids, formatted with the file name).
enum : int {
    kFileErrorOpen = 2008,   // "%s Can't open the file."
    kFileErrorRead = 2024,   // "%s Can't read the file."
    kFileErrorWrite = 2025,  // "%s Can't write the file."
    kFileErrorTooLarge = kIdsFileTooLarge,
};

// Reader and writer of one archive-form list file. Each operation remembers the path and
// resets the error id; a failure leaves the id of what failed.
class CLibraryListFile {
public:
    int GetErrorId() const { return m_errorId; }
    const std::filesystem::path& GetFileName() const { return m_fileName; }
    // The error id's text formatted with the file name (a failed write with its reason);
    // empty without an error.
    std::string GetErrorMessage() const;
    // The file did not exist (as opposed to existing and failing to open or read).
    bool IsMissing() const { return m_missing; }

protected:
    // Reads the whole file and hands it to read, which throws ArchiveError on damage.
    bool Load(const std::filesystem::path& path, const std::function<void(Archive&)>& read);
    // Builds the archive with write and replaces the file atomically: when writing fails the
    // previous file stays whole.
    bool Store(const std::filesystem::path& path, const std::function<void(Archive&)>& write);

private:
    int m_errorId = 0;
    std::error_code m_writeError;  // why the last Store failed
    bool m_missing = false;
    std::filesystem::path m_fileName;
};

// The index list "cbsdl.lst" of a library folder.
class CBSDLFileinfoFile : public CLibraryListFile {
public:
    // On failure the table is unchanged.
    bool Read(const std::filesystem::path& path, CBSDLFileInfoTable& table);
    bool Write(const std::filesystem::path& path, const CBSDLFileInfoTable& table);
};

// The framework's array form of a table: a count, then every element's record. Each record
// takes at least minElementBytes, which bounds the count by the bytes left.
template <class T>
void SerializeTable(Archive& ar, std::vector<T>& table, std::size_t minElementBytes) {
    if (ar.IsStoring()) {
        ar.WriteCount(table.size());
    } else {
        table.clear();
        table.resize(ar.ReadCount(minElementBytes));
    }
    for (T& element : table) element.Serialize(ar);
}
