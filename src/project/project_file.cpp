#include <system_error>
#include <unordered_set>

#include "base/archive.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "conntest/connection_test.h"
#include "engine/jtag/idevice.h"
#include "model/signal_list.h"
#include "pin_status/port_list.h"
#include "project/project.h"
#include "project/script.h"
#include "project/string_ids.h"
#include "waveform/wave_view_pattern.h"

namespace {

// Generously above any real project: hundreds of devices, pin lists and waveforms are a few MB.
constexpr std::uint64_t kMaxProjectFileBytes = 256 * 1024 * 1024;

constexpr std::int32_t kProjectVersion = 5;

// The fewest bytes a stored device takes (its three records with empty strings): a count
// the file cannot hold is refused before anything is created.
constexpr std::size_t kMinDeviceBytes = 10 + 14 + 7;
constexpr std::size_t kMinElementBytes = 4;

bool IsNoBSDL(const std::string& file) {
    return file.empty() || EqualsNoCase(file, "unknown");
}

bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    const auto ca = std::filesystem::weakly_canonical(a, ec);
    if (ec)
        return a == b;
    const auto cb = std::filesystem::weakly_canonical(b, ec);
    if (ec)
        return a == b;
    return ca == cb;
}

// Answers every message with its default answer, showing nothing.
class SilentMessages : public MessageService {
public:
    MessageAnswer Show(std::string_view, MessageKind, MessageButtons,
                       MessageAnswer defaultAnswer) override {
        return defaultAnswer;
    }
    MessageAnswer ShowSuppressible(std::string_view, std::string_view, MessageKind,
                                   MessageButtons, MessageAnswer defaultAnswer) override {
        return defaultAnswer;
    }
};

// A flag of the project record: written 0 or 1, any other byte is damage.
bool ReadFlag(Archive& ar) {
    const std::uint8_t flag = ar.ReadByte();
    if (flag > 1)
        throw ArchiveError("project flag is neither 0 nor 1");
    return flag != 0;
}

}  // namespace

// What LoadFromFile restores when a file turns out to be unreadable.
struct CProject::Snapshot {
    std::string name;
    std::string serial;
    std::string clockText;
    bool modified = false;
    int portListCounter = 0;
    int wavePatternCounter = 0;
    int connectionTestCounter = 0;
    std::size_t devices = 0;
    std::size_t portLists = 0;
    std::size_t wavePatterns = 0;
    std::size_t signals = 0;
    std::size_t scripts = 0;
    std::size_t connectionTests = 0;
    bool hadAllPorts = false;
    bool incomplete = false;
    std::filesystem::path incompleteSource;
};

CProject::Snapshot CProject::TakeSnapshot() const {
    Snapshot s;
    s.name = m_name;
    s.serial = m_probe.GetSerial();
    s.clockText = m_probe.GetClockText();
    s.modified = m_modified;
    s.portListCounter = m_portListCounter;
    s.wavePatternCounter = m_wavePatternCounter;
    s.connectionTestCounter = m_connectionTestCounter;
    s.devices = m_board.GetDevices().size();
    s.portLists = m_portLists.size();
    s.wavePatterns = m_wavePatterns.size();
    s.signals = m_signals.size();
    s.scripts = m_scripts.size();
    s.connectionTests = m_connectionTests.size();
    s.hadAllPorts = m_allPorts != nullptr;
    s.incomplete = m_incomplete;
    s.incompleteSource = m_incompleteSource;
    return s;
}

void CProject::Restore(const Snapshot& s) {
    m_portLists.resize(s.portLists);
    m_wavePatterns.resize(s.wavePatterns);
    m_signals.resize(s.signals);
    m_scripts.resize(s.scripts);
    m_connectionTests.resize(s.connectionTests);
    const DevicePtrList added(m_board.GetDevices().begin() + s.devices, m_board.GetDevices().end());
    for (const auto& device : added) m_board.RemoveDevice(device);
    if (s.hadAllPorts)
        RebuildAllPortsList();
    else
        m_allPorts.reset();
    m_name = s.name;
    m_probe.SetSerial(s.serial);
    m_probe.SetClockText(s.clockText);
    m_portListCounter = s.portListCounter;
    m_wavePatternCounter = s.wavePatternCounter;
    m_connectionTestCounter = s.connectionTestCounter;
    m_incomplete = s.incomplete;
    m_incompleteSource = s.incompleteSource;
    m_modified = s.modified;
}

