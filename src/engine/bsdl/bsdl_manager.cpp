#include "engine/bsdl/bsdl_manager.h"

#include <algorithm>

#include "base/file_lock.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "engine/bsdl/cbs_file.h"
#include "engine/bsdl/bsdl_list_file.h"
#include "engine/bsdl/bsdl_manager_folders.h"
#include "engine/bsdl/bsdl_reader.h"

namespace {

constexpr const char* kUnknownManufacturer = "Unknown";
// Where a user list that could not be read is kept when a new list replaces it: the first
// aside keeps this name, later ones take "-2", "-3", ...
constexpr const char* kDamagedListSuffix = ".damaged";

void ShowFileError(const CLibraryListFile& file) { ShowError(file.GetErrorMessage()); }
void ShowFileError(const CCBSDLFile& file) { ShowError(file.GetErrorMessage()); }
void ShowFileError(int errorId, const std::filesystem::path& path) {
    ShowError(FormatString(errorId, path.string().c_str()));
}

// Entries that the index would merge into one.
bool SameEntry(const CBSDLFileInfo& a, const CBSDLFileInfo& b) {
    return a.m_manufacturer == b.m_manufacturer && a.m_device == b.m_device &&
           a.m_package == b.m_package && a.m_idcode == b.m_idcode;
}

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

CBSDLFileInfo CBSDLManager::MakeFileInfo(const CBSDL& bsdl) const {
    CBSDLFileInfo info;
    info.m_idcode = bsdl.idcode;
    info.m_manufacturer = GetManufacturerName(bsdl.idcode);
    info.m_device = bsdl.entityName;
    info.m_package = bsdl.packageName;
    info.m_bsdlFileName = bsdl.bsdlFileName;
    info.m_compiledFileName = bsdl.cbsFileName;
    info.m_idcodeText = bsdl.GetIDCODEText();
    info.m_systemLibrary = false;
    return info;
}

bool CBSDLManager::IsCompiledFileNameTaken(const std::string& name,
                                           const CBSDLFileInfo& owner) const {
    bool known = false;
    for (const CBSDLFileInfo* e : m_index.GetEntries()) {
        if (e->m_compiledFileName != name) continue;
        if (!SameEntry(*e, owner)) return true;
        known = true;
    }
    // A file no entry names may be the description of an entry lost with a damaged list.
    std::error_code ec;
    return !known && std::filesystem::exists(GetUserPath(name), ec);
}

std::string CBSDLManager::FreeCompiledFileName(const CBSDLFileInfo& entry) const {
    const std::string& name = entry.m_compiledFileName;
    if (!IsCompiledFileNameTaken(name, entry)) return name;
    const std::filesystem::path p(name);
    const std::string stem = p.stem().string();
    const std::string extension = p.extension().string();
    for (int n = 2;; ++n) {
        std::string candidate = stem + "-" + std::to_string(n) + extension;
        if (!IsCompiledFileNameTaken(candidate, entry)) return candidate;
    }
}

bool CBSDLManager::RegisterBSDLFile(const std::filesystem::path& bsdlPath,
                                    CBSDLFileInfoTable& out) {
    CBSDLTable descriptions;
    CBSDLFile reader;
    if (!reader.Read(bsdlPath, descriptions)) {
        ShowError(reader.GetErrorMessage());
        return false;
    }
    return RegisterDescriptions(descriptions, out);
}

bool CBSDLManager::RegisterDescriptions(CBSDLTable& descriptions, CBSDLFileInfoTable& out) {
    out.clear();
    // Another program choosing a free compiled name at the same time could choose the same.
    FileLock lock;
    OpenListLock(lock);
    FileLockGuard locked(lock);
    for (CBSDL& bsdl : descriptions) {
        if (!IsPlainFileName(bsdl.cbsFileName)) {
            ShowFileError(kFileErrorWrite, m_userFolder / bsdl.cbsFileName);
            return false;
        }
        CBSDLFileInfo info = MakeFileInfo(bsdl);
        info.m_compiledFileName = bsdl.cbsFileName = FreeCompiledFileName(info);
        if (!SaveCBSDL(info.m_compiledFileName, bsdl)) return false;
        m_index.Add(info);
        out.AddUnique(info);
    }
    return true;
}

bool CBSDLManager::SaveCBSDL(const std::string& compiledFileName, const CBSDL& bsdl) {
    const auto path = JoinPlainFileName(m_userFolder, compiledFileName);
    if (!path) return false;
    if (m_userFolder.empty()) {
        ShowFileError(kFileErrorWrite, compiledFileName);
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(m_userFolder, ec);
    CCBSDLFile file;
    if (!file.Write(bsdl, *path)) {
        ShowFileError(file);
        return false;
    }
    return true;
}

bool CBSDLManager::LoadCBSDL(const CBSDLFileInfo& entry, CBSDL& bsdl) const {
    return LoadCBSDL(entry.m_compiledFileName, bsdl);
}

bool CBSDLManager::LoadCBSDL(const std::string& compiledFileName, CBSDL& bsdl) const {
    // Names come from lists and project files: only plain names inside the library folders,
    // and only regular files (a FIFO would block the open for good).
    if (!IsPlainFileName(compiledFileName)) {
        ShowFileError(kFileErrorOpen, compiledFileName);
        return false;
    }
    CCBSDLFile file;
    const auto user = GetUserPath(compiledFileName);
    if (IsRegularFile(user)) {
        if (file.Read(bsdl, user)) return true;
        if (file.GetErrorId() != kFileErrorOpen) {
            ShowFileError(file);
            return false;
        }
    }
    const auto system = GetSystemPath(compiledFileName);
    if (!IsRegularFile(system)) {
        ShowFileError(kFileErrorOpen, system);
        return false;
    }
    if (!file.Read(bsdl, system)) {
        ShowFileError(file);
        return false;
    }
    return true;
}

bool CBSDLManager::OpenListLock(FileLock& lock) const {
    std::error_code ec;
    std::filesystem::create_directories(m_userFolder, ec);
    // The user folder itself is the lock of the programs sharing it.
    return lock.Open(m_userFolder);
}

void CBSDLManager::MergeSavedUserList() {
    CBSDLFileInfoTable saved;
    CBSDLFileinfoFile file;
    if (!file.Read(GetUserPath(kLibraryListFileName), saved)) {
        // A list that became damaged since it was loaded is kept aside as well.
        if (!file.IsMissing()) m_userListDamaged = true;
        return;
    }
    // Another program may have replaced a damaged list since; this one is whole.
    m_userListDamaged = false;
    const auto entries = m_index.GetEntries();
    for (const CBSDLFileInfo& e : saved) {
        // A supplied entry of the same description does not count: the saved registration
        // takes its place, as at load.
        const bool known = std::any_of(entries.begin(), entries.end(), [&](const CBSDLFileInfo* k) {
            return !k->m_systemLibrary && SameEntry(*k, e);
        });
        if (!known) m_index.Add(e);
    }
}

bool CBSDLManager::MoveDamagedListAside() {
    const auto path = GetUserPath(kLibraryListFileName);
    auto aside = path;
    aside += kDamagedListSuffix;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(aside, ec) || std::filesystem::is_symlink(aside, ec);
         ++n) {
        aside = path;
        aside += std::string(kDamagedListSuffix) + "-" + std::to_string(n);
    }
    std::filesystem::rename(path, aside, ec);
    return !ec;
}

bool CBSDLManager::SaveLibrary() {
    CBSDLFileInfoTable user;
    m_index.CollectEntries(user, false);
    if (user.empty()) return true;  // an existing list stays untouched
    // Read, merge and write under the lock: entries another program saved since this one
    // loaded the list stay in it.
    FileLock lock;
    OpenListLock(lock);
    FileLockGuard locked(lock);
    MergeSavedUserList();
    m_index.CollectEntries(user, false);
    if (m_userListDamaged && MoveDamagedListAside()) m_userListDamaged = false;
    CBSDLFileinfoFile file;
    if (!file.Write(GetUserPath(kLibraryListFileName), user)) {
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
    // Without a user library nothing is read or written in the working folder.
    if (m_userFolder.empty()) return {};
    return m_userFolder / fileName;
}
