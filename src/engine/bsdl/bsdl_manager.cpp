#include "engine/bsdl/bsdl_manager.h"

#include "base/messages.h"
#include "engine/bsdl/bsdl_list_file.h"
#include "engine/bsdl/bsdl_manager_folders.h"

namespace {

constexpr const char* kUnknownManufacturer = "Unknown";
// Where a user list that could not be read is kept when a new list replaces it.
constexpr const char* kDamagedListSuffix = ".damaged";

void ShowFileError(const CLibraryListFile& file) { ShowError(file.GetErrorMessage()); }

}  // namespace

bool CBSDLManager::LoadLibrary(const std::filesystem::path& libraryFolder) {
    return LoadLibrary(libraryFolder, UserLibraryFolder(libraryFolder));
}

bool CBSDLManager::LoadLibrary(const std::filesystem::path& libraryFolder,
                               const std::filesystem::path& userFolder) {
    m_libraryFolder = libraryFolder;
    m_userFolder = userFolder;
    m_index.RemoveAll();
    m_manufacturers.clear();
    LoadSystemList();
    LoadUserList();
    return LoadManufacturerList();
}

bool CBSDLManager::LoadSystemList() {
    CBSDLFileInfoTable table;
    CBSDLFileinfoFile file;
    if (!file.Read(GetSystemPath(kLibraryListFileName), table)) {
        ShowFileError(file);
        return false;
    }
    m_index.AddTable(table);
    return true;
}

bool CBSDLManager::LoadUserList() {
    m_userListDamaged = false;
    CBSDLFileInfoTable table;
    CBSDLFileinfoFile file;
    if (!file.Read(GetUserPath(kLibraryListFileName), table)) {
        // No list yet is the normal state of a new user library. A list that exists but
        // cannot be read is reported: the user's registrations are missing from the index.
        if (!file.IsMissing()) {
            m_userListDamaged = true;
            ShowFileError(file);
        }
        return false;
    }
    m_index.AddTable(table);
    return true;
}

bool CBSDLManager::LoadManufacturerList() {
    CManufacturerInfoFile file;
    if (!file.Read(GetSystemPath(kManufacturerListFileName), m_manufacturers)) {
        ShowFileError(file);
        return false;
    }
    return true;
}

void CBSDLManager::GetManufacturers(CManufacturerInfoTable& out) const {
    for (const CManufacturerInfo& m : m_manufacturers) out.AddUnique(m);
}

std::string CBSDLManager::GetManufacturerName(std::uint32_t idcode) const {
    const CManufacturerInfo* m = m_manufacturers.Find(ManufacturerCodeOf(idcode));
    return m ? m->m_name : kUnknownManufacturer;
}

bool CBSDLManager::SaveLibrary() {
    CBSDLFileInfoTable user;
    m_index.CollectEntries(user, false);
    if (user.empty()) return true;  // an existing list stays untouched
    const auto path = GetUserPath(kLibraryListFileName);
    std::error_code ec;
    std::filesystem::create_directories(m_userFolder, ec);
    if (m_userListDamaged) {
        auto aside = path;
        aside += kDamagedListSuffix;
        std::filesystem::rename(path, aside, ec);
        if (!ec) m_userListDamaged = false;
    }
    CBSDLFileinfoFile file;
    if (!file.Write(path, user)) {
        ShowFileError(file);
        return false;
    }
    return true;
}

int CBSDLManager::FindByDetectedIDCode(std::uint32_t idcode, CBSDLFileInfoTable& out) const {
    CBSDLFileInfo key;
    key.m_idcode = idcode;
    if (m_index.FindByIDCode(key, out) == 0) return 0;
    key.m_idcode = idcode & 0x0FFFFFFF;
    return m_index.FindByIDCode(key, out);
}

std::filesystem::path CBSDLManager::GetSystemPath(const std::string& fileName) const {
    return m_libraryFolder / kSystemLibraryFolderName / fileName;
}

std::filesystem::path CBSDLManager::GetUserPath(const std::string& fileName) const {
    return m_userFolder / fileName;
}
