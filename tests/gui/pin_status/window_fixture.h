#pragma once

#include <QComboBox>
#include <QTableView>

#include <memory>
#include <string>
#include <vector>

#include "app/qt_text.h"
#include "integration/jtag_engine/stack_fixture.h"
#include "model/string_ids.h"
#include "pin_status/gui/port_list_frame.h"
#include "pin_status/gui/port_list_model.h"
#include "pin_status/gui/port_list_widget.h"
#include "pin_status/gui/port_list_window_host.h"
#include "unit/pin_status/doc_fakes.h"

// The window's host on a simulated chain: the document's test host, a probe that is
// connected unless the test says otherwise, drag lists and a scripted CSV dialog.
class WindowTestHost : public TestDocHostOf<CPortListWindowHost> {
public:
    using TestDocHostOf::TestDocHostOf;

    bool IsProbeConnected() override { return connected; }
    bool IsSampling() override { return sampling; }
    PortPtrList GetDragPorts() override { return dragPorts; }
    SignalPtrList GetDragGroups() override { return dragGroups; }
    void CollectPortsSharingControlCell(const std::shared_ptr<CPort>& port,
                                        PortPtrList& out) override;
    std::optional<std::string> PromptCsvPath(QWidget*, const std::string& proposed) override {
        proposedCsv = proposed;
        return csvAnswer;
    }

    bool connected = true;
    bool sampling = false;
    PortPtrList dragPorts;
    SignalPtrList dragGroups;
    std::optional<std::string> csvAnswer;
    std::string proposedCsv;
};

// A kind for frames made by the tests.
class TestPinStatusKind : public CDocumentKind {
public:
    DocumentKindId Id() const override { return DocumentKindId::PinStatusList; }
    CDocumentFrame* CreateFrame(CTarvisApp&, const std::string&) override { return nullptr; }
};

// The pin status list window over the connected demo board (U1 CPLD with IO(n), U2 buffer
// whose Y(0..7) share control cell 0, U3 SRAM whose DQ(0..3) share one), its signal sources
// stopped, behind the whole probe road.
class PinStatusWindowTest : public EngineOnStack {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<CPort> Port(std::size_t device, const std::string& name) {
        return project.Port(device, name);
    }
    // A list of the ports shown in the window.
    void Show(const PortPtrList& ports);
    int RowOf(const std::shared_ptr<CPort>& port) const;
    QModelIndex Cell(int row, int column) const;
    QString Text(int row, int column) const;
    bool Marked(int row) const;
    // Clicks the cell as the user does.
    void Click(int row, int column);
    // Opens the cell's editor and chooses the entry from its open list (direction or output
    // box).
    void Choose(int row, int column, const QString& entry);
    // The open editor of the cell, null when none.
    QComboBox* OpenBox(int row, int column);
    void DriveInWindow(int row, const QString& level);

    WindowTestHost* host = nullptr;
    TestPinStatusKind kind;
    std::unique_ptr<CPortListFrame> frame;
    std::shared_ptr<CPortList> list;
};
