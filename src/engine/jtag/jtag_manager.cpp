/*
 * Builds the engine's picture of a JTAG chain, by detection or from records the caller supplies,
 * and checks it against the hardware before reporting success. Both paths drop the old scan state,
 * measure the chain, store its total IR length and device count, compute offsets and end in
 * ChainFitsOneCommand and VerifyChain. Detection finds descriptions by the IDCODEs read,
 * connection by the file names in the records. The engine's table runs nearest TDO first, so the
 * project-order functions reverse it on the way in or out. The measured values outlive a call and
 * feed the next connection and IsChainUnchanged.
 */
#include "engine/jtag/jtag_manager.h"

#include <algorithm>
#include <atomic>

#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "engine/bsdl/bsdl_list_file.h"
#include "engine/bsdl/bsdl_manager.h"
#include "engine/jtag/jtag_string_ids.h"
#include "engine/probe/scan_program.h"

namespace {

std::atomic<CJTAGManager*> g_instance{nullptr};

// Built on first use, so an engine constructed during static initialisation elsewhere still gets a
// live object. It holds no state, so engines can share it.
HeadlessJTAGPrompts& Headless() {
    static HeadlessJTAGPrompts prompts;
    return prompts;
}

constexpr std::uint32_t kDefaultTCKHz = 2000000;
// Reported for an empty table, where no device sets a limit.
constexpr std::uint32_t kNoDeviceTCKHz = 1000000000;
// A description's TCK frequency below this counts as not given, which also covers a plain zero.
constexpr double kLowestBSDLTCKHz = 100.0;
// Far beyond any device; what a compiled description may give before it counts as damaged.
constexpr std::int32_t kMaxIRLength = 1024;
// 1,048,576 cells; a length of exactly this value is still accepted.
constexpr std::int32_t kMaxBoundaryLength = 1 << 20;

}  // namespace

// A null prompts pointer becomes the headless answers here and in SetPrompts, so m_prompts is
// never null and the question calls need no check.
CJTAGManager::CJTAGManager(IJTAGProbeLink& link, IJTAGPrompts* prompts)
    : m_probe(link), m_prompts(prompts != nullptr ? prompts : &Headless()) {
    g_instance.store(this);
}