ProjectLoadResult CProject::LoadFromFile(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    std::error_code ec;
    if (!ReadFileBytes(path, bytes, kMaxProjectFileBytes, ec)) {
        // Named as a damaged file is: the user may have several of that name.
        ShowError(ec == std::errc::file_too_large
                      ? FileTooLargeMessage(path, kMaxProjectFileBytes)
                      : path.string() + "\n" + LoadString(kIdsCouldNotOpenProject));
        return ProjectLoadResult::Failed;
    }
    return LoadFromBytes(std::move(bytes), path);
}

ProjectLoadResult CProject::LoadFromBytes(std::vector<std::uint8_t> bytes,
                                          const std::filesystem::path& source) {
    // An empty file holds no project: its first read fails as a damaged file's does.
    const Snapshot before = TakeSnapshot();
    std::error_code ec;
    m_readFolder = source.empty() ? std::filesystem::path()
                                  : std::filesystem::absolute(source, ec).parent_path();
    // The file is read here only once it read whole into a project of its own: its records
    // also change the open devices (a connection test names them and renames their ports),
    // which a refused file must not. A load that ends at a device whose description is missing
    // reads no further, so this is also what checks the rest of such a file.
    bool whole = ReadsWhole(bytes);
    if (whole) {
        m_incomplete = false;
        try {
            Archive ar(std::move(bytes));
            Serialize(ar);
        } catch (const std::exception&) {
            whole = false;
        }
    }
    m_readFolder.clear();
    if (!whole) {
        Restore(before);
        ShowError(FormatString(kIdsProjectDamaged, source.string().c_str()));
        return ProjectLoadResult::Failed;
    }
    if (!m_incomplete)
        return ProjectLoadResult::Loaded;
    m_incompleteSource = source;
    return ProjectLoadResult::Incomplete;
}

bool CProject::ReadsWhole(const std::vector<std::uint8_t>& bytes) const {
    const auto check = std::make_shared<CProject>();
    check->m_checkOnly = true;
    check->m_readFolder = m_readFolder;
    SilentMessages silent;
    MessageService* const shown = SetMessageService(&silent);
    bool whole = true;
    try {
        Archive ar{std::vector<std::uint8_t>(bytes)};
        check->Serialize(ar);
    } catch (const std::exception&) {
        whole = false;
    }
    SetMessageService(shown);
    return whole;
}

ProjectSaveResult CProject::SaveToFile(const std::filesystem::path& path) {
    const bool overwritesSource = m_incomplete && SamePath(path, m_incompleteSource);
    if (overwritesSource &&
        Messages().Show(FormatString(kIdsOverwriteIncomplete, m_incompleteSource.string().c_str()),
                        MessageKind::Warning, MessageButtons::YesNo,
                        MessageAnswer::No) != MessageAnswer::Yes)
        return ProjectSaveResult::Declined;

    Archive ar;
    Serialize(ar);
    std::error_code ec;
    if (!SaveArchiveFile(path, ar, ec)) {
        ShowError(CannotWriteMessage(path.string(), ec));
        return ProjectSaveResult::Failed;
    }
    if (overwritesSource) {
        m_incomplete = false;
        m_incompleteSource.clear();
    }
    ClearModified();
    return ProjectSaveResult::Saved;
}

void CProject::WriteDevices(Archive& ar) {
    ar.WriteInt(GetDeviceCount());
    for (const auto& device : m_board.GetDevices()) {
        device->Serialize(ar);
        device->SerializeChainState(ar);
        device->SerializePortNames(ar);
    }
}

bool CProject::ReadDevices(Archive& ar) {
    const std::size_t count = ar.ReadIntCount(kMinDeviceBytes);
    for (std::size_t i = 0; i < count; ++i) {
        auto device = AddDevice();
        device->Serialize(ar);
        const std::string file = device->GetBSDLFile();
        if (m_checkOnly) {
            // No description is looked up: the device's other records are read all the same.
        } else if (IsNoBSDL(file)) {
            // The package a detection gives a device it found no description for.
            device->SetPackage(kUnknownName);
        } else {
            // The name is joined to the library folders: only a plain file name may be.
            const bool attached =
                IsPlainFileName(file) && m_engine && m_engine->AttachDeviceBSDL(device);
            if (!attached) {
                Messages().Show(LoadString(kIdsFailedToAcquirePort), MessageKind::Error,
                                MessageButtons::Ok, MessageAnswer::Ok);
                return false;
            }
        }
        device->SerializeChainState(ar);
        device->SerializePortNames(ar);
    }
    return true;
}

