// Reading and writing a connection test's files.
#include <algorithm>

#include "base/files.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "conntest/connection_test.h"
#include "conntest/connection_test_host.h"
#include "conntest/ct_ids.h"
#include "conntest/ct_text_rows.h"
#include "conntest/data_list_file.h"
#include "conntest/net_list_file.h"
#include "model/board.h"
#include "model/port_alias_file.h"

bool CConnectionTest::Reload(const std::string& path) {
    ResetContents();
    SetPathsFromNetList(path);
    return Load();
}

bool CConnectionTest::Load() {
    // The file holds the whole [DeviceName] table: the rows made for the project's names
    // would stand twice beside the file's (Save adds what the file lacks).
    m_deviceNames.RemoveIf([](const CDeviceAliasInfo& row) { return row.GetLine() == 0; });

    m_errorList.Open(GetFolder(), GetName());
    CNetListFile netList;
    netList.SetPath(GetNetListPath());
    bool ok = netList.Read(*this);
    if (!ok && netList.GetErrorId() == kIdsCannotOpenFile) {
        const std::string text = netList.GetErrorMessage();
        WriteError(text + '\n');
        m_errorList.Close();
        ShowError(text);
        return false;
    }
    CDataListFile dataList;
    dataList.SetPath(GetDataListPath());
    m_unreadDataList.clear();
    if (!dataList.Read(*this)) {
        ok = false;
        if (dataList.GetErrorId() == kIdsNoDataIdentification)
            WriteError(FormatDataListError(kIdsNoDataIdentification, dataList.GetLine(), ""));
        // A missing data list is a test without values yet; one that is there is kept.
        if (dataList.GetErrorId() == kIdsCannotOpenFile && !dataList.IsMissing()) {
            m_unreadDataList = dataList.GetPath();
            ShowError(dataList.GetErrorMessage());
        }
    }
    Build();
    if (m_errorList.IsOpen()) {
        const std::string path = m_errorList.GetPath();
        if (!m_errorList.Close().empty())
            ShowWarning(FormatString(kIdsPatternError, path.c_str()));
    }
    return ok;
}

bool CConnectionTest::CanWriteFiles(const std::string& netListPath,
                                    const std::string& dataListPath, bool quiet) const {
    CtUnwritable bad;
    std::string file = netListPath;
    CNetListFile::FormatLines(*this, &bad);
    if (bad.line == 0) {
        file = dataListPath;
        CDataListFile::FormatLines(*this, &bad);
    }
    if (bad.line == 0)
        return true;
    if (!quiet)
        ShowError(FormatString(kIdsUnwritableField, file.c_str(), bad.line, bad.text.c_str()));
    return false;
}

bool CConnectionTest::Save(const std::string& path, bool quiet) {
    const bool renamed = !EqualsNoCase(path, GetNetListPath());
    const Names target =
        renamed ? NamesFromNetList(path) : Names{GetName(), path, GetDataListPath()};
    if (!m_unreadDataList.empty() &&
        PathFromStored(target.dataListPath) == PathFromStored(m_unreadDataList)) {
        if (!quiet)
            ShowError(FormatString(kIdsCannotWriteFile, target.dataListPath.c_str()));
        return false;
    }
    // The rows the save adds are checked with the rest, and taken back when it is refused.
    const int deviceRows = m_deviceNames.GetCount();
    const int fileRows = m_portNameFiles.GetCount();
    ResolveDeviceNames();
    AddPortNameFileRows(target.name);
    if (!CanWriteFiles(path, target.dataListPath, quiet)) {
        m_deviceNames.Truncate(deviceRows);
        m_portNameFiles.Truncate(fileRows);
        return false;
    }
    if (renamed)
        SetPathsFromNetList(path);
    WritePortNameFiles();
    CNetListFile netList;
    netList.SetPath(path);
    const bool netListWritten = netList.Write(*this);
    if (!netListWritten && !quiet)
        ShowError(netList.GetErrorMessage());
    CDataListFile dataList;
    dataList.SetPath(GetDataListPath());
    const bool dataListWritten = dataList.Write(*this);
    if (!dataListWritten && !quiet)
        ShowError(dataList.GetErrorMessage());
    if (!netListWritten || !dataListWritten)
        return false;
    m_dataUpdated = false;
    return true;
}

