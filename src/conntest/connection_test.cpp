/*
 * Keeps a connection test's name, file paths and project record, and drives its resolution against
 * the host's board. Texts from the record or the files are the lasting data; pins, groups, ports
 * and display rows are derived from them, so Build or Rebuild has to run after those texts change.
 * After a port rename the refresh methods work the other way and rewrite tokens from the ports
 * resolved earlier, which means they must run before those results are cleared. Error list lines
 * are put together at the end.
 */
#include "conntest/connection_test.h"

#include "base/archive.h"
#include "base/files.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "conntest/connection_test_host.h"
#include "conntest/pin_list_text.h"
#include "model/board.h"

namespace {

// Written first in each record. Serialize chooses the code page and the optional tables by it when
// reading, so a change to the record's layout needs a new number and a branch there.
constexpr std::int32_t kConnectionTestVersion = 3;

// A file name without its last extension (a leading '.' is part of the name).
std::string StemOf(const std::string& file) {
    const std::size_t dot = file.rfind('.');
    // "bus.v2.kxn" gives "bus.v2", while ".kxn" has its only '.' at 0 and stays whole.
    return (dot != std::string::npos && dot > 0) ? file.substr(0, dot) : file;
}

// The data list of a net list: the net list's folder part (if any) and name with ".kxv".
std::string DataListOf(const std::string& netList) {
    const std::size_t last = netList.find_last_of("/\\");
    const std::size_t name = last == std::string::npos ? 0 : last + 1;
    // Only the name part goes through StemOf, so a '.' in a folder is not taken for an extension:
    // "v1.2/bus" gives "v1.2/bus.kxv".
    return netList.substr(0, name) + StemOf(netList.substr(name)) + ".kxv";
}

// DataListOf for a path with a folder part after its first character; "" otherwise.
std::string DataListBeside(const std::string& netList) {
    const std::size_t last = netList.find_last_of("/\\");
    // "/bus.kxn" has its separator at 0 and counts as having no folder.
    return last == std::string::npos || last == 0 ? std::string() : DataListOf(netList);
}

// A path stored relative to the project file's folder: not absolute here, and no drive
// letter of a Windows build ("C:\\t\\bus.kxn", "C:bus.kxn").
bool IsStoredPathRelative(const std::string& stored) {
    return !stored.empty() && !HasDriveLetter(stored) && !PathFromStored(stored).is_absolute();
}

// The text with ext appended when it has no '.', else the text itself.
std::string WithExtension(const std::string& name, const char* ext) {
    // A '.' anywhere counts: "bus.v2" gets no extension, "bus" becomes "bus.kxn".
    return name.find('.') == std::string::npos ? name + ext : name;
}

}  // namespace

CConnectionTest::CConnectionTest(const std::string& path, IConnectionTestHost* host)
    : m_host(host) {
    // The contents are reset before the path is taken, so that the paths given survive.
    ResetContents();
    if (!SplitPath(path))
        SetName(path);
}

bool CConnectionTest::SplitPath(const std::string& path) {
    std::string dataList = DataListBeside(path);
    if (dataList.empty())
        return false;
    m_netListPath = path;
    m_dataListPath = std::move(dataList);
    // The texts of the record read belong to the former paths; kept, they would be written by the
    // next save in place of the new ones.
    m_storedPaths.reset();
    SetName(StemOf(path.substr(path.find_last_of("/\\") + 1)));
    return true;
}

// The name and the time of the last run are left as they are.
void CConnectionTest::ResetContents() {
    m_netListPath.clear();
    m_dataListPath.clear();
    m_storedPaths.reset();
    m_resultPath.clear();
    m_notation = kNotationNone;
    m_nets.RemoveAll();
    m_dataPatterns.RemoveAll();
    m_testPatterns.RemoveAll();
    m_pinsAndGroups.RemoveAll();
    m_ports.RemoveAll();
    m_deviceNames.RemoveAll();
    m_groups.RemoveAll();
    m_portNameFiles.RemoveAll();
    m_dataUpdated = false;
    m_resultsUnsaved = false;
    m_nameDisplayMode = 0;
    m_unreadDataList.clear();
    // Last, because rows still in the table would count their devices as named and keep them from
    // getting a new row.
    ResolveDeviceNames();
}

