/*
 * Holds one project's contents and keeps them consistent as devices come, move and go. Edits of
 * lists, patterns and tests find their object by identity, ignore one that is not held, and set
 * the modified mark only when something changed. Devices report their end through OnDeviceDelete,
 * which takes their ports out of the pin lists and waveform patterns. The AllPorts list is created
 * on demand and refilled from the board in device order; the search for shared control cells and
 * the connection tests read it. Scans go through the engine and effects on the application through
 * the host.
 */
#include "project/project.h"

#include <algorithm>
#include <chrono>

#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "conntest/connection_test.h"
#include "pin_status/port_list.h"
#include "project/element_list.h"
#include "project/script.h"
#include "project/string_ids.h"
#include "waveform/wave_view_pattern.h"

namespace {

constexpr const char* kAllPortsName = "AllPorts";

}  // namespace

std::string UntitledProjectName() {
    const std::string& text = LoadString(kIdsUntitled);
    // The built-in text covers a string table without this entry, so a new project is never
    // nameless.
    return text.empty() ? std::string("\xE7\x84\xA1\xE9\xA1\x8C") : text;
}

// The time is cut to whole milliseconds: a scan of 1.9 ms gives 1, and one under a millisecond
// gives 0, the same as no ports. A failed scan still returns the time it took, so only sampled
// tells failure from success.
int TimedSampleMilliseconds(IProjectEngine& engine, const PortPtrList& ports, bool* sampled) {
    if (sampled)
        *sampled = true;
    if (ports.empty())
        return 0;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = engine.ExecuteSample(ports);
    if (sampled)
        *sampled = ok;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

CProject::CProject() : m_name(UntitledProjectName()) {
    // Resets the probe directly rather than through ResetProbe, which would mark a project
    // modified that has only just been created.
    m_probe.Reset();
}

CProject::~CProject() {
    // The devices outlive the project when others hold them: they must not call back.
    for (const auto& device : m_board.GetDevices()) device->RemoveDeleteListener(this);
}

void CProject::SetServices(IProjectEngine* engine, IProjectHost* host) {
    m_engine = engine;
    m_host = host;
}

void CProject::SetName(const std::string& name) {
    // Setting the value already in force must not mark the project modified; the probe's serial
    // and clock text follow the same rule.
    if (name == m_name)
        return;
    m_name = name;
    SetModified();
}

void CProject::SetProbeSerial(const std::string& serial) {
    if (serial == m_probe.GetSerial())
        return;
    m_probe.SetSerial(serial);
    SetModified();
}

void CProject::SetProbeClockText(const std::string& text) {
    if (text == m_probe.GetClockText())
        return;
    m_probe.SetClockText(text);
    SetModified();
}

void CProject::ResetProbe() {
    m_probe.Reset();
    SetModified();
}

// Waveform patterns.

std::shared_ptr<CWaveViewPattern> CProject::FindWavePattern(const CWaveViewPattern* pattern) const {
    return FindByAddress(m_wavePatterns, pattern);
}

std::shared_ptr<CWaveViewPattern> CProject::NewWavePattern() {
    // The counter goes up before it is used, so from 0 the first name is "wave 1". Removing a
    // pattern does not lower it: with "wave 1" and "wave 2" made and the second removed, the next
    // is "wave 3".
    auto pattern = std::make_shared<CWaveViewPattern>(Format("wave %d", ++m_wavePatternCounter));
    m_wavePatterns.push_back(pattern);
    SetModified();
    return pattern;
}

void CProject::RemoveWavePattern(const std::shared_ptr<CWaveViewPattern>& pattern) {
    if (EraseEntry(m_wavePatterns, pattern))
        SetModified();
}

void CProject::RenameWavePattern(CWaveViewPattern* pattern, const std::string& name) {
    // The raw pointer is only compared with the entries' addresses until a match is found, so a
    // pattern that has already left the project is ignored, not dereferenced.
    auto found = FindWavePattern(pattern);
    if (!found || found->GetName() == name)
        return;
    found->SetName(name);
    SetModified();
}

void CProject::RemoveAllWavePatterns() {
    if (m_wavePatterns.empty())
        return;
    m_wavePatterns.clear();
    SetModified();
}

// Pin status lists.

std::shared_ptr<CPortList> CProject::FindPortList(const CPortList* list) const {
    return FindByAddress(m_portLists, list);
}

std::shared_ptr<CPortList> CProject::NewPortList() {
    // Numbered like the wave patterns, but from a counter of its own, so lists and patterns do not
    // use up each other's numbers.
    auto list = std::make_shared<CPortList>(Format("list %d", ++m_portListCounter));
    m_portLists.push_back(list);
    SetModified();
    return list;
}

void CProject::RenamePortList(CPortList* list, const std::string& name) {
    auto found = FindPortList(list);
    if (!found || found->GetName() == name)
        return;
    found->SetName(name);
    SetModified();
}

void CProject::RemovePortList(const std::shared_ptr<CPortList>& list) {
    // The entry is matched by object, not by name; a list the project does not hold leaves the
    // mark alone.
    if (EraseEntry(m_portLists, list))
        SetModified();
}

void CProject::ClearAllPortLists() {
    for (const auto& list : m_portLists) list->RemoveAll();
}

void CProject::RemoveAllPortLists() {
    if (m_portLists.empty())
        return;
    m_portLists.clear();
    SetModified();
}

// "AllPorts".

std::shared_ptr<CPortList> CProject::GetAllPortsList() {
    // Creates the list empty; filling it is left to RebuildAllPortsList, so a caller that comes
    // before the first rebuild gets no ports.
    if (!m_allPorts)
        m_allPorts = std::make_shared<CPortList>(kAllPortsName);
    return m_allPorts;
}

void CProject::RebuildAllPortsList() {
    auto all = GetAllPortsList();
    // The same list object is emptied and refilled, so whoever holds its pointer sees the new
    // ports. Device order decides each port's position.
    all->RemoveAll();
    for (const auto& device : m_board.GetDevices()) all->AddPorts(device->GetPorts());
    SetModified();
}

// The port itself is never appended. If P1, P2 and P3 of one device have control cells 5, 5 and 7,
// a call for P1 appends only P2 and returns true; the same call again finds P2 in out and returns
// false.
bool CProject::CollectPortsSharingControlCell(const std::shared_ptr<CPort>& port,
                                              PortPtrList& out) {
    if (!port || !port->HasControlCell())
        return false;
    const auto device = port->LockDevice();
    bool added = false;
    for (const auto& other : GetAllPortsList()->GetPorts()) {
        // The device has to match as well, because boundary cells are numbered per device: cell 5
        // of another chip is a different cell.
        if (other == port || other->LockDevice() != device)
            continue;
        if (other->GetControlCell() != port->GetControlCell())
            continue;
        if (std::find(out.begin(), out.end(), other) != out.end())
            continue;
        out.push_back(other);
        added = true;
    }
    return added;
}

// Devices.

std::shared_ptr<CDevice> CProject::AddDevice() {
    auto device = m_board.AddNewDevice("Unknown");
    // The count already includes the new device, so the third device gets index 2.
    device->SetChainIndex(GetDeviceCount() - 1);
    SetModified();
    // The project has to listen to the new device too, or its ports would stay in lists and
    // patterns after it is deleted.
    AddDeleteListenerToDevices(this);
    return device;
}

int CProject::GetDeviceCount() const {
    return static_cast<int>(m_board.GetDevices().size());
}

std::shared_ptr<CDevice> CProject::FindDevice(const CDevice* device) const {
    return FindByAddress(m_board.GetDevices(), device);
}

void CProject::RemoveDevice(const std::shared_ptr<CDevice>& device) {
    m_board.RemoveDevice(device);
    if (!m_allPorts)
        return;
    // Refilled from the devices that remain, so the ports behind the removed device move up in the
    // list.
    m_allPorts->RemoveAll();
    for (const auto& remaining : m_board.GetDevices()) m_allPorts->AddPorts(remaining->GetPorts());
    SetModified();
}

void CProject::MoveDevice(const std::shared_ptr<CDevice>& device, bool down) {
    // A copy: the argument may refer to the board's own entry, which the move overwrites.
    const std::shared_ptr<CDevice> moved = device;
    // The old name has to be read before the move, since a reference name can change with the
    // place in the chain and groups still refer to the old one.
    const std::string deviceBefore = moved->GetReferenceName();
    std::string neighbourBefore;
    std::string neighbourAfter;
    m_board.MoveDeviceAndGetNeighbourNames(moved, down, neighbourBefore, neighbourAfter);
    const std::string deviceAfter = moved->GetReferenceName();
    // Both renames go in one call. If the two devices trade names, A to B and B to A, two separate
    // passes would turn the first result back.
    RenameReferenceInGroups(deviceBefore, deviceAfter, neighbourBefore, neighbourAfter);
    SetModified();
}

void CProject::RemoveDevicePortsFromList(const std::shared_ptr<CPortList>& list, CDevice* device) {
    // Works on a copy, because RemovePort changes the list being cleaned and would upset a loop
    // running over it.
    const PortPtrList ports = list->GetPorts();
    for (const auto& port : ports)
        if (port->IsOwnedBy(device))
            list->RemovePort(port.get());
}

void CProject::AddDeleteListenerToDevices(CDeviceDeleteEventListener* listener) {
    for (const auto& device : m_board.GetDevices()) device->AddDeleteListener(listener);
}

void CProject::RemoveDeleteListenerFromDevices(CDeviceDeleteEventListener* listener) {
    for (const auto& device : m_board.GetDevices()) device->RemoveDeleteListener(listener);
}

void CProject::AddChainListenerToDevices(CChangeChainEventListener* listener) {
    for (const auto& device : m_board.GetDevices()) device->AddChainListener(listener);
}

void CProject::RemoveChainListenerFromDevices(CChangeChainEventListener* listener) {
    for (const auto& device : m_board.GetDevices()) device->RemoveChainListener(listener);
}

void CProject::RemoveAllDevices() {
    m_board.RemoveAllDevices();
    SetModified();
}

// Called by a device the project listens to. AllPorts is not cleaned here; RemoveDevice and
// RebuildAllPortsList refill it from the board.
void CProject::OnDeviceDelete(CDevice* device) {
    for (const auto& list : m_portLists) RemoveDevicePortsFromList(list, device);
    for (const auto& pattern : m_wavePatterns) pattern->RemoveSignalsOfDevice(device);
}

// Consistency.

void CProject::SetConsistencyPassed(const bool& passed) {
    m_consistencyPassed = passed;
    for (const auto& device : m_board.GetDevices()) device->SetConsistencyPassed(passed);
}

bool CProject::RunConsistencyTest(const bool& showMessage) {
    int irLength = 0;
    // The order of the checks matters: without an engine nothing is called, and an empty board
    // fails without reaching the hardware.
    const bool passed = m_engine && !m_board.GetDevices().empty() &&
                        m_engine->ConnectProjectDevices(m_board.GetDevices(), irLength);
    // The result is stored in the project and its devices before the message is shown, so code
    // that runs while the message is open sees the new state.
    SetConsistencyPassed(passed);
    if (showMessage) {
        Messages().Show(LoadString(passed ? kIdsConsistencyPassed : kIdsConsistencyFailed),
                        passed ? MessageKind::Information : MessageKind::Error, MessageButtons::Ok,
                        MessageAnswer::Ok);
    }
    if (passed) {
        // The clock is left alone while a probe program runs. Otherwise it is set before the timed
        // sample, so that the sample is taken after the project's clock was chosen.
        if (m_host && !m_host->IsProbeProgramRunning())
            m_host->SetClockByName(m_probe.GetClockText());
        if (m_host)
            m_host->ExecuteTimedSample();
        // Only a passed test stores the length; after a failure the board keeps its earlier one.
        m_board.SetIRLength(irLength);
    } else if (m_host) {
        m_host->CloseSingleDocuments();
    }
    return passed;
}

void CProject::SetDetectedDevices(const DevicePtrList& devices, const int& irLength) {
    // For an unchanged chain the project's own device objects stay, so ports, lists and groups
    // that refer to them remain valid and nothing is marked modified. The loop indexes devices by
    // the size of own and so relies on IsSameChain having matched the counts.
    if (m_board.IsSameChain(devices)) {
        const auto& own = m_board.GetDevices();
        for (std::size_t i = 0; i < own.size(); ++i) {
            own[i]->SetIRLength(devices[i]->GetIRLength());
            own[i]->SetBypass(devices[i]->IsBypass());
        }
        return;
    }
    // The order counts: the new devices must be on the board before the project can listen to them
    // and before AllPorts is rebuilt, and the ports must be current before the groups are
    // refreshed. The host rebuilds its script groups last, from the finished state.
    m_board.RemoveAllDevices();
    m_board.AppendDevices(devices, irLength);
    SetModified();
    AddDeleteListenerToDevices(this);
    RebuildAllPortsList();
    RefreshSignals();
    if (m_host)
        m_host->RebuildScriptGroups();
}

// Scripts.

bool CProject::AddScript(const std::string& path) {
    for (const auto& script : m_scripts) {
        // Case is ignored, so "Run.txt" and "RUN.TXT" count as the same script and the second is
        // refused.
        if (EqualsNoCase(script->GetFullPath(), path)) {
            Messages().Show(LoadString(kIdsScriptRegistered), MessageKind::Warning,
                            MessageButtons::Ok, MessageAnswer::Ok);
            return false;
        }
    }
    m_scripts.push_back(std::make_shared<CScript>(path));
    SetModified();
    return true;
}

void CProject::RemoveScript(const CScript* script) {
    // For an unknown script the search returns an empty pointer, which matches no registered
    // script, so nothing is erased or marked.
    if (EraseEntry(m_scripts, FindByAddress(m_scripts, script)))
        SetModified();
}

// Connection tests.

bool CProject::AddConnectionTest(const std::string& netListPath) {
    if (FindConnectionTestByPath(netListPath)) {
        Messages().Show(LoadString(kIdsConnectionTestRegistered), MessageKind::Warning,
                        MessageButtons::Ok, MessageAnswer::Ok);
        return false;
    }
    // The host passed in is a member of this project, so a test kept alive elsewhere must not use
    // it once the project is gone.
    auto test = std::make_shared<CConnectionTest>(netListPath, &m_testHost);
    // Load shows why the files did not load. A net list read with faults stays in the
    // project; one that could not be opened adds nothing.
    if (!test->Load() && !test->NetListOpened())
        return false;
    m_connectionTests.push_back(test);
    SetModified();
    return true;
}

// Returns a copy, so a test can go on using its ports while AllPorts is being refilled.
PortPtrList CProject::ConnectionTestHost::GetAllPorts() const {
    const auto all = m_project.GetAllPortsList();
    return all ? all->GetPorts() : PortPtrList();
}

std::shared_ptr<CConnectionTest> CProject::FindConnectionTest(const CConnectionTest* test) const {
    return FindByAddress(m_connectionTests, test);
}

// Case is ignored here too, and the first match in list order wins. AddConnectionTest relies on
// this to refuse a net list that is already registered.
std::shared_ptr<CConnectionTest> CProject::FindConnectionTestByPath(const std::string& path) const {
    for (const auto& test : m_connectionTests)
        if (EqualsNoCase(test->GetNetListPath(), path))
            return test;
    return {};
}

std::shared_ptr<CConnectionTest> CProject::NewConnectionTest() {
    // No Load follows, unlike in AddConnectionTest: the first argument is a generated name such as
    // "test 1", not a net list to read.
    auto test = std::make_shared<CConnectionTest>(Format("test %d", ++m_connectionTestCounter),
                                                  &m_testHost);
    m_connectionTests.push_back(test);
    SetModified();
    return test;
}

void CProject::RenameConnectionTest(CConnectionTest* test, const std::string& name) {
    auto found = FindConnectionTest(test);
    if (!found || found->GetName() == name)
        return;
    found->Rename(name);
    SetModified();
}

void CProject::RemoveConnectionTest(const std::shared_ptr<CConnectionTest>& test) {
    // Drops only the project's own reference; the test lives on while others share it.
    if (EraseEntry(m_connectionTests, test))
        SetModified();
}