bool CConnectionTest::SaveResults(const std::string& path, bool quiet) {
    CResultListFile results;
    if (!results.Write(*this, path)) {
        if (!quiet)
            ShowError(results.GetErrorMessage());
        return false;
    }
    m_resultsUnsaved = false;
    return true;
}

std::optional<std::filesystem::path> CConnectionTest::PortNameFilePath(
    const std::string& file) const {
    const std::filesystem::path folder = PathFromStored(GetFolder()).lexically_normal();
    if (!folder.is_absolute())
        return std::nullopt;
    std::filesystem::path named = PathFromStored(file).lexically_normal();
    if (named.has_parent_path() && named.parent_path() != folder)
        return std::nullopt;
    return JoinPlainFileName(folder, named.filename().string());
}

namespace {

// The device a [PortNameFile] row names, when both its texts are given.
std::shared_ptr<CDevice> DeviceOfRow(const CBoard& board, const CPortNameFileInfo& row) {
    if (row.GetReferenceName().empty() || row.GetFileName().empty())
        return nullptr;
    return board.FindDeviceByReference(row.GetReferenceName());
}

bool ReadsBackAsOneWord(char c) {
    return c != ' ' && c != '\t' && c != ',' && c != ';' && c != '\r' && c != '\n';
}

}  // namespace

std::string CConnectionTest::GeneratedPortNameFile(const std::string& testName,
                                                   const std::string& reference) {
    std::string file = testName + "_" + reference + ".pn";
    for (char& c : file)
        if (!ReadsBackAsOneWord(c))
            c = '_';
    if (file.front() == '.')
        file.front() = '_';
    return file;
}

bool CConnectionTest::IsGeneratedPortNameFile(const std::string& file,
                                              const std::string& reference) {
    const std::string tail = "_" + reference + ".pn";
    if (file.size() <= tail.size() || !EqualsNoCase(file.substr(file.size() - tail.size()), tail))
        return false;
    return file.front() != '.' && file.find_first_of("/\\") == std::string::npos &&
           std::all_of(file.begin(), file.end(), ReadsBackAsOneWord);
}

void CConnectionTest::AddPortNameFileRows(const std::string& testName) {
    const CBoard* board = m_host ? m_host->GetBoard() : nullptr;
    if (!board)
        return;
    for (const auto& device : board->GetDevices()) device->SetMark(false);
    for (const auto& row : m_portNameFiles.GetEntries())
        if (const auto device = DeviceOfRow(*board, *row))
            device->SetMark(true);
    for (const auto& device : board->GetDevices()) {
        if (device->GetMark() || !device->HasRenamedPorts())
            continue;
        const auto row = m_portNameFiles.Add();
        row->SetReferenceName(device->GetReferenceName());
        row->SetFileName(GeneratedPortNameFile(testName, device->GetReferenceName()));
    }
}

void CConnectionTest::WritePortNameFiles() {
    const CBoard* board = m_host ? m_host->GetBoard() : nullptr;
    if (!board)
        return;
    for (const auto& row : m_portNameFiles.GetEntries()) {
        const auto device = DeviceOfRow(*board, *row);
        if (!device)
            continue;
        const auto path = PortNameFilePath(row->GetFileName());
        if (!path) {
            ShowError(row->GetFileName() + ' ' + LoadString(kIdsPortNameFileError));
            continue;
        }
        CPortAliasTable table;
        device->GetRenamedPorts(table);
        CPortAliasFile writer;
        const std::string file = path->filename().string();
        if (!writer.WriteIn(path->parent_path(), file, table,
                            IsGeneratedPortNameFile(file, row->GetReferenceName())))
            ShowError(writer.GetErrorMessage());
    }
}
