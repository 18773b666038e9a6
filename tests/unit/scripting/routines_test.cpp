/*
 * Tests the routines that read and set pin values, keep ports with a common control cell in step,
 * and turn typed names into ports. Most tests build a ModelProject, set a port's checked flag,
 * direction and values by hand, call one routine and compare the port's state. Setting a pin may
 * change its drive state as well as its value, so the tables check both.
 */
#include <gtest/gtest.h>

#include "scripting/vantle_routines.h"
#include "unit/scripting/model_fixture.h"

namespace {

TEST(PortValue, IsWhatTheDriveStateAndTheLastCaptureSay) {
    struct Case {
        const char* port;
        bool checked;
        int direction;
        PINVALUE input;
        PINVALUE output;
        // 0 is low, 1 high, 2 high impedance and 3 no port.
        int read;
    };
    const Case cases[] = {
        {"IN", false, 0, kPinHigh, kPinLow, 1},
        {"OUT", false, 1, kPinLow, kPinHigh, 2},  // not driven: high impedance
        {"OUT", true, 1, kPinLow, kPinHigh, 1},
        {"OUT3", false, 1, kPinLow, kPinLow, 2},
        {"OUT3", true, 1, kPinHigh, kPinLow, 0},
        {"BIO", false, 1, kPinHigh, kPinLow, 1},  // not driven: what it reads
        {"BIO", true, 1, kPinHigh, kPinLow, 0},
        {"BIO", true, 0, kPinHigh, kPinLow, 1},
        {"BIO3", true, 1, kPinLow, kPinHighZ, 2},
        {"BIO3", true, 0, kPinHighZ, kPinHigh, 2},
    };
    // One project serves all cases, because each case sets every property that the result depends
    // on.
    ModelProject m;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + (c.checked ? " checked" : "") + " dir " +
                     std::to_string(c.direction));
        auto port = m.Port(0, c.port);
        port->SetChecked(c.checked);
        port->SetDirection(c.direction);
        port->SetInputValue(c.input);
        port->SetOutputValue(c.output);
        EXPECT_EQ(GetPortValue(port.get()), c.read);
    }
    EXPECT_EQ(GetPortValue(nullptr), 3);
}

// What high impedance (2) does depends on the kind of port. A plain output can't show it, so it
// loses its check and keeps its old value; a three-state output stays checked with the value
// kPinHighZ; a bidirectional port also turns into an input.
TEST(PortValue, SettingAPinDrivesItAsItsKindAllows) {
    struct Case {
        const char* port;
        int value;
        bool checked;
        int direction;
        PINVALUE output;
    };
    // Each port starts checked, as an output, driving low.
    const Case cases[] = {
        {"IN", 1, false, 1, kPinLow},  // input only: unchanged (and never checked)
        {"OUT", 1, true, 1, kPinHigh},
        {"OUT", 2, false, 1, kPinLow},  // HI_Z: the drive goes, the old value stays
        {"OUT3", 2, true, 1, kPinHighZ},
        {"OUT3", 1, true, 1, kPinHigh},
        {"BIO", 1, true, 1, kPinHigh},
        {"BIO", 2, true, 0, kPinHighZ},  // HI_Z: still checked, now an input
        {"BIO3", 0, true, 1, kPinLow},
        {"BIO3", 2, true, 0, kPinHighZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " = " + std::to_string(c.value));
        // A new project for each case, so no drive state carries over from the one before.
        ModelProject m;
        auto port = m.Port(0, c.port);
        port->SetChecked(true);
        port->SetDirection(1);
        port->SetOutputValue(kPinLow);
        ApplyPinValue(*port, c.value, false);
        EXPECT_EQ(port->IsChecked(), c.checked);
        EXPECT_EQ(port->GetDirection(), c.direction);
        EXPECT_EQ(port->GetOutputValue(), c.output);
        // With false as the last argument the expected value has to stay unset.
        EXPECT_EQ(port->GetExpectedValue(), kPinNoValue);
    }
}

TEST(PortValue, TheExpectedFormTouchesOnlyTheExpectedValue) {
    ModelProject m;
    auto port = m.Port(0, "OUT");
    ApplyPinValue(*port, 1, true);
    EXPECT_EQ(port->GetExpectedValue(), kPinHigh);
    EXPECT_FALSE(port->IsChecked());
    EXPECT_EQ(port->GetOutputValue(), kPinLow);
}

TEST(PortValue, PortsSharingAControlCellFollowTheDriveFlag) {
    ModelProject m;
    // All three have control cell 9, so they can only be driven or released together. Y2 starts
    // checked and high, Y1 unchecked, to show both ways a peer is treated.
    auto y0 = m.Port(0, "Y0"), y1 = m.Port(0, "Y1"), y2 = m.Port(0, "Y2");
    y2->SetChecked(true);
    y2->SetOutputValue(kPinHigh);
    SetPinValue(*m.project, y0, 1, false);
    // Checked peers keep their values; unchecked ones are driven low with the bus.
    EXPECT_TRUE(y1->IsChecked());
    EXPECT_EQ(y1->GetOutputValue(), kPinLow);
    EXPECT_EQ(y2->GetOutputValue(), kPinHigh);

    // Changing the flag on the port alone leaves the peers as they were; the sync call then
    // releases them, and both give up their values for high impedance.
    y0->SetChecked(false);
    SyncControlCellPeers(*m.project, y0);
    EXPECT_TRUE(y1->IsChecked()) << "O3 stays checked at HI_Z";
    EXPECT_EQ(y1->GetOutputValue(), kPinHighZ);
    EXPECT_EQ(y2->GetOutputValue(), kPinHighZ);
    EXPECT_FALSE(m.project->IsModified());
}

TEST(Names, CommaListsKeepEmptyPiecesAndBlanksGo) {
    // Without its spaces the text is "U1.A,U2.B,,": three commas make four pieces, the last two
    // empty. An empty text still gives one empty piece, and a tab is no space and stays.
    EXPECT_EQ(SplitCommaList(RemoveSpaces(" U1.A , U2.B,,")),
              (std::vector<std::string>{"U1.A", "U2.B", "", ""}));
    EXPECT_EQ(SplitCommaList(""), std::vector<std::string>{""});
    EXPECT_EQ(RemoveSpaces("a \tb"), "a\tb");
}

TEST(Names, APinIsFoundByDeviceAndPinOrPortNameIgnoringCase) {
    ModelProject m;
    struct Case {
        const char* name;
        const char* port;  // nullptr: none
    };
    // A device answers to its reference name or to Dev with its chain index, so U1 is Dev0 as
    // well. A name without a dot, or with a second one, finds nothing.
    const Case cases[] = {
        {"U1.OUT3", "OUT3"},    {"u1.out3", "OUT3"}, {"U1.P3", "OUT3"}, {"Dev0.IN", "IN"},
        {"dev1.q", "Q"},        {"Dev1.1", "Q"},     {"U1", nullptr},   {"U2.IN", nullptr},
        {"U1.OUT3.x", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto port = FindPinByName(*m.project, c.name);
        // A null expectation is handled apart, because a std::string must not be compared with a
        // null pointer.
        if (!c.port)
            EXPECT_FALSE(port);
        else
            EXPECT_EQ(port ? port->GetPortName() : "(none)", c.port);
    }
}

}  // namespace