// The exchange clears the pointer only while it still names this engine. Destroying an older
// engine after a newer one was constructed leaves the newer one registered.
CJTAGManager::~CJTAGManager() {
    CJTAGManager* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

CJTAGManager* CJTAGManager::Instance() {
    return g_instance.load();
}

void CJTAGManager::SetPrompts(IJTAGPrompts* prompts) {
    m_prompts = prompts != nullptr ? prompts : &Headless();
}

// Each command is sent whatever the earlier ones returned; a failure is only stored, so the result
// says nothing about the probe.
bool CJTAGManager::InitializeInterface() {
    IJTAGProbeLink& link = m_probe.Link();
    std::uint32_t hz = 0;
    m_probe.Store(link.GetJtagClock(&hz));
    m_probe.Store(link.JtagCommand2B());
    m_probe.Store(link.SetJtagOption0E(0));
    m_probe.Store(link.SetJtagOption3D(0));
    m_probe.Store(link.JtagCommand18());
    m_probe.Store(link.JtagCommand19());
    m_probe.Store(link.JtagCommand1C());
    return true;
}

// Both detection and connection call this before their first measurement, so an attempt that fails
// midway cannot leave layouts of the previous chain in use.
void CJTAGManager::ResetScanState() {
    // A new chain: the data vector is laid out again and the next EXTEST loads safe values
    // with PRELOAD before the devices enter EXTEST.
    m_drPrepared = false;
    m_extestActive = false;
    InvalidateLayouts();
}

void CJTAGManager::CopyToProjectOrder(CIDeviceTable& out) const {
    out = GetProjectRecords();
}

// Walks the table backwards: engine order A, B, C with A nearest TDO gives C, B, A. The cast
// copies only the record part of each device.
CIDeviceTable CJTAGManager::GetProjectRecords() const {
    CIDeviceTable records;
    records.reserve(m_devices.size());
    for (auto it = m_devices.rbegin(); it != m_devices.rend(); ++it)
        records.push_back(static_cast<const CIDevice&>(*it));
    return records;
}

// Connect mode hands the probe the IR length stored by the last measurement, so that value must
// not be cleared before the call. Detect mode starts without any expectation.
bool CJTAGManager::Measure(MeasureMode mode, std::int32_t& totalIR, std::int32_t& count) {
    if (mode == MeasureMode::Detect) {
        m_probe.Store(m_probe.Link().JtagCommand1C());
        return m_probe.MeasureChain(totalIR, count, 0, 0);
    }
    return m_probe.MeasureChain(totalIR, count, m_measuredIRLength, 1);
}

// Each round asks the user, applies a ticked forced output and measures. If that fails and ATOM
// mode does not read back as 1, the mode is switched on and the chain measured once more before
// the next question. The loop ends only with a successful measurement or Cancel.
bool CJTAGManager::RetryMeasurement(MeasureMode mode, bool& forcedChoice, bool* atomModeUsed,
                                    bool& cancelled, std::int32_t& totalIR, std::int32_t& count) {
    IJTAGProbeLink& link = m_probe.Link();
    for (;;) {
        bool check = forcedChoice;
        if (!m_prompts->AskRetry(check)) {
            cancelled = true;
            std::uint32_t word = 0;
            // Giving up also switches forced output off. The command is sent only if the first
            // read succeeds, but the engine's own flag is cleared either way.
            if (link.GetForcedOutput(&word) == 0 && link.SetForcedOutput(0) == 0)
                link.GetForcedOutput(&word);
            m_forcedOutput = false;
            return false;
        }
        forcedChoice = check;
        if (check)
            ApplyForcedOutput(true);
        if (Measure(mode, totalIR, count))
            return true;
        std::uint32_t atom = 0;
        // ATOM mode is already on, so a second measurement would repeat the one that just failed;
        // go back to the dialog.
        if (link.GetAtomMode(&atom) == 0 && atom == 1)
            continue;
        if (atomModeUsed != nullptr)
            *atomModeUsed = true;
        m_probe.Store(link.SetAtomMode(1));
        m_probe.Store(link.GetAtomMode(&atom));
        if (Measure(mode, totalIR, count))
            return true;
    }
}

// Tries a plain measurement, then ATOM mode without asking, and only then the retry dialog. The
// atomModeUsed and cancelled flags are only ever set to true, so the caller must clear them first.
bool CJTAGManager::DetectChain(CIDeviceTable& devices, std::int32_t& totalIRLength,
                               bool& forcedOutput, bool& atomModeUsed, bool& cancelled) {
    m_message.clear();
    m_measuredIRLength = 0;
    m_measuredDeviceCount = 0;
    totalIRLength = 0;
    m_devices.clear();
    devices.clear();
    ResetScanState();

    std::int32_t totalIR = 0;
    std::int32_t count = 0;
    bool measured = Measure(MeasureMode::Detect, totalIR, count);
    if (!measured) {
        std::uint32_t atom = 0;
        if (m_probe.Link().GetAtomMode(&atom) != 0 || atom != 1) {
            atomModeUsed = true;
            SetAtomDeviceMode(true);
            measured = Measure(MeasureMode::Detect, totalIR, count);
        }
    }
    if (!measured && !RetryMeasurement(MeasureMode::Detect, forcedOutput, &atomModeUsed, cancelled,
                                       totalIR, count))
        return false;

    m_measuredIRLength = totalIR;
    m_measuredDeviceCount = count;
    totalIRLength = totalIR;
    m_devices.resize(static_cast<std::size_t>(count));
    // The caller gets one blank record per device already here, so the list has the right size
    // even if reading the IDCODEs fails.
    CopyToProjectOrder(devices);

    std::vector<std::uint32_t> idcodes;
    if (!m_probe.ReadIDCODEs(count, idcodes))
        return false;
    std::string text = FormatString(jtag_string::kDetectionResult, totalIR, count);
    // The list shown counts in project order while idcodes is in engine order: with three devices,
    // Device 0 shows idcodes[2].
    for (std::int32_t k = 0; k < count; ++k)
        text +=
            Format(" Device %d : 0x%08x\n", k, idcodes[static_cast<std::size_t>(count - 1 - k)]);
    ShowInformation(text);
    for (std::int32_t i = 0; i < count; ++i)
        m_devices[static_cast<std::size_t>(i)].m_idcodeRead = idcodes[static_cast<std::size_t>(i)];
    CopyToProjectOrder(devices);

    bool assigned = true;
    // The call stands left of && so that every device is tried, even after one has failed.
    for (CJTAGDevice& device : m_devices) assigned = AssignBSDLByIDCODE(device) && assigned;
    for (CJTAGDevice& device : m_devices) SetDeviceInfoFromBSDL(device);
    // Hands over what was matched before the error return below, so the caller can show a partly
    // identified chain.
    CopyToProjectOrder(devices);
    if (!assigned) {
        ShowError(LoadString(jtag_string::kBSDLNotFound));
        return false;
    }

    m_devices.AssignIROffsets();
    m_devices.AssignDROffsets();
    InvalidateLayouts();
    if (!ChainFitsOneCommand())
        return false;
    const bool verified = VerifyChain();
    // Offsets and layouts are made afresh after the verification, and the records are copied out
    // whether it passed or not.
    m_devices.AssignIROffsets();
    m_devices.AssignDROffsets();
    InvalidateLayouts();
    CopyToProjectOrder(devices);
    return verified;
}

// Equivalent to asking whether the IR bits plus the longest data scan fit one command, but phrased
// in chain bits for the message. With 10 IR bits, 100 data bits and a 1000-bit command, the
// longest scan is 132, so 110 is compared with 1000 - 32 = 968. A boundary check of 150 bits would
// lower the limit to 950.
bool CJTAGManager::ChainFitsOneCommand() {
    // Every scan shifts all instructions. SAMPLE and EXTEST shift every boundary register in
    // use behind them, and the chain check word ahead; the boundary length check one
    // device's register with the marker around it. The longest of these must fit.
    const std::int64_t chainDR = m_devices.GetTotalDRLength();
    std::int64_t longestDR = chainDR + kChainCheckBits;
    for (const CJTAGDevice& device : m_devices)
        if (device.IsInUse())
            longestDR = std::max<std::int64_t>(
                longestDR, BoundaryCheckBits(device.GetDescription()->boundaryLength));
    const std::int64_t bits = std::int64_t{m_measuredIRLength} + chainDR;
    const std::int64_t command =
        MaxOneCommandScanBits(static_cast<std::uint32_t>(std::max(m_measuredIRLength, 1)));
    const std::int64_t limit = std::max<std::int64_t>(0, command - (longestDR - chainDR));
    if (bits <= limit)
        return true;
    ShowError(
        FormatString(jtag_string::kChainTooLong, static_cast<int>(bits), static_cast<int>(limit)));
    return false;
}

// A zero IDCODE or no library match puts the device in bypass; without a library manager the
// candidate list stays empty and ends the same way. A single match is taken without asking.
// Cancelling the package choice or a failed load returns before the device is changed.
bool CJTAGManager::AssignBSDLByIDCODE(CJTAGDevice& device) {
    if (device.m_idcodeRead == 0) {
        device.m_bypass = true;
        return false;
    }
    CBSDLFileInfoTable candidates;
    if (m_bsdlManager != nullptr)
        m_bsdlManager->FindByDetectedIDCode(device.m_idcodeRead, candidates);
    if (candidates.empty()) {
        device.m_bypass = true;
        return false;
    }
    CBSDLFileInfo entry = candidates.front();
    if (candidates.size() > 1) {
        const std::optional<CBSDLFileInfo> chosen =
            m_prompts->ChoosePackage(device.m_idcodeRead, candidates);
        if (!chosen)
            return false;
        entry = *chosen;
    }
    std::unique_ptr<CBSDL> bsdl = LoadDescription(entry.m_compiledFileName);
    if (!bsdl)
        return false;
    device.m_bsdlFileName = entry.m_compiledFileName;
    // The description is attached before the links are built, here and at the other places that
    // attach one; keep the two calls paired.
    device.AttachDescription(std::move(bsdl));
    device.BuildControlCellLinks();
    return true;
}

std::unique_ptr<CBSDL> CJTAGManager::LoadDescription(const std::string& compiledFileName) const {
    if (m_bsdlManager == nullptr)
        return nullptr;
    // Loads into a fresh object that is dropped on failure, so callers get a complete description
    // or null.
    auto bsdl = std::make_unique<CBSDL>();
    if (!m_bsdlManager->LoadCBSDL(compiledFileName, *bsdl))
        return nullptr;
    // The lengths size the scan vectors: a damaged file must not make the engine allocate
    // or shift without bound.
    if (bsdl->instructionLength < 0 || bsdl->instructionLength > kMaxIRLength ||
        bsdl->boundaryLength < 0 || bsdl->boundaryLength > kMaxBoundaryLength) {
        ShowError(FormatString(kFileErrorRead, compiledFileName.c_str()));
        return nullptr;
    }
    return bsdl;
}

// Devices without a description keep their fields as they are, which lets detection run this over
// the whole table.
void CJTAGManager::SetDeviceInfoFromBSDL(CJTAGDevice& device) {
    const CBSDL* bsdl = device.GetDescription();
    if (bsdl == nullptr)
        return;
    device.m_deviceName = bsdl->entityName;
    device.m_packageName = bsdl->packageName;
    device.m_irLength = device.m_bsdlIRLength = bsdl->instructionLength;
    device.m_bsdlIDCode = bsdl->idcode;
    device.m_bsdlIDCodeText = bsdl->GetIDCODEText();
    device.m_brLength = bsdl->boundaryLength;
    const bool hasPorts = bsdl->portCellmaps && !bsdl->portCellmaps->empty();
    // A description without port cells leaves nothing to sample or drive, so the device is
    // bypassed and the user may not change that. With ports, this also overrides an earlier
    // bypass.
    device.m_bypass = !hasPorts;
    device.m_bypassChangeable = hasPorts;
    std::string text;
    if (!bsdl->complianceText.empty())
        text = "[Compliance Pattern]\r\n" + bsdl->complianceText;
    if (!bsdl->designWarningText.empty())
        text += "\r\n\r\n[Design Warning]\r\n" + bsdl->designWarningText;
    device.m_complianceText = text;
}

// Unlike detection, this does not go on to SetDeviceInfoFromBSDL, so the description's default
// bypass setting is not imposed on the project's record.
void CJTAGManager::AssignBSDLFromProject(CJTAGDevice& device) {
    const std::string& file = device.m_bsdlFileName;
    if (file.empty() || IsUnknownName(file))
        return;
    std::unique_ptr<CBSDL> bsdl = LoadDescription(file);
    // A file that does not load leaves an empty description (never a partly read one); the
    // chain verification then reports the device.
    device.AttachDescription(bsdl ? std::move(bsdl) : std::make_unique<CBSDL>());
    device.BuildControlCellLinks();
}

// The caller's records are written only at the very end, so a failed connection leaves them
// untouched. The engine's own table has been replaced by then, except when the list is empty.
bool CJTAGManager::ConnectDevices(CIDeviceTable& devices, std::int32_t& totalIRLength) {
    m_message.clear();
    // An early return still reports the length of the last measurement.
    totalIRLength = m_measuredIRLength;
    ResetScanState();
    if (devices.empty())
        return false;

    m_devices.clear();
    for (const CIDevice& record : devices) m_devices.emplace_back(record);
    for (CJTAGDevice& device : m_devices) AssignBSDLFromProject(device);

    std::int32_t totalIR = 0;
    std::int32_t count = 0;
    bool forcedChoice = false;
    bool cancelled = false;
    // No silent ATOM attempt happens here as in detection; the mode is switched on only after the
    // user chose Retry. The null pointer means the caller is not told about it.
    if (!Measure(MeasureMode::Connect, totalIR, count) &&
        !RetryMeasurement(MeasureMode::Connect, forcedChoice, nullptr, cancelled, totalIR, count))
        return false;

    m_measuredIRLength = totalIR;
    m_measuredDeviceCount = count;
    totalIRLength = totalIR;
    m_devices.AssignIROffsets();
    m_devices.AssignDROffsets();
    InvalidateLayouts();
    if (!ChainFitsOneCommand() || !VerifyChain())
        return false;
    m_devices.AssignIROffsets();
    m_devices.AssignDROffsets();
    InvalidateLayouts();
    for (std::size_t i = 0; i < devices.size(); ++i)
        devices[i] = static_cast<const CIDevice&>(m_devices[i]);
    return true;
}

// Inserting at the front turns project order into engine order, so devices A, B, C become records
// C, B, A. A null device still contributes a blank record, which keeps the positions aligned for
// the way back.
bool CJTAGManager::ConnectProjectDevices(const DevicePtrList& devices,
                                         std::int32_t& totalIRLength) {
    CIDeviceTable records;
    records.reserve(devices.size());
    for (const auto& device : devices) {
        CIDevice record;
        if (device)
            record.SetFromDevice(*device);
        records.insert(records.begin(), std::move(record));
    }
    const bool connected = ConnectDevices(records, totalIRLength);
    // With three devices, device 0 takes records[2]. After a failure the project's devices keep
    // their old data.
    if (connected)
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i])
                SetFromIDevice(*devices[i], records[records.size() - 1 - i]);
    return connected;
}

