#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/board.h"
#include "model/signal.h"
#include "unit/model/model_fixtures.h"

// A small board for the record tests: device 0 "CHIPA" named U1 with ports A0 (pin 1, O),
// A1 (pin 2, I/O) and IN0 (pin 3, I); device 1 "CHIPB" without a reference name (Dev1) with
// ports D0 (pin 10, I/O) and D1 (pin 11, O3).
struct TestBoard {
    TestBoard() {
        u1 = board.AddNewDevice("CHIPA");
        u1->SetChainIndex(0);
        u1->SetReferenceName("U1");
        a0 = AddTestPort(u1, "1", "A0", kPortOut);
        a1 = AddTestPort(u1, "2", "A1", kPortInOut);
        in0 = AddTestPort(u1, "3", "IN0", kPortIn);
        dev1 = board.AddNewDevice("CHIPB");
        dev1->SetChainIndex(1);
        d0 = AddTestPort(dev1, "10", "D0", kPortInOut);
        d1 = AddTestPort(dev1, "11", "D1", kPortOut3);
    }

    CBoard board;
    std::shared_ptr<CDevice> u1, dev1;
    std::shared_ptr<CPort> a0, a1, in0, d0, d1;
};

// The names of the rows, top first.
inline std::vector<std::string> RowNames(const SignalPtrList& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row->GetName());
    return names;
}
