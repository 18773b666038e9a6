#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/files.h"

// Files written together or not at all. Add writes each file whole to a temporary file
// beside its target; Commit keeps every file that stands at a target under a second name
// (a second link, or a copy where the link is refused), and only then renames the new files
// into place. When a step fails, the files already replaced are put back, so every target is
// as it was; a file that cannot be put back keeps its old version under the second name, as
// its only copy, and NotPutBack names both. Temporary files that were not committed are
// removed when the set goes away. The first file added into a folder removes the leftovers
// of dead writers there (RemoveLeftoversOfDeadWriters): one listing per folder.
class CFileSetWrite {
public:
    CFileSetWrite() = default;
    ~CFileSetWrite();
    CFileSetWrite(const CFileSetWrite&) = delete;
    CFileSetWrite& operator=(const CFileSetWrite&) = delete;

    // The file name under the folder. False with ec set, and nothing left behind, when the
    // folder cannot be opened, the name is not plain (invalid_argument) or already in the set
    // (file_exists), a folder stands at the name (is_a_directory), a link
    // (too_many_symbolic_link_levels: a link is never followed nor replaced), something else
    // that is not a regular file (no_such_device_or_address), or the write fails
    // (no_space_on_device, ...).
    bool Add(const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
             std::error_code& ec);
    // The set's descriptor of a folder, opened at its first use: the files added under one
    // path all go into the folder it named then. -1 with ec set when it cannot be opened.
    int Folder(const std::filesystem::path& folder, std::error_code& ec);
    // Add under an open folder (the set keeps its own descriptor, or uses its own that Folder
    // gave). target, when given, is the regular file the caller found at the name, without
    // following a link, or nothing (st_mode 0): it is then not looked at again before the
    // commit; targetFd, when given, a read-only descriptor of it that the set takes (and the
    // commit keeps the file by).
    bool AddAt(int folder, const std::string& name, std::string_view bytes, std::error_code& ec,
               const struct stat* target = nullptr, int targetFd = -1);
    // Puts every file into place. False with ec set and failed the index (in Add order) of
    // the file that could not be kept or placed; every target is then as before.
    bool Commit(std::error_code& ec, std::size_t& failed);
    // After a failed Commit: the files (index in Add order) whose put-back failed, each with
    // the name beside it under which its old version stays.
    struct NotPutBackFile {
        std::size_t index;
        std::string oldVersion;
    };
    const std::vector<NotPutBackFile>& NotPutBack() const { return m_notPutBack; }

    // Test hook: called with the target's name before each step of a commit ("link" and
    // "copy" to keep the file at the name, "place" to rename the new one over it, "put back" to
    // rename the kept one back after a failure); an error makes that step fail.
    using FaultHook = std::function<std::error_code(const char* step, const std::string& name)>;
    static void SetFaultHookForTesting(FaultHook hook);

private:
    struct Entry {
        int folder = -1;  // m_folders' descriptor
        std::size_t folderIndex = 0;
        std::string name;
        HeldFile temp;
        int targetFd = -1;        // the caller's descriptor of the file at the name, if any
        bool existed = false;     // a file stood at the name when the commit began
        HeldFile backup;          // that file, kept under a second name until the commit ends
        bool notPutBack = false;  // the backup is the only copy of the old version
    };
    // Why the target may not be replaced, checked without following a link; st receives what
    // stands at the name (st_mode 0 for nothing).
    static std::error_code CheckTarget(int folder, const std::string& name, bool& exists,
                                       struct stat& st);
    // Keeps the file at the entry's name, if any, under a second name.
    static bool Keep(Entry& entry, std::error_code& ec);
    // Puts back the targets of the first count entries, last first.
    void Restore(std::size_t count);
    void RemoveTemporaries();

    // A folder of the set, swept of the leftovers of dead writers when it was opened.
    struct SetFolder {
        std::filesystem::path path;  // empty for one given by descriptor
        int fd;
        dev_t device;
        ino_t inode;
    };
    // Takes the descriptor as a folder of the set under that path; the first of its folder
    // removes the leftovers of dead writers there.
    int AddFolder(int fd, const struct stat& st, std::filesystem::path path);

    std::vector<Entry> m_entries;
    std::vector<NotPutBackFile> m_notPutBack;
    std::vector<SetFolder> m_folders;
};
