/*
 * Tests the rows that stand between the port list document and its view: the choices an Output
 * cell offers, values entered for a group, and check marks. Each test puts ports and groups into a
 * list, gives the list to a document and calls Rebuild() before it uses the rows. Pins come first
 * in the order they were added and groups follow them, which fixes the row numbers used here.
 * Ticks stay in the rows until they are applied to the ports.
 */
#include <gtest/gtest.h>

#include "pin_status/gui/port_list_rows.h"
#include "pin_status/port_list_doc.h"
#include "unit/pin_status/doc_fakes.h"
#include "unit/pin_status/test_board.h"

namespace {

// "Z" for an output needs a control cell to switch the driver off; a bidirectional pin goes
// to high impedance by its direction instead.
TEST(PortListRowsTest, OutputChoicesOfferZOnlyForOutputsWithAControlCell) {
    struct Case {
        const char* name;
        // A pointer to member, because each case builds its own TestBoard and takes the port from
        // that one.
        std::shared_ptr<CPort> TestBoard::*port;
        int controlCell;
        std::vector<std::string> choices;
    };
    const Case cases[] = {
        {"O without control cell", &TestBoard::a0, -1, {"0", "1"}},
        {"O with control cell", &TestBoard::a0, 5, {"0", "1", "Z"}},
        {"O3 with control cell", &TestBoard::d1, 2, {"0", "1", "Z"}},
        {"O3 without control cell", &TestBoard::d1, -1, {"0", "1"}},
        {"I/O with control cell", &TestBoard::a1, 3, {"0", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBoard t;
        ScriptedEngine engine;
        TestDocHost host(t.board, engine);
        CPortListDoc doc(host);
        auto list = std::make_shared<CPortList>("l");
        (t.*c.port)->SetControlCell(c.controlCell);
        // The control cell is set before the rows are built, so Rebuild() already finds it when
        // the choices are asked for.
        list->AddPorts({t.*c.port});
        doc.SetPortList(list);
        CPortListRows rows(doc);
        rows.Rebuild();
        EXPECT_EQ(rows.OutputChoices(0), c.choices);
    }
}

}  // namespace

namespace {

// A group of eight checked outputs, every Output cell "1" before the entry.
TEST(PortListRowsTest, GroupValueEntryDrivesTheUnmaskedMembers) {
    struct Case {
        const char* name;
        int format;
        int members;
        std::string text;
        std::string outputs;  // the members' Output cells after, most significant first
    };
    // A z keeps what it covers: 1Z leaves the low cell at 1, and the hex z leaves the low four
    // while the missing high digit counts as 0. A5 is 1010 0101. G1 changes nothing at all, so a
    // bad digit drops the whole entry; its valid 1 would otherwise have made the low four 0001.
    const Case cases[] = {
        {"binary with a masked low bit", kGroupBinary, 2, "1Z", "11"},
        {"binary zero", kGroupBinary, 2, "00", "00"},
        {"hex z masks the low digit", kGroupHex, 8, "z",
         "0000"
         "1111"},
        {"hex value", kGroupHex, 8, "A5", "10100101"},
        {"2 is no binary digit", kGroupBinary, 2, "12", "11"},
        {"a letter outside the notation", kGroupHex, 8, "G1", "11111111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBoard board;
        auto device = board.AddNewDevice("OUT8");
        device->SetReferenceName("U5");
        PortPtrList ports;
        for (int i = 0; i < c.members; ++i) {
            auto port =
                AddTestPort(device, std::to_string(i + 1), "Q" + std::to_string(i), kPortOut);
            port->SetChecked(true);
            port->SetDirection(1);
            // Starting from high makes an effect visible: a 0 afterwards was driven by the entry,
            // while a masked cell still shows 1.
            port->SetOutputValue(kPinHigh);
            ports.push_back(port);
        }
        ScriptedEngine engine;
        TestDocHost host(board, engine);
        CPortListDoc doc(host);
        auto list = std::make_shared<CPortList>("l");
        list->AddPorts(ports);
        list->AddGroup("G", ports, c.format);
        doc.SetPortList(list);
        CPortListRows rows(doc);
        rows.Rebuild();
        // The members take rows 0 to members - 1, so the group's row number equals their count,
        // for example 8 for eight pins.
        rows.CommitGroupValue(c.members, c.text);
        std::string outputs;
        for (int i = 0; i < c.members; ++i) outputs += rows.At(i).cells[kColumnOutput];
        EXPECT_EQ(outputs, c.outputs);
    }
}

}  // namespace

namespace {

TEST(PortListRowsTest, GroupCheckMarksGoToTheDrivableMembersAndBack) {
    TestBoard t;
    ScriptedEngine engine;
    TestDocHost host(t.board, engine);
    CPortListDoc doc(host);
    auto list = std::make_shared<CPortList>("l");
    list->AddPorts({t.a0, t.in0, t.d1});
    list->AddGroup("G", {t.a0, t.in0}, kGroupHex);
    doc.SetPortList(list);
    CPortListRows rows(doc);
    rows.Rebuild();
    // Rows 0 to 2 are a0, in0 and d1, and row 3 is the group of a0 and in0.
    ASSERT_EQ(rows.At(3).check, kCheckOff);
    EXPECT_FALSE(rows.CanToggle(1)) << "an input pin has no mark";

    rows.ToggleGroupCheck(3);
    EXPECT_EQ(rows.At(3).check, kCheckOn);
    EXPECT_EQ(rows.At(0).check, kCheckOn) << "the output member";
    EXPECT_EQ(rows.At(1).check, kCheckNone) << "the input member";
    EXPECT_EQ(rows.At(2).check, kCheckOff) << "not a member";
    // One toggle of the group marks the document once, however many members it has.
    EXPECT_EQ(host.modifiedMarks, 1);

    // A pin's toggle refreshes the group from the members' rows, before anything is applied.
    rows.TogglePinCheck(0);
    EXPECT_EQ(rows.At(0).check, kCheckOff);
    EXPECT_EQ(rows.At(3).check, kCheckOff) << "no member row is ticked";
    rows.ApplyEditsToPorts();
    EXPECT_FALSE(t.a0->IsChecked());
}

TEST(PortListRowsTest, GroupValueRightAfterTheTicksReachesTheTickedMembers) {
    TestBoard t;
    ScriptedEngine engine;
    TestDocHost host(t.board, engine);
    CPortListDoc doc(host);
    auto list = std::make_shared<CPortList>("l");
    list->AddPorts({t.a0, t.d1, t.a1});
    list->AddGroup("G", {t.a0, t.d1}, kGroupBinary);
    list->AddGroup("H", {t.a0, t.a1}, kGroupBinary);
    doc.SetPortList(list);
    CPortListRows rows(doc);
    rows.Rebuild();
    ASSERT_EQ(rows.At(3).check, kCheckOff);
    // Rows 0 to 2 are a0, d1 and a1; row 3 is G with a0 and d1, row 4 is H with a0 and a1. Ticking
    // a0 and d1 ticks all of G but only half of H, and one ticked member is enough to show a group
    // as on.
    rows.TogglePinCheck(0);
    rows.TogglePinCheck(1);
    EXPECT_EQ(rows.At(3).check, kCheckOn) << "every member ticked";
    EXPECT_EQ(rows.At(4).check, kCheckOn) << "one member ticked";
    EXPECT_FALSE(t.a0->IsChecked()) << "nothing applied yet";
    // The ports do not hold the ticks yet, so the entry has to take account of the rows' marks. Of
    // 10, a0 gets the 1 and d1 the 0.
    ASSERT_TRUE(rows.CommitGroupValue(3, "10"));
    EXPECT_EQ(rows.At(0).cells[kColumnOutput], "1");
    EXPECT_EQ(rows.At(1).cells[kColumnOutput], "0");
    // The same a0 is also the first member of H and now gets 0. The 1 is meant for a1, which is
    // not ticked and so must not take it.
    ASSERT_TRUE(rows.CommitGroupValue(4, "01"));
    EXPECT_EQ(rows.At(0).cells[kColumnOutput], "0");
    EXPECT_NE(rows.At(2).cells[kColumnOutput], "1") << "the unticked member keeps its value";
}

}  // namespace