// Works on a temporary device, not on the connected chain. The record and ports change only once
// the description has loaded.
bool CJTAGManager::SetDeviceBSDL(PortPtrList& ports, CIDevice& record) {
    m_message.clear();
    if (IsUnknownName(record.m_bsdlFileName))
        return false;
    CJTAGDevice device(record);
    std::unique_ptr<CBSDL> bsdl = LoadDescription(record.m_bsdlFileName);
    if (!bsdl)
        return false;
    device.AttachDescription(std::move(bsdl));
    device.BuildControlCellLinks();
    SetDeviceInfoFromBSDL(device);
    CreateDevicePorts(ports, *device.GetDescription());
    record = static_cast<const CIDevice&>(device);
    return true;
}

void CJTAGManager::CreateDevicePorts(PortPtrList& ports, const CBSDL& bsdl) {
    // Cleared first, so a description without cell maps yields an empty list instead of keeping
    // the old ports.
    ports.clear();
    if (!bsdl.portCellmaps)
        return;
    for (const CPortCellmap& entry : *bsdl.portCellmaps) {
        auto port = std::make_shared<CPort>();
        port->SetPortName(entry.portName);
        port->SetPinName(entry.pinName);
        port->SetType(entry.portType);
        port->SetControlCell(entry.controlCell);
        port->SetOriginalName(entry.portName);
        ports.push_back(std::move(port));
    }
}

