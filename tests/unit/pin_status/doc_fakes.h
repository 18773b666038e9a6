/*
 * Fakes for the three partners of a port list document: the scan engine, the application around it
 * and its view. The document gets its engine from the host and hands it port lists; the engine
 * keeps the call and runs the test's onScan, which changes port values as a real scan would.
 * Lists, groups and dialog answers come from the host, and the view counts or stores what it is
 * told. Host and document work on references, so the board and engine must be created before them
 * and outlive them.
 */
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/jtag/jtag_manager.h"
#include "model/board.h"
#include "model/device.h"
#include "pin_status/port_list.h"
#include "pin_status/port_list_doc.h"

// An engine whose SAMPLE and EXTEST answer as told and let the test play the board.
class ScriptedEngine : public IJTAGManager {
public:
    bool InitializeInterface() override { return true; }
    bool DetectChain(CIDeviceTable&, std::int32_t&, bool&, bool&, bool&) override { return false; }
    bool ConnectDevices(CIDeviceTable&, std::int32_t&) override { return false; }
    bool ConnectProjectDevices(const DevicePtrList&, std::int32_t&) override { return false; }
    bool SetDeviceBSDL(PortPtrList&, CIDevice&) override { return false; }
    // The call is recorded first, then onScan runs, then succeed is returned. onScan also runs
    // when succeed is false, so a test can let a failing scan change port values.
    bool ExecuteEXTEST(const PortPtrList& drive, const PortPtrList& readBack) override {
        if (record)
            extests.push_back({drive, readBack});
        // Only the ports read back are passed on; the driven ones are found in the recorded call.
        if (onScan)
            onScan(readBack);
        return succeed;
    }
    bool ExecuteSAMPLE(const PortPtrList& ports, bool keepCapturedInputs) override {
        if (record) {
            samples.push_back(ports);
            sampleFlags.push_back(keepCapturedInputs);
        }
        if (onScan)
            onScan(ports);
        return succeed;
    }
    std::uint32_t GetMaxTCKFrequency(std::uint32_t) override { return 0; }
    bool IsChainUnchanged() override { return true; }
    void SetBSDLManager(CBSDLManager*) override {}
    std::string GetMessage() const override { return message; }

    bool succeed = true;
    std::string message;  // why a failed scan failed
    // Off: the calls are not kept (for long runs).
    bool record = true;
    // What the scan does to the ports it reads.
    std::function<void(const PortPtrList&)> onScan;
    // Entry i here and entry i of sampleFlags belong to the same call, since both are filled
    // together.
    std::vector<PortPtrList> samples;
    std::vector<bool> sampleFlags;
    struct Extest {
        PortPtrList drive, readBack;
    };
    std::vector<Extest> extests;
};

// The application around the document: the project's devices (a list that lives longer),
// its "AllPorts" list, the project's groups and a scripted port picker. Base is the host
// interface to implement (the window's host adds to the document's).
template <class Base>
class TestDocHostOf : public Base {
public:
    TestDocHostOf(const DevicePtrList& devices, IJTAGManager& engine)
        : m_devices(devices), m_engine(engine) {}
    TestDocHostOf(const CBoard& board, IJTAGManager& engine)
        : TestDocHostOf(board.GetDevices(), engine) {}

    IJTAGManager& JtagManager() override { return m_engine; }
    void MarkProjectModified() override { ++modifiedMarks; }
    void AddDeviceListeners(CDeviceDeleteEventListener* deleted,
                            CChangeChainEventListener* chain) override {
        // Goes over the devices in the list at this moment; a device added to the board later gets
        // no listener from this call.
        for (const auto& device : m_devices) {
            device->AddDeleteListener(deleted);
            device->AddChainListener(chain);
        }
    }
    void RemoveDeviceListeners(CDeviceDeleteEventListener* deleted,
                               CChangeChainEventListener* chain) override {
        for (const auto& device : m_devices) {
            device->RemoveDeleteListener(deleted);
            device->RemoveChainListener(chain);
        }
    }
    void ClearShownPortList() override { ++clearedShown; }
    std::shared_ptr<CPortList> GetAllPortsList() override {
        // Built on the first call and then kept. Tests can therefore compare the pointer in a
        // request with this list, but ports of devices added afterwards are not in it.
        if (!m_allPorts) {
            m_allPorts = std::make_shared<CPortList>("AllPorts");
            for (const auto& device : m_devices) m_allPorts->AddPorts(device->GetPorts());
        }
        return m_allPorts;
    }
    SignalPtrList GetProjectSignals() override { return signals; }
    PortPtrList GetPortsOfGroup(const CGroup& group) override {
        PortPtrList ports;
        // A member's port index is its place in "AllPorts", not in the list the document shows. An
        // index without a port is skipped, so the result can be shorter than the group.
        for (const CPin& member : group.GetPins())
            if (auto port = GetAllPortsList()->GetPortByIndex(member.GetPortIndex()))
                ports.push_back(port);
        return ports;
    }
    std::optional<PortPickResult> PickPorts(const PortPickRequest& request) override {
        // Recorded before the queue is looked at, so a cancelled request can be checked too.
        requests.push_back(request);
        // An empty queue acts like a queued nullopt: the user cancelled the picker.
        if (picks.empty())
            return std::nullopt;
        auto pick = picks.front();
        picks.pop_front();
        return pick;
    }

    int modifiedMarks = 0;
    int clearedShown = 0;
    SignalPtrList signals;
    std::deque<std::optional<PortPickResult>> picks;
    std::vector<PortPickRequest> requests;

private:
    // A reference, so the listener loops see later changes of the device list.
    const DevicePtrList& m_devices;
    IJTAGManager& m_engine;
    std::shared_ptr<CPortList> m_allPorts;
};
using TestDocHost = TestDocHostOf<IPortListDocHost>;

// A view that records what the document tells it.
class RecordingView : public IPortListView {
public:
    void OnUpdate(int hint, const CPortList*) override { hints.push_back(hint); }
    void ApplyEditsToPorts() override {
        // Counted before the callback, so onApply already sees the new number.
        ++applied;
        if (onApply)
            onApply();
    }
    int GetSelectedRow() const override { return selected; }
    // Writes the field that GetSelectedRow reads. A test sets selected to choose the row to act on
    // and reads it afterwards to see where the document put the selection.
    void SelectRow(int row) override { selected = row; }
    void ShowLastRow() override { ++lastRowShown; }
    void DetachAllRows() override { ++detachedAll; }
    void DetachGroupRows(const SignalPtrList& groups) override {
        // Adds up the groups handed over, not the calls, so one call with two groups counts 2;
        // DetachPortRows does the same for ports.
        detachedGroups += static_cast<int>(groups.size());
    }
    void DetachPortRows(const PortPtrList& ports) override {
        detachedPorts += static_cast<int>(ports.size());
    }
    void OnTitleChanged(const std::string& text) override { title = text; }

    std::vector<int> hints;
    int applied = 0;
    std::function<void()> onApply;
    int selected = -1;
    int lastRowShown = 0;
    int detachedAll = 0;
    int detachedGroups = 0;
    int detachedPorts = 0;
    std::string title;
};
