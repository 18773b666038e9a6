// Saving a connection test: the net list, the data list and the port name files, together.
#include <algorithm>
#include <map>

#include "base/file_set.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "base/text.h"
#include "conntest/connection_test.h"
#include "conntest/connection_test_host.h"
#include "conntest/ct_ids.h"
#include "conntest/ct_save_stamp.h"
#include "conntest/data_list_file.h"
#include "conntest/net_list_file.h"
#include "model/board.h"
#include "model/port_alias_file.h"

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

std::string Refused(const std::string& file, const std::string& why) {
    return FormatString(kIdsWriteRefused, file.c_str(), why.c_str());
}

std::string Refused(const std::string& file, int whyId) {
    return Refused(file, LoadString(whyId));
}

// Why a file could not be written, from the error of its folder's open or its write.
std::string Why(const std::error_code& ec) {
    return ec == std::errc::invalid_argument ? LoadString(kIdsWhyNotPlainName) : WhyNotWritten(ec);
}

// Why a port name file that stands at the name may not be replaced; 0 when it may.
int WhyNotReplaced(CPortAliasFile::Target target) {
    switch (target) {
        case CPortAliasFile::Target::kWritable:
        case CPortAliasFile::Target::kUnreadable:  // the error says why
            return 0;
        case CPortAliasFile::Target::kLink:
            return kIdsWhyLink;
        case CPortAliasFile::Target::kNotARegularFile:
            return kIdsWhyFolderInTheWay;
        case CPortAliasFile::Target::kNotPortNameFile:
            return kIdsWhyNotPortNameFile;
        case CPortAliasFile::Target::kNoNewFile:
            return kIdsWhyNoNewPortNameFile;
    }
    return 0;
}

}  // namespace

// Adds the missing rows, has StageSaveFiles write the files, and takes over the new paths only
// once that has succeeded, so a refused save leaves the test under its old paths. With quiet set,
// no message is shown here.
bool CConnectionTest::Save(const std::string& path, bool quiet) {
    const bool renamed = !EqualsNoCase(path, GetNetListPath());
    // The data list is always the one beside the net list saved.
    Names target = NamesFromNetList(path);
    // Saving to the path in use, letter case aside, keeps the test's present name instead of the
    // one derived from the path.
    if (!renamed)
        target.name = GetName();
    // The test lacks the content of a data list it could not read, and a save onto that file would
    // replace it, so it is refused. A save whose data list has another path goes on.
    if (!m_unreadDataList.empty() &&
        PathFromStored(target.dataListPath) == PathFromStored(m_unreadDataList)) {
        if (!quiet)
            ShowError(Refused(target.dataListPath, kIdsWhyDataListUnread));
        return false;
    }
    // The rows the save adds are written with the rest, and taken back when it is refused.
    const int deviceRows = m_deviceNames.GetCount();
    const int fileRows = m_portNameFiles.GetCount();
    ResolveDeviceNames();
    AddPortNameFileRows(target.name);
    CFileSetWrite files;
    std::string failure;
    // When CanWriteFiles refuses, StageSaveFiles is not called and failure stays empty, so no
    // message is shown below.
    if (!CanWriteFiles(path, target.dataListPath, quiet) ||
        !StageSaveFiles(target, files, failure)) {
        m_deviceNames.Truncate(deviceRows);
        m_portNameFiles.Truncate(fileRows);
        if (!quiet && !failure.empty())
            ShowError(failure);
        return false;
    }
    if (renamed)
        SetPathsFromNetList(path);
    m_dataUpdated = false;
    return true;
}

