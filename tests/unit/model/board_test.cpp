/*
 * Checks how a board keeps its ordered device list: adding, removing, moving and appending
 * devices, comparing chains, and finding devices and ports by reference. The fixture's Add gives a
 * device the chain index that matches its place in the list, and stores a recording listener at
 * that same place in `listeners`, so listeners[1] belongs to the second device added. A test that
 * counts chain calls runs ClearCalls after its setup, so that just the operation under test is
 * counted. BoardLookupTest reuses the fixture with six fixed devices whose default and own names
 * overlap on purpose.
 */
#include <gtest/gtest.h>

#include <functional>

#include "model/board.h"
#include "unit/model/model_fixtures.h"

namespace {

// A board of devices numbered as the project numbers them, each with its own listener.
class BoardTest : public testing::Test {
protected:
    // The listener is registered last, so the index and reference set here are not in its records.
    std::shared_ptr<CDevice> Add(const std::string& name, const std::string& reference = "") {
        auto device = board.AddNewDevice(name);
        // Relies on AddNewDevice having already put the device on the board: the first device sees
        // a size of 1 and gets index 0.
        device->SetChainIndex(static_cast<int>(board.GetDevices().size()) - 1);
        device->SetReferenceName(reference);
        // Held by pointer because the device keeps the listener's address, which must not change
        // when the vector grows.
        listeners.push_back(std::make_unique<RecordingDeviceListener>());
        device->AddDeleteListener(listeners.back().get());
        device->AddChainListener(listeners.back().get());
        return device;
    }
    std::vector<std::string> ReferenceNames() const {
        std::vector<std::string> names;
        for (const auto& d : board.GetDevices()) names.push_back(d->GetReferenceName());
        return names;
    }
    // Leaves the `deleted` records alone; only chain calls are dropped.
    void ClearCalls() {
        for (auto& l : listeners) l->chained.clear();
    }

