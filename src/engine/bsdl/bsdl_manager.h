#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/bsdl/bsdl.h"
#include "engine/bsdl/bsdl_file_info.h"
#include "engine/bsdl/bsdl_file_info_manager.h"
#include "engine/bsdl/manufacturer_info.h"

// The BSDL library of the running program: the supplied library ("cbsdls" in the library
// folder, with "manufacturer.lst"), the user's library ("cbsdlu", see UserLibraryFolder), the
// index of their entries and the manufacturer table. Failures are shown as messages here;
// callers see a boolean. Used on the user-interface thread only.
class FileLock;

class CBSDLManager {
public:
    // Loads both lists and the manufacturer list; the result is that of the manufacturer
    // list. The user folder is UserLibraryFolder(libraryFolder) unless given.
    bool LoadLibrary(const std::filesystem::path& libraryFolder);
    bool LoadLibrary(const std::filesystem::path& libraryFolder,
                     const std::filesystem::path& userFolder);
    // Each reads its list into the index; a failure shows the file error. A user list that
    // does not exist yet is no error and shows nothing.
    bool LoadSystemList();
    bool LoadUserList();
    bool LoadManufacturerList();

    // Adds each manufacturer to out unless out already holds its code.
    void GetManufacturers(CManufacturerInfoTable& out) const;
    // The name of the manufacturer the IDCODE names, "Unknown" when the table lacks it.
    std::string GetManufacturerName(std::uint32_t idcode) const;

    // Reads a BSDL file and registers its descriptions, one per package (RegisterDescriptions).
    // A file that does not read shows the reader's message; false.
    bool RegisterBSDLFile(const std::filesystem::path& bsdlPath, CBSDLFileInfoTable& out);
    // Stores every description as a compiled file in the user folder and adds its entry to
    // the index and to out (emptied first). A compiled name that another entry's file already
    // holds is changed to a free one, so no registration overwrites another's description.
    // A failed write shows the file error and ends with false; the descriptions before it
    // stay saved and indexed. The lists are not written (SaveLibrary).
    bool RegisterDescriptions(CBSDLTable& descriptions, CBSDLFileInfoTable& out);
    // The entry a description gives: manufacturer from the IDCODE, user library.
    CBSDLFileInfo MakeFileInfo(const CBSDL& bsdl) const;
    // Writes the description to the user folder under the (plain) name, replacing a file of
    // that name atomically; a failure shows the file error.
    bool SaveCBSDL(const std::string& compiledFileName, const CBSDL& bsdl);
    // Reads an entry's compiled file into bsdl: the user folder's copy when there is one,
    // else the supplied one. A copy in the user folder that cannot be read is an error (the
    // supplied folder is not tried). Failures show the file error; false.
    bool LoadCBSDL(const CBSDLFileInfo& entry, CBSDL& bsdl) const;
    bool LoadCBSDL(const std::string& compiledFileName, CBSDL& bsdl) const;

    // Writes the user's list from the index (when it holds user entries); false, with the
    // file error shown, when the write failed. Entries that other programs saved into the
    // list since it was loaded are read again and kept (the index gains them); the programs
    // sharing a user library take turns for this. A damaged list is kept aside first. The
    // supplied library is left as installed.
    bool SaveLibrary();

    // The library's entries, searched by the dialogs and the chain engine.
    const CBSDLFileInfoManager& GetFileInfoManager() const { return m_index; }
    // The entries for an IDCODE read from a chain: those registered with it, else those
    // whose version field is 0 (a BSDL whose version field is open registers with 0).
    // 0, or 2 when neither finds one.
    int FindByDetectedIDCode(std::uint32_t idcode, CBSDLFileInfoTable& out) const;

    const std::filesystem::path& GetLibraryFolder() const { return m_libraryFolder; }
    const std::filesystem::path& GetUserFolder() const { return m_userFolder; }
    std::filesystem::path GetSystemPath(const std::string& fileName) const;
    std::filesystem::path GetUserPath(const std::string& fileName) const;

private:
    bool OpenListLock(FileLock& lock) const;
    void MergeSavedUserList();
    bool MoveDamagedListAside();
    bool IsCompiledFileNameTaken(const std::string& name, const CBSDLFileInfo& owner) const;
    std::string FreeCompiledFileName(const CBSDLFileInfo& entry) const;

    std::filesystem::path m_libraryFolder;
    std::filesystem::path m_userFolder;
    CBSDLFileInfoManager m_index;
    CManufacturerInfoTable m_manufacturers;
    // The user list existed but could not be read: it is kept aside before a new one
    // replaces it.
    bool m_userListDamaged = false;
};