void CConnectionTest::ResolveDeviceNames() {
    const CBoard* board = m_host ? m_host->GetBoard() : nullptr;
    if (!board)
        return;
    // The marks live on the board's devices and outlast this call, so they are cleared before they
    // are used to note which devices a row already names.
    for (const auto& device : board->GetDevices()) device->SetMark(false);
    for (const auto& row : m_deviceNames.GetEntries()) {
        // A row lacking either name does not count, so its device can still get a row below.
        if (row->GetReferenceName().empty() || row->GetDeviceName().empty())
            continue;
        if (auto device = board->FindDeviceByReference(row->GetDeviceName()))
            device->SetMark(true);
    }
    for (const auto& device : board->GetDevices()) {
        const std::string defaultName = DefaultReferenceName(device->GetChainIndex());
        if (device->GetMark() || EqualsNoCase(device->GetReferenceName(), defaultName))
            continue;
        const auto row = m_deviceNames.Add();
        row->SetReferenceName(device->GetReferenceName());
        row->SetDeviceName(defaultName);
    }
}

std::string CConnectionTest::GetNetListPath() const {
    return m_netListPath.empty() ? WithExtension(GetName(), ".kxn") : m_netListPath;
}

std::string CConnectionTest::GetDataListPath() const {
    return m_dataListPath.empty() ? WithExtension(GetName(), ".kxv") : m_dataListPath;
}

std::string CConnectionTest::GetFolder() const {
    return FolderOfPath(GetNetListPath());
}

// "a/b/bus.kxn" gives "a/b"; "bus.kxn" and "/bus.kxn" both give "".
std::string CConnectionTest::FolderOfPath(const std::string& path) {
    const std::size_t last = path.find_last_of("/\\");
    return last == std::string::npos || last == 0 ? std::string() : path.substr(0, last);
}

std::string CConnectionTest::GetResultPath() const {
    const std::string folder = GetFolder();
    const std::string file = WithExtension(GetName(), ".csv");
    // One character more than the folder is copied, which keeps the path's own separator:
    // "t\\bus.kxn" with the name "bus" gives "t\\bus.csv".
    return folder.empty() ? file : GetNetListPath().substr(0, folder.size() + 1) + file;
}

// Foretells SetPathsFromNetList without changing the test, so the two must be changed together.
// For "bus.kxn" both give the name "bus.kxn" and the data list "bus.kxv".
CConnectionTest::Names CConnectionTest::NamesFromNetList(const std::string& path) const {
    Names names{path, path, DataListOf(path)};
    if (!DataListBeside(path).empty())
        names.name = StemOf(path.substr(path.find_last_of("/\\") + 1));
    return names;
}

void CConnectionTest::SetPathsFromNetList(const std::string& path) {
    // Set before SplitPath, which touches nothing when the text has no folder; such a net list
    // still gets its paths this way.
    m_netListPath = path;
    m_dataListPath = DataListOf(path);
    m_storedPaths.reset();
    if (!SplitPath(path))
        SetName(path);
}

void CConnectionTest::Rename(const std::string& name) {
    // SplitPath leaves the members alone for a plain name, so without this the old paths would
    // stay in force under the new name.
    m_netListPath.clear();
    m_dataListPath.clear();
    m_storedPaths.reset();
    m_resultPath.clear();
    if (!SplitPath(name))
        SetName(name);
}

