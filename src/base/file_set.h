#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Files written together or not at all. Add writes each file whole to a temporary file
// beside its target; Commit then renames every one into place. When a rename fails, the
// files already replaced are put back, so every target is as it was. Temporary files that
// were not committed are removed when the set goes away.
class CFileSetWrite {
public:
    CFileSetWrite() = default;
    ~CFileSetWrite();
    CFileSetWrite(const CFileSetWrite&) = delete;
    CFileSetWrite& operator=(const CFileSetWrite&) = delete;

    // The file name under the folder. False with ec set, and nothing left behind, when the
    // folder cannot be opened, the name is not plain (invalid_argument), a folder stands at
    // the name (is_a_directory) or the write fails (no_space_on_device, ...). A link at the
    // name is replaced, never followed.
    bool Add(const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
             std::error_code& ec);
    // Add under an open folder (the set keeps its own descriptor).
    bool AddAt(int folder, const std::string& name, std::string_view bytes, std::error_code& ec);
    // Renames every file into place. False with ec set and failed the index (in Add order)
    // of the file that could not be placed; every target is then as before.
    bool Commit(std::error_code& ec, std::size_t& failed);

private:
    struct Entry {
        int folder = -1;
        std::string name;
        std::string temp;
        std::string backup;  // a second link to the file that stood at the name, if any
    };
    // Puts back the targets of the first count entries, last first.
    void Restore(std::size_t count);
    void RemoveTemporaries();

    std::vector<Entry> m_entries;
};
