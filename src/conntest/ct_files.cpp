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
    if (!dataList.Read(*this)) {
        ok = false;
        if (dataList.GetErrorId() == kIdsNoDataIdentification)
            WriteError(FormatDataListError(kIdsNoDataIdentification, dataList.GetLine(), ""));
    }
    Build();
    if (m_errorList.IsOpen()) {
        const std::string path = m_errorList.GetPath();
        if (!m_errorList.Close().empty())
            ShowWarning(FormatString(kIdsPatternError, path.c_str()));
    }
    return ok;
}

bool CConnectionTest::CanWriteFiles(const std::string& netListPath, bool quiet) const {
    CtUnwritable bad;
    std::string file = netListPath;
    CNetListFile::FormatLines(*this, &bad);
    if (bad.line == 0) {
        file = GetDataListPath();
        CDataListFile::FormatLines(*this, &bad);
    }
    if (bad.line == 0)
        return true;
    if (!quiet)
        ShowError(FormatString(kIdsUnwritableField, file.c_str(), bad.line, bad.text.c_str()));
    return false;
}

bool CConnectionTest::Save(const std::string& path, bool quiet) {
    if (!EqualsNoCase(path, GetNetListPath()))
        SetPathsFromNetList(path);
    ResolveDeviceNames();
    // Nothing is written while a text would not read back as it stands.
    if (!CanWriteFiles(path, quiet))
        return false;
    ApplyPortNameFiles();
    if (!CanWriteFiles(path, quiet))
        return false;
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

void CConnectionTest::ApplyPortNameFiles() {
    const CBoard* board = m_host ? m_host->GetBoard() : nullptr;
    if (!board)
        return;
    const auto deviceOf = [board](const CPortNameFileInfo& row) -> std::shared_ptr<CDevice> {
        if (row.GetReferenceName().empty() || row.GetFileName().empty())
            return nullptr;
        return board->FindDeviceByReference(row.GetReferenceName());
    };
    for (const auto& device : board->GetDevices()) device->SetMark(false);
    for (const auto& row : m_portNameFiles.GetEntries())
        if (const auto device = deviceOf(*row))
            device->SetMark(true);
    for (const auto& device : board->GetDevices()) {
        if (device->GetMark() || !device->HasRenamedPorts())
            continue;
        const auto row = m_portNameFiles.Add();
        row->SetReferenceName(device->GetReferenceName());
        row->SetFileName(GetName() + "_" + device->GetReferenceName() + ".pn");
    }
    for (const auto& row : m_portNameFiles.GetEntries()) {
        const auto device = deviceOf(*row);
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
        if (!writer.WriteIn(path->parent_path(), path->filename().string(), table))
            ShowError(writer.GetErrorMessage());
    }
}