// Puts the net list, the data list and the port name files in one set and also commits it. On
// false, failure holds the message. The entries of shown must stay in step with those of the set,
// since Commit and NotPutBack tell files by index.
bool CConnectionTest::StageSaveFiles(const Names& target, CFileSetWrite& files,
                                     std::string& failure) const {
    // Every file in the order of the set, as messages name it.
    std::vector<std::string> shown;
    std::error_code ec;
    // Made once, so all files of one save begin with the same line.
    const std::string stamp = SaveStampLine(NewSaveStamp());
    const auto add = [&](const std::string& file, std::vector<std::string> lines) {
        const std::filesystem::path path = PathFromStored(file);
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        lines.insert(lines.begin(), stamp);
        if (!files.Add(folder, path.filename().string(), TextFileBytes(lines), ec)) {
            failure = Refused(file, Why(ec));
            return false;
        }
        shown.push_back(file);
        return true;
    };
    if (!add(target.netListPath, CNetListFile::FormatLines(*this)) ||
        !add(target.dataListPath, CDataListFile::FormatLines(*this)))
        return false;
    const CBoard* board = m_host ? m_host->GetBoard() : nullptr;
    // Each file holds one device's names: a file two devices' rows name would lose one's.
    std::map<std::filesystem::path, const CPortNameFileInfo*> named;
    for (const auto& row : m_portNameFiles.GetEntries()) {
        const auto device = board ? DeviceOfRow(*board, *row) : nullptr;
        if (!device)
            continue;
        // Worked out from the net list path being saved to, which on a rename is not yet the
        // test's own.
        const auto path = PortNameFilePath(row->GetFileName(), target.netListPath);
        if (!path) {
            failure = Refused(row->GetFileName(), kIdsWhyNotPlainName);
            return false;
        }
        const auto [first, isNew] = named.emplace(*path, row.get());
        if (!isNew) {
            // Two rows that find the same device would write the same names, so the first is
            // enough; two devices on one file end the save.
            if (board->FindDeviceByReference(first->second->GetReferenceName()) == device)
                continue;
            failure =
                Refused(path->string(), FormatString(kIdsWhyPortNameFileShared,
                                                     first->second->GetReferenceName().c_str(),
                                                     row->GetReferenceName().c_str()));
            return false;
        }
        const std::string file = path->filename().string();
        const int opened = files.Folder(path->parent_path(), ec);
        if (opened < 0) {
            failure = Refused(path->string(), Why(ec));
            return false;
        }
        // Hides the parameter target from here on. It and targetFd are handed to CheckTarget and
        // then to AddAt, which works in the same open folder as the check.
        struct stat target {};
        int targetFd = -1;
        const auto found = CPortAliasFile::CheckTarget(
            opened, file, IsGeneratedPortNameFile(file, row->GetReferenceName()), ec, &target,
            &targetFd);
        if (const int why = WhyNotReplaced(found)) {
            failure = Refused(path->string(), why);
            return false;
        }
        // WhyNotReplaced gives 0 for this case, so it needs a test of its own; the reason comes
        // from ec.
        if (found == CPortAliasFile::Target::kUnreadable) {
            failure = Refused(path->string(), Why(ec));
            return false;
        }
        CPortAliasTable table;
        device->GetRenamedPorts(table);
        if (!files.AddAt(opened, file, TextFileBytes({stamp}) + CPortAliasFile::Bytes(table), ec,
                         &target, targetFd)) {
            failure = Refused(path->string(), Why(ec));
            return false;
        }
        shown.push_back(path->string());
    }
    std::size_t failed = 0;
    if (!files.Commit(ec, failed)) {
        // The index failed picks the name of the file that stopped the commit. Files not put back
        // follow, one line each, with the path of their old version so that the user can find it.
        failure = Refused(shown[failed], Why(ec));
        for (const auto& kept : files.NotPutBack()) {
            const std::filesystem::path file = PathFromStored(shown[kept.index]);
            failure += "\n" + FormatString(kIdsNotPutBack, shown[kept.index].c_str(),
                                           (file.parent_path() / kept.oldVersion).string().c_str());
        }
        return false;
    }
    return true;
}

// A character that would split the name into words becomes an underscore, as does a leading dot:
// test "my test" with U1 gives my_test_U1.pn, and test ".a" gives _a_U1.pn.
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

// Accepts a plain file name that ends in the reference's tail, letter case aside, with at least
// one character before it: for U1, board_u1.pn passes and _U1.pn does not.
bool CConnectionTest::IsGeneratedPortNameFile(const std::string& file,
                                              const std::string& reference) {
    const std::string tail = "_" + reference + ".pn";
    if (file.size() <= tail.size() || !EqualsNoCase(file.substr(file.size() - tail.size()), tail))
        return false;
    return file.front() != '.' && file.find_first_of("/\\") == std::string::npos &&
           std::all_of(file.begin(), file.end(), ReadsBackAsOneWord);
}

// Adds a row for a device with renamed ports that has no complete row yet. A row lacking either
// text finds no device in DeviceOfRow and does not count.
void CConnectionTest::AddPortNameFileRows(const std::string& testName) {
    const CBoard* board = m_host ? m_host->GetBoard() : nullptr;
    if (!board)
        return;
    // The marks live on the devices and may be left from an earlier use, so they are cleared
    // before the rows set theirs.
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
