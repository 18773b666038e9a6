#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "conntest/connection_test.h"
#include "conntest/connection_test_host.h"
#include "model/signal_list.h"
#include "unit/pin_status/test_board.h"

// The project as a connection test sees it: a board (the host's own, made after this part),
// its ports in chain order as "AllPorts" once the host has listed them, and project groups.
class BoardTestHost : public IConnectionTestHost {
public:
    explicit BoardTestHost(CBoard& board) : m_board(board) {}

    const CBoard* GetBoard() const override { return &m_board; }
    const SignalPtrList& GetSignals() const override { return groups; }
    PortPtrList GetAllPorts() const override { return allPorts; }
    std::shared_ptr<CPort> GetPortAt(int index) const override {
        if (index < 0 || index >= static_cast<int>(allPorts.size()))
            return nullptr;
        return allPorts[static_cast<std::size_t>(index)];
    }
    bool SetDeviceReferenceName(const std::shared_ptr<CDevice>& device,
                                const std::string& name) override {
        if (m_board.IsReferenceNameUsed(name, device))
            return false;
        device->SetReferenceName(name);
        return true;
    }
    // Lists the board's ports as "AllPorts".
    void ListPorts() {
        for (const auto& device : m_board.GetDevices())
            for (const auto& port : device->GetPorts()) allPorts.push_back(port);
    }

    PortPtrList allPorts;
    SignalPtrList groups;

private:
    CBoard& m_board;
};

// The test board, and a recorder of port name file loads.
class TestHost : public BoardTestHost {
public:
    TestHost() : BoardTestHost(t.board) { ListPorts(); }
    bool LoadPortAliasFile(const std::shared_ptr<CDevice>& device,
                           const std::filesystem::path& path, std::string& errorText,
                           const CConnectionTest&) override {
        loads.push_back({device.get(), path});
        if (!loadSucceeds)
            errorText = "cannot read";
        return loadSucceeds;
    }

    // The board of pins: a captured level is the level of the pin driven on the same net
    // (nets: pairs of ports), high impedance without a driver.
    bool ExecuteEXTEST(const PortPtrList& drive, const PortPtrList& readBack) override {
        ++scans;
        if (failScans)
            return false;
        for (const auto& in : readBack) {
            PINVALUE level = kPinHighZ;
            for (const auto& [a, b] : wires)
                for (const auto& out : drive)
                    if (out->IsChecked() && ((out == a && in == b) || (out == b && in == a)))
                        level = out->GetOutputValue();
            in->SetInputValue(level);
        }
        return true;
    }

    // A project group over ports of "AllPorts" by position.
    void AddProjectGroup(const std::string& name, const std::vector<int>& indexes) {
        auto group = std::make_shared<CGroup>(name);
        std::list<CPin> pins;
        for (int i : indexes)
            pins.emplace_back(PortPinName(*allPorts[static_cast<std::size_t>(i)]), i);
        group->SetPins(pins);
        groups.push_back(group);
    }

    struct Load {
        CDevice* device;
        std::filesystem::path path;
    };

    TestBoard t;
    std::vector<Load> loads;
    bool loadSucceeds = true;
    std::vector<std::pair<std::shared_ptr<CPort>, std::shared_ptr<CPort>>> wires;
    int scans = 0;
    bool failScans = false;
    std::string failure;  // the engine's why of a failed scan
    std::string LastScanMessage() const override { return failure; }
};

// A net appended to the test with the two pin list texts.
inline std::shared_ptr<CNet> AddNet(CConnectionTest& test, int number, const std::string& outputs,
                                    const std::string& inputs) {
    auto net = test.GetNets().AddNet(-1, number);
    net->m_output.SetText(outputs);
    net->m_input.SetText(inputs);
    return net;
}

// The names a test's name listeners hear, in order.
struct NameRecorder : CChangeNameEventListener {
    void OnChangeName(CNamedTreeItem*, const std::string& name) override { names.push_back(name); }
    std::vector<std::string> names;
};
