// Reading and writing a connection test's files.
#include "base/busy.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "conntest/connection_test.h"
#include "conntest/connection_test_host.h"
#include "conntest/ct_ids.h"
#include "conntest/ct_save_stamp.h"
#include "conntest/ct_text_rows.h"
#include "conntest/data_list_file.h"
#include "conntest/net_list_file.h"
#include "model/board.h"

namespace {

// The problems a message shows of an error list that has no file: the first ones.
constexpr std::size_t kProblemsShown = 20;

}  // namespace

bool CConnectionTest::Reload(const std::string& path) {
    // A net list that cannot be opened leaves the test as it was.
    CNetListFile netList;
    netList.SetPath(path);
    if (!netList.Open()) {
        m_errorList.Open(FolderOfPath(path), NamesFromNetList(path).name);
        ReportUnopenedNetList(netList);
        return false;
    }
    // The same net list again keeps the paths as the project file wrote them.
    const bool same = EqualsNoCase(path, GetNetListPath());
    const auto stored = m_storedPaths;
    ResetContents();
    SetPathsFromNetList(path);
    if (same)
        m_storedPaths = stored;
    return LoadFrom(netList);
}

bool CConnectionTest::Load() {
    CNetListFile netList;
    netList.SetPath(GetNetListPath());
    return LoadFrom(netList);
}

void CConnectionTest::ReportUnopenedNetList(const CNetListFile& netList) {
    m_netListOpened = false;
    const std::string text = netList.GetErrorMessage();
    WriteError(text + '\n');
    m_errorList.Close();
    ShowError(text);
}

bool CConnectionTest::LoadFrom(CNetListFile& netList) {
    // The file holds the whole [DeviceName] table: the rows made for the project's names
    // would stand twice beside the file's (Save adds what the file lacks).
    m_deviceNames.RemoveIf([](const CDeviceAliasInfo& row) { return row.GetLine() == 0; });

    m_errorList.Open(GetFolder(), GetName());
    bool ok = netList.Read(*this);
    m_netListOpened = ok || netList.GetErrorId() != kIdsCannotOpenFile;
    if (!m_netListOpened) {
        ReportUnopenedNetList(netList);
        return false;
    }
    ReportBusy();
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
    ReportBusy();
    Build();
    WarnOfMixedSave();
    if (m_errorList.IsOpen()) {
        const std::vector<std::string> lines = m_errorList.Close();
        if (!lines.empty())
            ShowWarning(PatternErrorMessage(lines));
    }
    return ok;
}

std::string CConnectionTest::PatternErrorMessage(const std::vector<std::string>& lines) const {
    const std::string& path = m_errorList.GetPath();
    const std::error_code& unwritten = m_errorList.GetWriteError();
    if (!unwritten)
        return FormatString(kIdsPatternError, path.c_str());
    // The lines have no file: the message shows them (the rows in error keep their marks).
    std::string shown;
    for (std::size_t i = 0; i < lines.size() && i < kProblemsShown; ++i) shown += lines[i];
    if (lines.size() > kProblemsShown)
        shown += FormatString(kIdsMoreProblems, static_cast<int>(lines.size() - kProblemsShown));
    return FormatString(kIdsPatternErrorNotWritten, path.c_str(), WhyNotWritten(unwritten).c_str(),
                        shown.c_str());
}

void CConnectionTest::WarnOfMixedSave() const {
    std::vector<StampedFile> files;
    for (const std::string& file : {GetNetListPath(), GetDataListPath()})
        files.push_back({file, SaveStampOf(PathFromStored(file))});
    const CBoard* board = m_host ? m_host->GetBoard() : nullptr;
    for (const auto& row : m_portNameFiles.GetEntries()) {
        if (!board || !board->FindDeviceByReference(row->GetReferenceName()))
            continue;
        if (const auto path = PortNameFilePath(row->GetFileName(), m_netListPath))
            files.push_back({path->string(), SaveStampOf(*path)});
    }
    std::string first, other;
    if (FindMixedSave(files, first, other))
        ShowWarning(FormatString(kIdsMixedSave, first.c_str(), other.c_str()));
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
    const std::string& file, const std::string& netListPath) {
    // A net list without a folder part is in the working folder, and its files with it; a
    // folder of a Windows build is none here.
    const std::string netListFolder = FolderOfPath(netListPath);
    if (netListPath.empty() || HasDriveLetter(netListFolder))
        return std::nullopt;
    const std::filesystem::path folder =
        netListFolder.empty() ? std::filesystem::path(".")
                              : PathFromStored(netListFolder).lexically_normal();
    std::filesystem::path named = PathFromStored(file).lexically_normal();
    if (named.has_parent_path() && named.parent_path() != folder)
        return std::nullopt;
    return JoinPlainFileName(folder, named.filename().string());
}
