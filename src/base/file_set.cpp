#include "base/file_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "base/files.h"

namespace {

std::error_code LastError() {
    return std::error_code(errno, std::generic_category());
}

}  // namespace

CFileSetWrite::~CFileSetWrite() {
    RemoveTemporaries();
    for (const Entry& entry : m_entries) ::close(entry.folder);
}

bool CFileSetWrite::Add(const std::filesystem::path& folder, const std::string& name,
                        std::string_view bytes, std::error_code& ec) {
    const int fd = OpenFolder(folder, ec);
    if (fd < 0)
        return false;
    const bool added = AddAt(fd, name, bytes, ec);
    ::close(fd);
    return added;
}

bool CFileSetWrite::AddAt(int folder, const std::string& name, std::string_view bytes,
                          std::error_code& ec) {
    ec.clear();
    if (!IsPlainFileName(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        ec = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    Entry entry;
    entry.folder = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (entry.folder < 0) {
        ec = LastError();
        return false;
    }
    entry.name = name;
    entry.temp = WriteTemporaryFileAt(
        folder, name, name,
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), ec);
    if (entry.temp.empty()) {
        ::close(entry.folder);
        return false;
    }
    m_entries.push_back(std::move(entry));
    return true;
}

bool CFileSetWrite::Commit(std::error_code& ec, std::size_t& failed) {
    ec.clear();
    // A second link keeps each file that is replaced until every rename is done.
    for (Entry& entry : m_entries) {
        struct stat st {};
        if (::fstatat(entry.folder, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        std::string backup = TemporaryName(entry.name, "old");
        if (::linkat(entry.folder, entry.name.c_str(), entry.folder, backup.c_str(), 0) == 0)
            entry.backup = std::move(backup);
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        if (::renameat(entry.folder, entry.temp.c_str(), entry.folder, entry.name.c_str()) != 0) {
            ec = LastError();
            failed = i;
            Restore(i);
            RemoveTemporaries();
            return false;
        }
        entry.temp.clear();
    }
    for (Entry& entry : m_entries)
        if (!entry.backup.empty())
            ::unlinkat(entry.folder, entry.backup.c_str(), 0);
    for (Entry& entry : m_entries) entry.backup.clear();
    return true;
}

void CFileSetWrite::Restore(std::size_t count) {
    for (std::size_t i = count; i-- > 0;) {
        Entry& entry = m_entries[i];
        if (!entry.backup.empty()) {
            ::renameat(entry.folder, entry.backup.c_str(), entry.folder, entry.name.c_str());
            entry.backup.clear();
        } else {
            ::unlinkat(entry.folder, entry.name.c_str(), 0);
        }
    }
}

void CFileSetWrite::RemoveTemporaries() {
    for (Entry& entry : m_entries) {
        if (!entry.temp.empty())
            ::unlinkat(entry.folder, entry.temp.c_str(), 0);
        if (!entry.backup.empty())
            ::unlinkat(entry.folder, entry.backup.c_str(), 0);
        entry.temp.clear();
        entry.backup.clear();
    }
}