// The slowest device decides: one at 10 MHz and one without a frequency, with defaultHz 0, give 2
// MHz. The search starts at 1 GHz, which caps the result and keeps it within 32 bits.
std::uint32_t CJTAGManager::GetMaxTCKFrequency(std::uint32_t defaultHz) {
    if (defaultHz == 0)
        defaultHz = kDefaultTCKHz;
    if (m_devices.empty())
        return kNoDeviceTCKHz;
    double lowest = 1.0e9;
    for (const CJTAGDevice& device : m_devices) {
        const CBSDL* bsdl = device.GetDescription();
        const double hz = (bsdl != nullptr && bsdl->tckFrequency >= kLowestBSDLTCKHz)
                              ? bsdl->tckFrequency
                              : static_cast<double>(defaultHz);
        lowest = std::min(lowest, hz);
    }
    return static_cast<std::uint32_t>(lowest);
}

// Only compares; the stored length and count stay as they were, and a failed measurement counts as
// changed.
bool CJTAGManager::IsChainUnchanged() {
    std::int32_t totalIR = 0;
    std::int32_t count = 0;
    if (!m_probe.MeasureChainUnchanged(totalIR, count))
        return false;
    return totalIR == m_measuredIRLength && count == m_measuredDeviceCount;
}

// Returns the resulting state and not success: false comes back both for a request to switch off
// and for a failed command.
bool CJTAGManager::ApplyForcedOutput(bool wanted) {
    IJTAGProbeLink& link = m_probe.Link();
    std::uint32_t word = 0;
    if (link.GetForcedOutput(&word) != 0 || link.SetForcedOutput(wanted ? 1 : 0) != 0) {
        m_forcedOutput = false;
        return false;
    }
    link.GetForcedOutput(&word);
    m_forcedOutput = wanted;
    return wanted;
}

bool CJTAGManager::SetAtomDeviceMode(bool on) {
    IJTAGProbeLink& link = m_probe.Link();
    if (m_probe.Store(link.SetAtomMode(on ? 1 : 0)) != 0)
        return false;
    std::uint32_t mode = 0;
    m_probe.Store(link.GetAtomMode(&mode));
    return true;
}

// A failed read also gives false; the stored probe error tells the two apart.
bool CJTAGManager::GetAtomDeviceMode() {
    std::uint32_t mode = 0;
    if (m_probe.Store(m_probe.Link().GetAtomMode(&mode)) != 0)
        return false;
    return mode == 1;
}

// Messages number devices in project order: with three measured, engine index 0 is shown as 2. The
// measured count must therefore be stored before any check reports a device. A negative index
// leaves the prefix out.
void CJTAGManager::ShowDeviceText(int engineIndex, const std::string& text) const {
    std::string message;
    if (engineIndex >= 0)
        message = FormatString(jtag_string::kDevicePrefix, m_measuredDeviceCount - 1 - engineIndex);
    ShowError(message + text);
}

void CJTAGManager::ShowDeviceError(int engineIndex, int stringId) const {
    ShowDeviceText(engineIndex, LoadString(stringId));
}
