/*
 * Checks that the finder resolves a stored device name, chain number, pin name and port name to
 * the port the board's own search gives. SetUp builds the ambiguous cases: a repeated pin and port
 * pair, and two devices with equal name and number. The table test then sends each query through
 * both searches.
 */
#include <gtest/gtest.h>

#include "model/board.h"
#include "model/signal_list.h"
#include "model/stored_port_finder.h"
#include "unit/model/model_fixtures.h"

namespace {

// Device 0 "A" with pin 12 twice (TDO, then OTHER) and pin 13 TDO; device 1 "A" numbered 0
// too (never asked); device 2 "B" numbered 2.
class StoredPortFinderTest : public testing::Test {
protected:
    void SetUp() override {
        a = board.AddNewDevice("A");
        a->SetChainIndex(0);
        first = AddTestPort(a, "12", "TDO");
        AddTestPort(a, "12", "OTHER");
        // Equal to first in both names, so a finder whose later entries replaced earlier ones
        // would return this port instead.
        AddTestPort(a, "12", "TDO");
        AddTestPort(a, "13", "TDO");
        shadowed = board.AddNewDevice("A");
        shadowed->SetChainIndex(0);
        AddTestPort(shadowed, "99", "X");
        b = board.AddNewDevice("B");
        b->SetChainIndex(2);
        AddTestPort(b, "1", "TDI");
    }

    CBoard board;
    std::shared_ptr<CDevice> a, shadowed, b;
    std::shared_ptr<CPort> first;
};

TEST_F(StoredPortFinderTest, FindsWhatTheBoardFinds) {
    struct Case {
        StoredPort stored;
        const char* found;  // "pin port" of the port found, "" for none
    };
    const Case cases[] = {
        {{"A", 0, "12", "TDO"}, "12 TDO"}, {{"A", 0, "12", "OTHER"}, "12 OTHER"},
        {{"A", 0, "13", "TDO"}, "13 TDO"}, {{"B", 2, "1", "TDI"}, "1 TDI"},
        {{"A", 0, "99", "X"}, ""},  // only the first device "A" numbered 0 is asked
        {{"A", 1, "12", "TDO"}, ""},       {{"B", 0, "1", "TDI"}, ""},
        {{"a", 0, "12", "TDO"}, ""},  // names are exact
        {{"A", 0, "12", "tdo"}, ""},       {{"A", 0, "TDO", "12"}, ""},
        {{"C", 3, "1", "TDI"}, ""},
    };
    StoredPortFinder finder(&board);
    // One finder answers the whole table twice, so an answer that depends on what earlier calls
    // left behind shows up in the second pass.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            const StoredPort& s = c.stored;
            SCOPED_TRACE(s.deviceName + " " + std::to_string(s.chainIndex) + " " + s.pinName + " " +
                         s.portName + " pass " + std::to_string(pass));
            const auto port = finder.Find(s);
            // A miss becomes the empty string, so hits and misses share one comparison.
            EXPECT_EQ(port ? port->GetPinName() + " " + port->GetPortName() : "", c.found);
            std::shared_ptr<CPort> expected;
            board.FindPort(s.deviceName, s.chainIndex, s.pinName, s.portName, expected);
            // Compares pointers, not names: the finder must give the same port object as the
            // board, and null where the board finds none.
            EXPECT_EQ(port, expected);
        }
    }
}

TEST_F(StoredPortFinderTest, TheFirstOfTwoEqualPortsIsFound) {
    StoredPortFinder finder(&board);
    EXPECT_EQ(finder.Find({"A", 0, "12", "TDO"}), first);
}

TEST_F(StoredPortFinderTest, NothingIsFoundWithoutABoard) {
    StoredPortFinder finder(nullptr);
    EXPECT_EQ(finder.Find({"A", 0, "12", "TDO"}), nullptr);
}

}  // namespace