void CConnectionTest::Serialize(Archive& ar, const std::filesystem::path& fileFolder) {
    if (ar.IsStoring()) {
        ar.WriteInt(kConnectionTestVersion);
        const StoredPaths current{GetFolder(), m_netListPath, m_dataListPath};
        // The texts as read are preferred because reading may have joined a relative net list path
        // to the project's folder; writing the joined path would tie the record to that folder.
        const StoredPaths& paths = m_storedPaths ? *m_storedPaths : current;
        ar.WriteString(GetName());
        ar.WriteString(paths.folder);
        ar.WriteString(paths.netList);
        ar.WriteString(paths.dataList);
        ar.WriteString(m_resultPath);
        ar.WriteInt(m_notation);
        ar.WriteInt(m_nameDisplayMode);
        ar.WriteBool(m_dataUpdated);
        ar.WriteBool(m_resultsUnsaved);
        m_deviceNames.Serialize(ar);
        m_groups.Serialize(ar);
        m_nets.Serialize(ar);
        m_dataPatterns.Serialize(ar);
        m_portNameFiles.Serialize(ar);
        return;
    }
    const std::int32_t version = ar.ReadInt();
    const int codePage = version >= 3 ? kCodePageAnsi : kCodePage932;
    // The name is the base name of the test's files: a folder part would place them elsewhere.
    std::string name = ar.ReadString(codePage);
    // Thrown before any member is set, so a bad name leaves the test as it was.
    if (!IsPlainFileName(name))
        throw ArchiveError("connection test name is not a plain name");
    SetName(name);
    StoredPaths stored;
    stored.folder = ar.ReadString(codePage);  // never used: the folder is the net list's
    stored.netList = ar.ReadString(codePage);
    stored.dataList = ar.ReadString(codePage);
    m_netListPath = stored.netList;
    // With the folder "/p/a", "../t/bus.kxn" becomes "/p/t/bus.kxn". The ".." is resolved in the
    // text alone, without looking at the disk.
    if (IsStoredPathRelative(m_netListPath) && !fileFolder.empty())
        m_netListPath = (fileFolder / PathFromStored(m_netListPath)).lexically_normal().string();
    // The data list lies beside the net list, whatever the record says.
    m_dataListPath = m_netListPath.empty() ? std::string() : DataListOf(m_netListPath);
    // Moved only now, as the lines above still read from it.
    m_storedPaths = std::move(stored);
    m_resultPath = ar.ReadString(codePage);
    m_notation = ar.ReadInt();
    m_nameDisplayMode = ar.ReadInt();
    m_dataUpdated = ar.ReadBool();
    m_resultsUnsaved = ar.ReadBool();
    // The record holds the whole test: what construction put into the tables (the device
    // names of the project) would otherwise be stored once more at every save.
    m_deviceNames.RemoveAll();
    m_groups.RemoveAll();
    m_nets.RemoveAll();
    m_dataPatterns.RemoveAll();
    // Emptied for a version 1 record too, which has no such rows to put in their place.
    m_portNameFiles.RemoveAll();
    m_deviceNames.Serialize(ar);
    m_groups.Serialize(ar);
    m_nets.Serialize(ar);
    m_dataPatterns.Serialize(ar);
    if (version >= 2)
        m_portNameFiles.Serialize(ar);
    Build();
}

// The results of the steps are not looked at: one that returns false does not stop those after it.
bool CConnectionTest::Build() {
    ClearResolved();
    ResolveDeviceReferences();
    ResolvePortNameFiles();
    ResolveGroups();
    ValidateNets();
    BuildRows();
    ApplyDataValues();
    return true;
}

bool CConnectionTest::Rebuild() {
    // Taken before ClearResolved empties the ports and display rows it describes. The comparison
    // has to wait until ValidateNets has run, and comes before BuildRows so that the new rows are
    // made after values were dropped.
    const std::vector<ResolvedNet> before = ResolvedNets();
    ClearResolved();
    ResolveGroups();
    ValidateNets();
    DropValuesOfChangedNets(before);
    BuildRows();
    ApplyDataValues();
    return true;
}

// Pins refer to their ports by index into m_ports, so the two are emptied together; a pin left
// over would point at another port or at none.
void CConnectionTest::ClearResolved() {
    m_testPatterns.RemoveAll();
    m_pinsAndGroups.RemoveAll();
    m_ports.RemoveAll();
}

void CConnectionTest::PropagateReferenceName(const CDevice& device) {
    const std::string newName = device.GetReferenceName();
    // The table hands back the name it replaces. The texts still use that one, so after U1 became
    // IC7 and then IC9, it is IC7 that has to be replaced below.
    const std::string oldName =
        m_deviceNames.SetReferenceName(DefaultReferenceName(device.GetChainIndex()), newName);
    m_groups.ReplaceReferenceName(oldName, newName);
    m_nets.ReplaceReferenceName(oldName, newName);
    m_portNameFiles.ReplaceReferenceName(oldName, newName);
    // Last, since resolution reads the texts just rewritten.
    Rebuild();
}

