/*
 * Drives a port list document between a scripted engine, host and view and checks what reaches
 * each of them. A test calls the document, the document passes ports to the engine, and onScan
 * changes port values in the middle of the run, which is what marks rows as changed. The other
 * checks follow edits, dialogs, device deletion, renaming and closing through the project's
 * modified mark, the hints sent to the view and the rows left in the list. Tests often fill the
 * list directly, past the document, so that their setup leaves no marks or hints.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/string_table.h"
#include "pin_status/pin_status_ids.h"
#include "support/recording_messages.h"
#include "unit/pin_status/doc_fakes.h"
#include "unit/pin_status/test_board.h"

namespace {

// One entry per row in row order, group rows included, so entry i can be compared with row i of
// the list.
std::vector<bool> Marks(const CPortListDoc& doc) {
    std::vector<bool> marks;
    for (int row = 0; row < doc.GetSignalCount(); ++row) marks.push_back(doc.IsValueChanged(row));
    return marks;
}

class PortListDocTest : public testing::Test {
protected:
    PortListDocTest() {
        doc.AddView(&view);
        doc.OnNewDocument();
        doc.SetPortList(list);
        // Attaching the list may already have told the view something; the tests count hints from
        // here on.
        view.hints.clear();
    }

    RecordingMessageService messages;
    TestBoard t;
    ScriptedEngine engine;
    TestDocHost host{t.board, engine};
    // Stands above doc, which is given its address, so the view is still alive while the document
    // is destroyed.
    RecordingView view;
    std::shared_ptr<CPortList> list = std::make_shared<CPortList>("list 1");
    CPortListDoc doc{host};
};

// Which value counts depends on the port type: the input for input pins, the output for plain and
// 3-state outputs, either one for bidirectional pins.
TEST_F(PortListDocTest, RunMarksRowsByPortType) {
    struct Case {
        const char* name;
        std::shared_ptr<CPort> TestBoard::*port;
        bool inputChanges, outputChanges, marked;
    };
    const Case cases[] = {
        {"input pin, input changed", &TestBoard::in0, true, false, true},
        {"input pin, output changed", &TestBoard::in0, false, true, false},
        {"output pin, output changed", &TestBoard::a0, false, true, true},
        {"output pin, input changed", &TestBoard::a0, true, false, false},
        {"3-state output, output changed", &TestBoard::d1, false, true, true},
        {"bidirectional, input changed", &TestBoard::a1, true, false, true},
        {"bidirectional, output changed", &TestBoard::d0, false, true, true},
        {"bidirectional, nothing changed", &TestBoard::d0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBoard board;
        ScriptedEngine scripted;
        TestDocHost h(board.board, scripted);
        CPortListDoc d(h);
        auto l = std::make_shared<CPortList>("l");
        const auto port = board.*c.port;
        l->AddPorts({port});
        // Row 0 is the pin and row 1 a group over the same port, so the expected marks are the
        // case's own value and then false.
        l->AddGroup("G", {port}, kGroupBinary);
        d.SetPortList(l);
        // The values have to change inside the scan. A change made before ExecuteSample would
        // belong to the state the run starts from and mark nothing.
        scripted.onScan = [&](const PortPtrList&) {
            if (c.inputChanges)
                port->SetInputValue(kPinHigh);
            if (c.outputChanges)
                port->SetOutputValue(kPinHighZ);
        };
        d.ExecuteSample();
        EXPECT_EQ(Marks(d), (std::vector<bool>{c.marked, false})) << "a group row never";
    }
}

TEST_F(PortListDocTest, SampleReadsThePinRowsWithoutBypassedDevices) {
    list->AddPorts({t.a0, t.d0, t.a1});
    // Repeats two listed ports in a group to show that group rows add nothing to the scan: A0 is
    // expected once.
    list->AddGroup("G", {t.a0, t.d0}, kGroupHex);
    t.dev1->SetBypass(true);
    // Stays -1 if the scan does not run, which tells that apart from a scan that ran before the
    // view's entries were applied (0).
    int appliedBeforeScan = -1;
    engine.onScan = [&](const PortPtrList&) { appliedBeforeScan = view.applied; };
    doc.ExecuteSample();
    ASSERT_EQ(engine.samples.size(), 1u);
    EXPECT_EQ(engine.samples[0], (PortPtrList{t.a0, t.a1}));
    EXPECT_EQ(engine.sampleFlags[0], true) << "the captured inputs stay";
    EXPECT_EQ(appliedBeforeScan, 1) << "the view's entries go into the ports first";
    EXPECT_EQ(view.hints, std::vector<int>{kPortListHintValues});

    // EXTEST picks its ports like SAMPLE, and the same ones are driven and read back.
    doc.ExecuteExtest();
    ASSERT_EQ(engine.extests.size(), 1u);
    EXPECT_EQ(engine.extests[0].drive, (PortPtrList{t.a0, t.a1}));
    EXPECT_EQ(engine.extests[0].readBack, engine.extests[0].drive);

    // Only groups and pins of bypassed devices: SAMPLE runs over no port.
    t.u1->SetBypass(true);
    doc.ExecuteSample();
    EXPECT_TRUE(engine.samples.back().empty());
}

TEST_F(PortListDocTest, FailedRunsShowTheirTextAndKeepTheMarks) {
    list->AddPorts({t.in0, t.a0});
    engine.onScan = [&](const PortPtrList&) { t.in0->SetInputValue(kPinHigh); };
    // This successful run marks the IN0 row. The failing runs below must leave that mark alone,
    // neither clearing it nor adding one for A0.
    doc.ExecuteSample();
    ASSERT_EQ(Marks(doc), (std::vector<bool>{true, false}));

    struct Case {
        const char* name;
        void (CPortListDoc::*run)();
        int text;
    };
    const Case cases[] = {
        {"SAMPLE", &CPortListDoc::ExecuteSample, kIdsSampleFailed},
        {"EXTEST", &CPortListDoc::ExecuteExtest, kIdsExtestFailed},
    };
    engine.succeed = false;
    // The failing scan does change a port, so unchanged marks show that the document did not
    // evaluate the values after a failure.
    engine.onScan = [&](const PortPtrList&) { t.a0->SetOutputValue(kPinHigh); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.Clear();
        view.hints.clear();
        (doc.*c.run)();
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(c.text)});
        EXPECT_EQ(messages.Records()[0].kind, MessageKind::Warning);
        EXPECT_EQ(Marks(doc), (std::vector<bool>{true, false}));
        EXPECT_TRUE(view.hints.empty());
        // With the engine's reason after it.
        engine.message = "The Halyard Probe did not answer the command in time.";
        messages.Clear();
        (doc.*c.run)();
        // The engine's reason goes on a second line. With an empty reason, as in the run before,
        // the text stands alone without a line break.
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(c.text) + "\n" +
                                                             engine.message});
        // Cleared so that the next case starts without a reason again.
        engine.message.clear();
    }
}

// The cases run one after another on the same list, so their order matters. From IN0, A0, A1 the
// first move gives A0, IN0, A1 and the third case restores the order; then D1 and G are added, and
// removing A1 takes G with it. IN0 stays listed throughout, because it supplies the mark each case
// starts with.
TEST_F(PortListDocTest, EditsMarkTheProjectAndRowChangesClearTheMarks) {
    list->AddPorts({t.in0, t.a0, t.a1});
    engine.onScan = [&](const PortPtrList&) { t.in0->SetInputValue(kPinHigh); };
    struct Case {
        const char* name;
        std::function<void()> edit;
        bool modified;
        // Adding the group keeps the marks although it modifies the project: it goes to the end,
        // so the marked row keeps its number.
        bool marksKept;
        std::vector<int> hints;
    };
    const auto move = [&](int row, void (CPortListDoc::*how)()) {
        // row and how are copied, because these parameters are gone by the time the returned
        // function runs. The view and document are reached through the fixture.
        return [&, row, how] {
            view.selected = row;
            (doc.*how)();
        };
    };
    const auto up = &CPortListDoc::MoveSignalUp;
    const auto down = &CPortListDoc::MoveSignalDown;
    const std::vector<int> rows{kPortListHintRows};
    // clang-format off
    const Case cases[] = {
        {"move up", move(1, up), true, false, rows},
        {"move the first row up", move(0, up), false, true, {}},
        {"move down", move(0, down), true, false, rows},
        {"add a new port", [&] { doc.AddPorts({t.d1}); }, true, false, rows},
        {"add a port already listed", [&] { doc.AddPorts({t.a0}); }, false, true, rows},
        {"add a group", [&] { doc.AddGroup("G", {t.a0, t.a1}, kGroupHex); }, true, true, rows},
        {"remove a port", [&] { doc.RemoveSignals({t.a1}, {}); }, true, false, rows},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.ExecuteSample();
        // Put back to low so that the next scan changes it to high again. Without this the second
        // case would start with no mark.
        t.in0->SetInputValue(kPinLow);
        const std::vector<bool> before = Marks(doc);
        ASSERT_TRUE(std::count(before.begin(), before.end(), true) == 1);
        // Reset after the scan, so that only what the edit itself does is counted.
        host.modifiedMarks = 0;
        view.hints.clear();
        c.edit();
        // Asks whether the project was marked at all; an edit may mark it more than once.
        EXPECT_EQ(host.modifiedMarks > 0, c.modified);
        EXPECT_EQ(view.hints, c.hints);
        const std::vector<bool> after = Marks(doc);
        const bool anyMark = std::count(after.begin(), after.end(), true) > 0;
        EXPECT_EQ(anyMark, c.marksKept);
    }
}

// The document takes the row from the view's selection and writes the new place back. The second
// move relies on that: it starts from row 1, where the first one left the selection.
TEST_F(PortListDocTest, MovedRowStaysSelected) {
    list->AddPorts({t.in0, t.a0, t.a1});
    view.selected = 2;
    doc.MoveSignalUp();
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(RowNames(list->GetSignals()), (std::vector<std::string>{"U1.IN0", "U1.A1", "U1.A0"}));
    doc.MoveSignalDown();
    EXPECT_EQ(view.selected, 2);
    EXPECT_EQ(RowNames(list->GetSignals()), (std::vector<std::string>{"U1.IN0", "U1.A0", "U1.A1"}));
}

TEST_F(PortListDocTest, GroupNotationChangeMarksTheProjectModified) {
    list->AddPorts({t.a0, t.a1});
    doc.AddGroup("G", {t.a0, t.a1}, kGroupHex);
    host.modifiedMarks = 0;
    doc.AddGroup("G", {t.a0, t.a1}, kGroupHex);
    EXPECT_EQ(host.modifiedMarks, 0) << "an equal group adds no row";
    // Rows 0 and 1 are the pins and row 2 is the group. Only a call that really changes a group's
    // notation may mark the project.
    doc.SetGroupFormat(2, kGroupHex);
    EXPECT_EQ(host.modifiedMarks, 0) << "the notation it has already";
    doc.SetGroupFormat(0, kGroupBinary);
    EXPECT_EQ(host.modifiedMarks, 0) << "a pin row";
    doc.SetGroupFormat(2, kGroupBinary);
    EXPECT_EQ(host.modifiedMarks, 1);
    EXPECT_EQ(dynamic_cast<const CGroup&>(*list->GetSignals()[2]).GetFormat(), kGroupBinary);
}

// G goes although its member A0 remains: a group is not kept with fewer members. Of the rows D0,
// A0, G and D1 only A0 is left.
TEST_F(PortListDocTest, DeletedDeviceTakesItsRowsAndTheGroupsUsingThem) {
    list->AddPorts({t.d0, t.a0});
    list->AddGroup("G", {t.a0, t.d0}, kGroupHex);
    list->AddPorts({t.d1});
    host.modifiedMarks = 0;
    // The document is not called directly; it learns of this through its delete listener on the
    // device.
    t.board.RemoveDevice(t.dev1);
    EXPECT_EQ(RowNames(list->GetSignals()), std::vector<std::string>{"U1.A0"});
    EXPECT_EQ(list->GetPortCount(), 1);
    // D0 and D1, the two ports of the deleted device.
    EXPECT_EQ(view.detachedPorts, 2);
    EXPECT_EQ(view.hints, std::vector<int>{kPortListHintRows});
    EXPECT_EQ(host.modifiedMarks, 0) << "the deletion marks the project itself";
}

TEST_F(PortListDocTest, TitleFollowsTheListShownAndItsName) {
    EXPECT_EQ(doc.GetTitle(), LoadString(kIdsPinStatusList) + " - list 1");
    // The list is renamed directly, so the new title can reach the view only through the
    // document's listener on the list's name.
    list->SetName("bus");
    EXPECT_EQ(view.title, LoadString(kIdsPinStatusList) + " - bus");
    auto other = std::make_shared<CPortList>("other");
    doc.SetPortList(other);
    // The old list is no longer shown. If the document were still listening to it, this name would
    // replace the title.
    list->SetName("unseen");
    EXPECT_EQ(view.title, LoadString(kIdsPinStatusList) + " - other");
    EXPECT_EQ(list->ChangeNameListenerCount(), 0u);
    // Without a list the title is the bare text with no dash, and there are no rows.
    doc.SetPortList(nullptr);
    EXPECT_EQ(doc.GetTitle(), LoadString(kIdsPinStatusList));
    EXPECT_EQ(doc.GetSignalCount(), 0);
}

TEST_F(PortListDocTest, AddingByDialogAddsPortsThenTheCheckedGroups) {
    auto projectGroup = std::make_shared<CGroup>("BUS", kGroupBinary);
    // Project groups name ports by their place in "AllPorts": A1 is 1, D0 is 3.
    projectGroup->SetPins({CPin("U1.A1", 1), CPin("Dev1.D0", 3)});
    host.signals = {std::make_shared<CPin>("U1.A0", 0), projectGroup};
    // The group's members are among the picked ports. Ports must be added before groups, since a
    // list refuses a group with a member it does not hold.
    host.picks.push_back(PortPickResult{{t.a0, t.a1, t.d0}, {projectGroup}});
    doc.AddPortsByDialog();
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].title, "");
    EXPECT_TRUE(host.requests[0].linkControlCells);
    EXPECT_EQ(host.requests[0].source, host.GetAllPortsList());
    EXPECT_EQ(RowNames(list->GetSignals()),
              (std::vector<std::string>{"U1.A0", "U1.A1", "Dev1.D0", "BUS"}));
    const auto& group = dynamic_cast<const CGroup&>(*list->GetSignals()[3]);
    EXPECT_EQ(group.GetFormat(), kGroupBinary);
    std::vector<int> members;
    for (const CPin& pin : group.GetPins()) members.push_back(pin.GetPortIndex());
    // Members are renumbered to places in this list: D0 is 3 in "AllPorts" but the third port
    // here, so 2. A1 happens to be 1 in both.
    EXPECT_EQ(members, (std::vector<int>{1, 2}));
    EXPECT_EQ(view.lastRowShown, 1);

    // A cancelled picker must leave both the rows and the project untouched.
    host.picks.push_back(std::nullopt);
    host.modifiedMarks = 0;
    doc.AddPortsByDialog();
    EXPECT_EQ(list->GetSignalCount(), 4) << "cancelled";
    EXPECT_EQ(host.modifiedMarks, 0);
}

TEST_F(PortListDocTest, DeletingByDialogRemovesTheChosenRows) {
    list->AddPorts({t.a0, t.a1, t.d0});
    list->AddGroup("G", {t.a1, t.d0}, kGroupHex);
    list->AddGroup("H", {t.a0}, kGroupHex);
    // Rows 0 to 2 are the pins, 3 is G and 4 is H.
    const auto g = list->GetSignals()[3];
    host.picks.push_back(PortPickResult{{t.a0}, {g}});
    doc.DeletePortsByDialog();
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].title, LoadString(kIdsDeletePorts));
    // The picker is offered the ports of the shown list, not "AllPorts" as when adding.
    EXPECT_EQ(host.requests[0].source->GetPorts(), (PortPtrList{t.a0, t.a1, t.d0}));
    EXPECT_EQ(host.requests[0].groups.size(), 2u);
    EXPECT_EQ(RowNames(list->GetSignals()), (std::vector<std::string>{"U1.A1", "Dev1.D0"}))
        << "H went with A0";
    // Only the chosen G is counted here. H disappears as a result of removing A0 and is not
    // reported as a detached group.
    EXPECT_EQ(view.detachedGroups, 1);
    EXPECT_EQ(view.detachedPorts, 1);
    EXPECT_GT(host.modifiedMarks, 0);
}

TEST_F(PortListDocTest, ClosingLetsGoOfEverything) {
    list->AddPorts({t.a0});
    doc.OnCloseDocument();
    EXPECT_EQ(host.clearedShown, 1);
    EXPECT_EQ(view.detachedAll, 1);
    EXPECT_EQ(doc.GetPortList(), nullptr);
    // The test still holds the list and the devices, which outlive the document; a listener left
    // on them would point to an object that is gone.
    EXPECT_EQ(list->ChangeNameListenerCount(), 0u);
    EXPECT_EQ(t.u1->DeleteListenerCount(), 0u);
    EXPECT_EQ(t.u1->ChainListenerCount(), 0u);

    // A new host starts its counter at 0, so the 1 below comes from closing the empty document
    // alone.
    TestDocHost other(t.board, engine);
    CPortListDoc empty(other);
    empty.OnNewDocument();
    empty.OnCloseDocument();
    EXPECT_EQ(other.clearedShown, 1) << "closing without a list";
}

}  // namespace