    CBoard board;
    std::vector<std::unique_ptr<RecordingDeviceListener>> listeners;
};

// Four devices start as Dev0 to Dev3. Removing index 1 moves the last two up, so the old Dev2
// becomes Dev1 and the old Dev3 becomes Dev2.
TEST_F(BoardTest, RemoveDeviceRenumbersTheRest) {
    for (int i = 0; i < 4; ++i) Add("CHIP");
    // A copy of the pointer is needed: after the removal index 1 is another device, and the copy
    // keeps the removed one alive for the comparison below.
    const auto second = board.GetDevices()[1];
    board.RemoveDevice(second);
    EXPECT_EQ(ReferenceNames(), (std::vector<std::string>{"Dev0", "Dev1", "Dev2"}));
    ASSERT_EQ(listeners[1]->deleted.size(), 1u);
    EXPECT_EQ(listeners[1]->deleted[0], second.get());
    for (std::size_t i = 0; i < board.GetDevices().size(); ++i)
        EXPECT_EQ(board.GetDevices()[i]->GetChainIndex(), static_cast<int>(i));
}

// A device that is not on the board leaves the list as it was, yet the remaining devices are still
// numbered again. Each hears one chain call although its index keeps the same value.
TEST_F(BoardTest, RemovingAForeignDeviceOnlyRenumbers) {
    Add("A");
    Add("B");
    ClearCalls();
    board.RemoveDevice(std::make_shared<CDevice>("X"));
    EXPECT_EQ(board.GetDevices().size(), 2u);
    EXPECT_EQ(listeners[0]->chained.size(), 1u);
    EXPECT_EQ(listeners[1]->chained.size(), 1u);
}

// Moving down means towards the higher index. CHIP1 goes from 1 to 2 and CHIP2 takes its place, so
// the neighbour was Dev2 before the move and is Dev1 after it.
TEST_F(BoardTest, MoveDownExchangesAndReturnsNeighbourNames) {
    for (int i = 0; i < 4; ++i) Add("CHIP" + std::to_string(i));
    ClearCalls();
    const auto moved = board.GetDevices()[1];
    std::string before;
    std::string after;
    board.MoveDeviceAndGetNeighbourNames(moved, true, before, after);
    EXPECT_EQ(before, "Dev2");
    EXPECT_EQ(after, "Dev1");
    EXPECT_EQ(board.GetDevices()[2], moved);
    EXPECT_EQ(board.GetDevices()[1]->GetName(), "CHIP2");
    EXPECT_EQ(moved->GetChainIndex(), 2);
    // The whole chain is renumbered once, so the two devices that kept their places are told as
    // well.
    for (const auto& l : listeners) EXPECT_EQ(l->chained.size(), 1u);
}

// An own name does not depend on the position, so the neighbour is U7 both before and after the
// exchange.
TEST_F(BoardTest, MoveOfNamedNeighbourGivesItsNameTwice) {
    Add("A");
    Add("B", "U7");
    std::string before;
    std::string after;
    board.MoveDeviceAndGetNeighbourNames(board.GetDevices()[0], true, before, after);
    EXPECT_EQ(before, "U7");
    EXPECT_EQ(after, "U7");
}

TEST_F(BoardTest, MoveWithoutNeighbourChangesNothing) {
    Add("A");
    Add("B");
    ClearCalls();
    for (bool down : {false, true}) {
        SCOPED_TRACE(down);
        // Pairs each direction with the device that has no neighbour there: the first cannot go
        // up, the last cannot go down.
        const auto device = down ? board.GetDevices().back() : board.GetDevices().front();
        // Preset texts reveal an output that is written or cleared when no move takes place.
        std::string before = "keep1";
        std::string after = "keep2";
        board.MoveDeviceAndGetNeighbourNames(device, down, before, after);
        EXPECT_EQ(before, "keep1");
        EXPECT_EQ(after, "keep2");
    }
    EXPECT_EQ(board.GetDevices()[0]->GetName(), "A");
    for (const auto& l : listeners) EXPECT_TRUE(l->chained.empty());
}

// A device that is not on the board counts as both first and last, whether the board is empty or
// filled.
TEST_F(BoardTest, FirstAndLastDevice) {
    const auto none = std::make_shared<CDevice>("X");
    EXPECT_TRUE(board.IsFirstDevice(none));
    EXPECT_TRUE(board.IsLastDevice(none));
    const auto a = Add("A");
    const auto b = Add("B");
    EXPECT_TRUE(board.IsFirstDevice(a));
    EXPECT_FALSE(board.IsLastDevice(a));
    EXPECT_FALSE(board.IsFirstDevice(b));
    EXPECT_TRUE(board.IsLastDevice(b));
    EXPECT_TRUE(board.IsFirstDevice(none));
    EXPECT_TRUE(board.IsLastDevice(none));
}

// The listeners are called when the device has already left the list, which Checker verifies by
// searching the board from inside the callback. The IR length set beforehand survives the removal.
TEST_F(BoardTest, RemoveAllDevicesTellsEachAfterItLeft) {
    Add("A");
    Add("B");
    board.SetIRLength(12);
    struct Checker : CDeviceDeleteEventListener {
        void OnDeviceDelete(CDevice* device) override {
            // Accumulates, so a single sighting in either call is still visible at the end.
            for (const auto& d : board->GetDevices()) onBoard = onBoard || d.get() == device;
            ++calls;
        }
        // A local struct cannot reach the fixture's members by itself, so it is handed the board.
        CBoard* board = nullptr;
        bool onBoard = false;
        int calls = 0;
    } checker;
    checker.board = &board;
    for (const auto& d : board.GetDevices()) d->AddDeleteListener(&checker);
    board.RemoveAllDevices();
    EXPECT_EQ(checker.calls, 2);
    EXPECT_FALSE(checker.onBoard);
    EXPECT_TRUE(board.GetDevices().empty());
    EXPECT_EQ(board.GetIRLength(), 12);
}

// The given length replaces the old one, even with an empty list: 7 and then 9, not 16. The board
// holds the very device passed in, not a copy.
TEST_F(BoardTest, AppendDevicesSharesThemAndTakesTheIRLength) {
    board.AppendDevices({}, 7);
    EXPECT_EQ(board.GetIRLength(), 7);
    const auto detected = std::make_shared<CDevice>("D");
    board.AppendDevices({detected}, 9);
    ASSERT_EQ(board.GetDevices().size(), 1u);
    EXPECT_EQ(board.GetDevices()[0], detected);
    EXPECT_EQ(board.GetIRLength(), 9);
}

// Two chains are the same when name, package and the BSDL values agree, compared with case. State
// that can change while working, such as the IR length in use, the ID code read, bypass or the
// reference name, does not count.
TEST_F(BoardTest, IsSameChain) {
    // Builds a new device on each call, so a match can come only from equal values and not from a
    // shared pointer.
    const auto make = [](const std::string& name) {
        auto d = std::make_shared<CDevice>(name);
        d->SetBSDLIRLength(4);
        d->SetBSDLIDCode(0x1234);
        d->SetBSDLFile("chip.cbs");
        d->SetPackage("BGA");
        return d;
    };
    board.AppendDevices({make("CHIP"), make("CHIP")}, 8);
    EXPECT_TRUE(CBoard().IsSameChain({}));

    struct Case {
        const char* name;
        std::function<void(CDevice&)> change;
        bool same;
    };
    const Case cases[] = {
        {"Identical", [](CDevice&) {}, true},
        {"IRLengthInUse", [](CDevice& d) { d.SetIRLength(9); }, true},
        {"IDCodeRead", [](CDevice& d) { d.SetIDCode(0x99); }, true},
        {"BypassAndReference",
         [](CDevice& d) {
             d.SetBypass(true);
             d.SetReferenceName("U1");
             d.SetIgnoreIDCodeComparison(true);
         },
         true},
        {"PackageCase", [](CDevice& d) { d.SetPackage("bga"); }, false},
        {"Name", [](CDevice& d) { d.SetName("chip"); }, false},
        {"BsdlIRLength", [](CDevice& d) { d.SetBSDLIRLength(5); }, false},
        {"BsdlIDCode", [](CDevice& d) { d.SetBSDLIDCode(0x1235); }, false},
        {"BsdlFile", [](CDevice& d) { d.SetBSDLFile("Chip.cbs"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DevicePtrList other{make("CHIP"), make("CHIP")};
        // Changes the second device, so a comparison that stopped after the first would be
        // noticed.
        c.change(*other[1]);
        EXPECT_EQ(board.IsSameChain(other), c.same);
    }
    // A shorter chain differs even though its one device matches the start of the board's.
    EXPECT_FALSE(board.IsSameChain({make("CHIP")}));
}

// Dev0 "A" (no own name), Dev1 "B" named U3, Dev2 "C" named Dev5, Dev3..Dev5 unnamed.
class BoardLookupTest : public BoardTest {
protected:
    void SetUp() override {
        Add("A");
        // These two ports overlap on the text TDO: it is the shown name of the first and the pin
        // name of the second.
        AddTestPort(board.GetDevices()[0], "12", "TDO");
        AddTestPort(board.GetDevices()[0], "TDO", "OTHER");
        Add("B", "U3");
        AddTestPort(board.GetDevices()[1], "7", "tdi");
        Add("C", "Dev5");
        Add("D");
        Add("E");
        Add("F");
    }
};

// Case is ignored and the whole text must match: "U" does not find U3. Dev6 finds nothing because
// the indexes end at 5, and an empty text does not match the devices without an own name.
TEST_F(BoardLookupTest, FindDeviceByReference) {
    struct Case {
        const char* text;
        const char* device;  // "" for none
    };
    const Case cases[] = {
        {"dev1", "B"},   // default name wins over the own name
        {"u3", "B"},     {"DEV0", "A"}, {"Dev5", "C"},  // shadows the device at index 5
        {"Dev4", "E"},   {"Dev6", ""},  {"", ""},       {"U", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto device = board.FindDeviceByReference(c.text);
        EXPECT_EQ(device ? device->GetName() : std::string(), c.device);
    }
}

// The name may be a shown name or a pin name, in any case. For Dev0, "tdo" fits both ports, and
// the shown name on pin 12 wins.
TEST_F(BoardLookupTest, FindPortByReference) {
    struct Case {
        const char* reference;
        const char* name;
        const char* pin;  // pin of the port found, "" for none
    };
    const Case cases[] = {
        {"Dev0", "tdo", "12"},  // by shown name before a later port's pin name
        {"dev0", "other", "TDO"},
        {"Dev0", "12", "12"},
        {"U3", "TDI", "7"},
        {"Dev1", "7", "7"},
        {"Dev0", "TDI", ""},
        {"Dev9", "TDO", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reference) + "." + c.name);
        const auto port = board.FindPortByReference(c.reference, c.name);
        EXPECT_EQ(port ? port->GetPinName() : std::string(), c.pin);
    }
}

// Unlike the lookups by reference, this one compares case. "A" is the device at index 0, so asking
// for it with 1 fails, as do "a" and "tdo".
TEST_F(BoardLookupTest, FindPortAsksOnlyTheFirstMatchingDevice) {
    std::shared_ptr<CPort> port;
    EXPECT_TRUE(board.FindPort("A", 0, "12", "TDO", port));
    EXPECT_EQ(port->GetPinName(), "12");
    EXPECT_FALSE(board.FindPort("A", 1, "12", "TDO", port));
    EXPECT_FALSE(board.FindPort("a", 0, "12", "TDO", port));
    EXPECT_FALSE(board.FindPort("A", 0, "12", "tdo", port));
}

TEST_F(BoardLookupTest, IsReferenceNameUsed) {
    const auto& d = board.GetDevices();
    struct Case {
        const char* name;
        // Index of the device left out of the search, so that a device may keep its own name.
        int except;
        bool used;
    };
    const Case cases[] = {
        {"DEV3", 0, true},   // a default name counts
        {"u3", 0, true},     {"U3", 1, false},  // the device itself does not count
        {"Dev1", 0, false},  // device 1 is named U3
        {"dev5", 0, true},   // both the own name Dev5 and device 5's default
        {"", 0, false},      {"U9", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(board.IsReferenceNameUsed(c.name, d[static_cast<std::size_t>(c.except)]),
                  c.used);
    }
}

// A refused reset returns false and leaves the own name in place. A successful one clears it, and
// the default name shows again.
TEST_F(BoardLookupTest, ResetReferenceNameNeverCreatesADuplicate) {
    // The device at index 5 would become Dev5, which device 2 already is.
    const auto sixth = board.GetDevices()[5];
    // Needs an own name first, or there would be nothing for the refused reset to keep.
    sixth->SetReferenceName("U6");
    EXPECT_FALSE(board.ResetReferenceName(sixth));
    EXPECT_EQ(sixth->GetReferenceName(), "U6");
    const auto second = board.GetDevices()[1];
    EXPECT_TRUE(board.ResetReferenceName(second));
    EXPECT_EQ(second->GetReferenceName(), "Dev1");
    EXPECT_EQ(second->GetUserReferenceName(), "");
}

}  // namespace
