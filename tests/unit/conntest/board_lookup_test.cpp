/*
 * Holds the lookup built from a board to the answers of the board itself. One fixture fills a
 * board with names that clash; each test then builds a lookup over it and compares results with
 * the slow way, either the board's own search by reference or a walk over a device's ports. The
 * expected values are computed, not written out, so a change to the board's matching rules moves
 * both sides of the comparison.
 */
#include "conntest/board_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/board.h"
#include "unit/model/model_fixtures.h"

namespace {

// Devices whose names meet: CPU (Dev0), a device named Dev0 by reference (Dev1), one without
// a reference (Dev2); pins and port names that meet within a device and across case.
struct MeetingNames {
    MeetingNames() {
        const auto cpu = Device(0, "CPU");
        Port(cpu, "1", "A", 5);
        Port(cpu, "A", "B", 5);  // its pin is the first port's name
        Port(cpu, "2", "a2", 7);
        Port(cpu, "3", "A2", -1);
        // The second device takes as its reference the default-style name that belongs to chain
        // index 0, so a search for "Dev0" has two candidates.
        const auto other = Device(1, "Dev0");
        Port(other, "1", "B", 5);
        Port(other, "b", "C", 9);
        const auto plain = Device(2, "");
        Port(plain, "10", "D", 1);
        Port(plain, "11", "d", 1);
    }
    std::shared_ptr<CDevice> Device(int chainIndex, const std::string& reference) {
        const auto device = board.AddNewDevice("PART");
        device->SetChainIndex(chainIndex);
        device->SetReferenceName(reference);
        return device;
    }
    static void Port(const std::shared_ptr<CDevice>& device, const std::string& pin,
                     const std::string& port, int controlCell) {
        AddTestPort(device, pin, port, kPortInOut)->SetControlCell(controlCell);
    }
    CBoard board;
};

TEST(BoardLookup, FindsEveryPortAsTheBoardsSearchDoes) {
    const MeetingNames names;
    CBoardLookup lookup(names.board);
    const std::vector<std::string> references = {"CPU", "cpu", "Dev0", "DEV0", "Dev1", "dev2",
                                                 "Dev3", "", "X"};
    // The tokens mix pins, port names, other-case spellings, the empty string and "Z", which no
    // port here has, so misses are compared as well as hits.
    const std::vector<std::string> tokens = {"1", "A", "a", "B", "b", "2", "a2", "A2", "3",
                                             "C", "10", "d", "D", "11", "", "Z"};
    for (const std::string& reference : references)
        for (const std::string& name : tokens)
            EXPECT_EQ(lookup.FindPort(reference, name),
                      names.board.FindPortByReference(reference, name))
                << reference << "." << name;
}

TEST(BoardLookup, GivesTheDevicesPortsOfAControlCellInTheirOrder) {
    const MeetingNames names;
    CBoardLookup lookup(names.board);
    for (const auto& device : names.board.GetDevices())
        for (int cell : {-1, 1, 5, 7, 9, 4}) {
            // Built in the order of GetPorts(), so the comparison fails on a wrong order too. For
            // CPU and cell 5 it holds pins 1 and A; cell 4 is set on no port here and cell -1 is
            // looked up like the others.
            PortPtrList expected;
            for (const auto& port : device->GetPorts())
                if (port->GetControlCell() == cell)
                    expected.push_back(port);
            EXPECT_EQ(lookup.PortsOnControlCell(*device, cell), expected) << cell;
        }
}

}  // namespace