std::shared_ptr<CPort> CConnectionTest::FindPort(const std::string& token) const {
    const CBoard* board = m_host ? m_host->GetBoard() : nullptr;
    if (!board)
        return nullptr;
    std::string reference, name;
    SplitReference(token, reference, name);
    if (reference.empty())
        return nullptr;
    // The tables serve only while m_lookup is set; at other times the board is asked directly, so
    // a port renamed since is found by its new name.
    return m_lookup ? m_lookup->FindPort(reference, name)
                    : board->FindPortByReference(reference, name);
}

std::string CConnectionTest::RefreshedToken(const std::string& token, const CPin* pin) const {
    // A token without a '.' after its first character is no port reference and stays, as does one
    // that still names a port or has no resolved pin.
    if (token.find('.', 1) == std::string::npos || FindPort(token) || !pin)
        return token;
    const auto port = m_ports.GetAt(pin->GetPortIndex());
    return port ? port->GetFullName() : token;
}

void CConnectionTest::RefreshGroupMemberTexts() {
    for (const auto& entry : m_groups.GetEntries()) {
        std::vector<const CPin*> members;
        // A group that was not resolved leaves members empty, and its tokens then keep their text.
        if (const auto group = m_pinsAndGroups.FindGroup(entry->GetName()))
            for (const CPin& member : group->GetPins()) members.push_back(&member);
        std::string text;
        std::size_t j = 0;
        for (const std::string& token : SplitPinList(entry->GetMembers())) {
            // Tokens and members are paired by position: the third token is rewritten from the
            // third member. Tokens beyond the last member get null and stay.
            const CPin* member = j < members.size() ? members[j] : nullptr;
            ++j;
            // Whatever separated the tokens before, they are joined again by single blanks; the
            // last one is trimmed off below.
            text += RefreshedToken(token, member) + ' ';
        }
        entry->SetMembers(std::string(TrimView(text, " ")));
    }
}

std::shared_ptr<CSignal> CConnectionTest::GetSignalAt(const SignalPtrList& list, int index) {
    // Callers may count past the end, as happens when a text has more tokens than resolved
    // signals; they get null.
    if (index < 0 || index >= static_cast<int>(list.size()))
        return nullptr;
    return list[static_cast<std::size_t>(index)];
}

void CConnectionTest::RefreshPinListText(CNetElementList& list) {
    if (list.GetText().empty())
        return;
    std::string text;
    int j = 0;
    for (const std::string& token : SplitPinList(list.GetText())) {
        const auto signal = GetSignalAt(*list.m_signals, j++);
        // The cast gives null for a signal that is not a pin, such as a group, and for a missing
        // one, so that token is kept but still uses up its position.
        text += RefreshedToken(token, dynamic_cast<const CPin*>(signal.get())) + ' ';
    }
    list.SetText(std::string(TrimView(text, " ")));
}

void CConnectionTest::RefreshNetPinListTexts() {
    for (const auto& net : m_nets.GetNets()) {
        RefreshPinListText(net->m_output);
        RefreshPinListText(net->m_input);
    }
}

std::string CConnectionTest::ErrorListLine(const char* ext, std::int32_t line,
                                           const std::string& detail,
                                           const std::string& text) const {
    std::string out = line >= 1 ? Format("%s.%s line#:%d ", GetName().c_str(), ext, line)
                                : Format("%s.%s ", GetName().c_str(), ext);
    if (!detail.empty())
        out += detail + ' ';
    return out + text + '\n';
}

std::string CConnectionTest::FormatNetListError(std::int32_t id, std::int32_t line,
                                                const std::string& detail) const {
    // The extension is fixed and the name is the test's, so a net list opened as "t/bus.txt" is
    // still reported as "bus.kxn".
    return ErrorListLine("kxn", line, detail, LoadString(id));
}

std::string CConnectionTest::FormatDataListError(std::int32_t id, std::int32_t line,
                                                 const std::string& detail) const {
    return ErrorListLine("kxv", line, detail, LoadString(id));
}