void CProject::ReadScripts(Archive& ar, int codePage) {
    // Paths are compared ignoring case, through an index of the ones registered.
    std::unordered_set<std::string> registered;
    for (const auto& script : m_scripts) registered.insert(ToLowerAscii(script->GetFullPath()));
    bool skipped = false;
    const std::size_t count = ar.ReadIntCount(1);
    for (std::size_t i = 0; i < count; ++i) {
        std::string path = ar.ReadString(codePage);
        if (!registered.insert(ToLowerAscii(path)).second) {
            skipped = true;
            continue;
        }
        m_scripts.push_back(std::make_shared<CScript>(std::move(path)));
    }
    if (skipped)
        Messages().Show(LoadString(kIdsScriptRegistered), MessageKind::Warning, MessageButtons::Ok,
                        MessageAnswer::Ok);
}

void CProject::Serialize(Archive& ar) {
    ProjectOptions options = m_host ? m_host->GetOptions() : ProjectOptions{};
    if (ar.IsStoring()) {
        ar.WriteInt(kProjectVersion);
        ar.WriteString(m_name);
        ar.WriteString(m_probe.GetSerial());
        ar.WriteString(m_probe.GetClockText());
        WriteDevices(ar);
        ar.WriteInt(static_cast<std::int32_t>(m_wavePatterns.size()));
        for (const auto& pattern : m_wavePatterns) pattern->Serialize(ar, &m_board);
        ar.WriteInt(static_cast<std::int32_t>(m_portLists.size()));
        for (const auto& list : m_portLists) list->Serialize(ar, &m_board);
        ar.WriteBool(options.extestWarningSuppressed);
        ar.WriteBool(options.forcedOutput);
        ar.WriteBool(options.atomDevice);
        ar.WriteBool(options.atomModeInUse);
        ar.WriteInt(static_cast<std::int32_t>(m_signals.size()));
        for (const auto& signal : m_signals) WriteSignalEntry(ar, *signal);
        ar.WriteInt(static_cast<std::int32_t>(m_scripts.size()));
        for (const auto& script : m_scripts) ar.WriteString(script->GetFullPath());
        ar.WriteBool(options.outputWarningSuppressed);
        ar.WriteInt(static_cast<std::int32_t>(m_connectionTests.size()));
        for (const auto& test : m_connectionTests) test->Serialize(ar);
        return;
    }

    // A version the reader does not know may lay its fields out in any way: no guess.
    const std::int32_t version = ar.ReadInt();
    if (version < 1 || version > kProjectVersion)
        throw ArchiveError("unknown project file version");
    const int codePage = version >= 5 ? kCodePageAnsi : kCodePage932;
    m_name = ar.ReadString(codePage);
    m_probe.SetSerial(ar.ReadString(codePage));
    m_probe.SetClockText(ar.ReadString(codePage));
    if (!ReadDevices(ar)) {
        m_incomplete = true;
        return;
    }
    RebuildAllPortsList();

    const std::size_t patterns = ar.ReadIntCount(kMinElementBytes);
    for (std::size_t i = 0; i < patterns; ++i) {
        auto pattern = NewWavePattern();
        pattern->SetProject(shared_from_this());
        pattern->Serialize(ar, &m_board);
    }
    // The lists' check marks belong to ports of the devices open before too: they are set
    // once the whole file has been read.
    PortCheckMarks marks;
    const std::size_t lists = ar.ReadIntCount(kMinElementBytes);
    for (std::size_t i = 0; i < lists; ++i) NewPortList()->Load(ar, &m_board, marks);

    options.extestWarningSuppressed = ReadFlag(ar);
    options.forcedOutput = ReadFlag(ar);
    if (version >= 2) {
        options.atomDevice = ReadFlag(ar);
        options.atomModeInUse = ReadFlag(ar);
    }
    if (version >= 3) {
        const std::size_t signals = ar.ReadIntCount(kMinStoredSignalBytes);
        for (std::size_t i = 0; i < signals; ++i) m_signals.push_back(ReadSignalEntry(ar));
        ReadScripts(ar, codePage);
    }
    if (version >= 4) {
        options.outputWarningSuppressed = ReadFlag(ar);
        const std::size_t tests = ar.ReadIntCount(kMinElementBytes);
        for (std::size_t i = 0; i < tests; ++i) NewConnectionTest()->Serialize(ar, m_readFolder);
    }
    // The record is the whole file: a byte after it is damage, found before anything of the
    // file is applied beyond the project.
    if (!ar.AtEnd())
        throw ArchiveError("bytes after the project record");
    for (const auto& [port, checked] : marks) port->SetChecked(checked);
    if (m_host)
        m_host->SetOptions(options);
    ClearModified();
}
