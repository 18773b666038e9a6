/*
 * Loads board descriptions and checks the board they make, down to a scan through its chain, and
 * the errors that broken ones raise. Each error must be a BoardFileError whose text starts with
 * the file's name and, for a fault in the content, the path to the faulty entry. Most of the
 * broken boards are short texts, which keeps the mistake next to its message.
 */
#include <gtest/gtest.h>

#include "sim/board/board_file.h"
#include "support/paths.h"
#include "tap_driver.h"

namespace {

TEST(BoardFile, ReadsDevicesNetsFaultsAndSources) {
    const auto board = LoadBoard(TestDataDir() / "sim/board/two-devices.json");
    ASSERT_EQ(board->DeviceCount(), 2u);
    EXPECT_EQ(board->Device(0).Reference(), "U1");
    EXPECT_EQ(board->Device(0).Description().irCapture, 1u);
    EXPECT_EQ(board->Device(1).Description().ports.size(), 2u);
    EXPECT_EQ(board->MaxTckHz(), 10e6);
    EXPECT_EQ(board->NetState("BUS").level, 0);
    EXPECT_EQ(board->NetState("clk").level, 1);
    // The file gives U2 a TDO fault, which is read here before the scan below needs it gone.
    EXPECT_EQ(board->DeviceFaults("U2").tdoStuck, 1);

    // A stuck TDO would cover up what the chain shifts out, so the fault is removed before
    // scanning.
    board->SetDeviceFaults("U2", {});
    TapDriver tap(*board);
    tap.Reset();
    // After a reset, a device with an IDCODE register offers its 32 bits and one without it a
    // single BYPASS bit, which captures 0. The two devices together make 33 bits, the BYPASS bit
    // coming out first and the IDCODE from bit 1 on.
    const TapDriver::Bits ids = tap.ScanDr(TapDriver::Zeros(33));
    EXPECT_FALSE(ids[0]);
    EXPECT_EQ(TapDriver::ToValue(ids, 1, 32), 0x1234A0C9u);
}

TEST(BoardFile, ReportsWhatIsWrongAndWhere) {
    // A small valid device with a two-bit instruction register and one input cell on port A. Cases
    // that are about nets, faults or sources use it, so that the first error met is the one they
    // mean to show.
    const std::string device =
        R"({"ref": "U1", "description": {"ir_length": 2, "instructions": {"BYPASS": "11"},
            "cells": [["BC_1", "A", "input", "X"]]}})";
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // The message leads to the faulty entry, with list places counted from 0: cells[0][2] is the
    // third entry of the first cell. For the broken JSON, column 14 is just past the 13 characters
    // of the text, where the parser ran out of input.
    const Case cases[] = {
        {"not JSON", "{\"devices\": [", "b.json: parse error at line 1, column 14"},
        {"no devices", "{}", "b.json: \"devices\" is missing"},
        {"unknown key", R"({"devices": [], "nest": []})", "b.json: unknown key \"nest\""},
        {"empty chain", R"({"devices": []})", "b.json.devices: expected a list of devices"},
        {"neither bsdl nor description", R"({"devices": [{"ref": "U1"}]})",
         "b.json.devices[0]: give either \"bsdl\" or \"description\""},
        {"IR length", R"({"devices": [{"ref": "U1", "description": {"ir_length": 1}}]})",
         "b.json.devices[0].description.ir_length: 1 is outside 2..64"},
        {"opcode length",
         R"({"devices": [{"ref": "U1", "description": {"ir_length": 3,
             "instructions": {"BYPASS": "11"}}}]})",
         "b.json.devices[0].description.instructions.BYPASS: opcode has 2 bits, the IR 3"},
        {"cell function",
         R"({"devices": [{"ref": "U1", "description": {"ir_length": 2, "instructions": {},
             "cells": [["BC_1", "A", "inptu", "X"]]}}]})",
         "b.json.devices[0].description.cells[0][2]: unknown cell function \"inptu\""},
        {"control cell out of range",
         R"({"devices": [{"ref": "U1", "description": {"ir_length": 2, "instructions": {},
             "cells": [["BC_1", "A", "output3", "X", 4, "0", "Z"]]}}]})",
         "b.json.devices[0].description: cell 0: control cell 4 is out of range"},
        {"missing BSDL file", R"({"devices": [{"ref": "U1", "bsdl": "none.bsd"}]})",
         "b.json.devices[0].bsdl: "},
        {"duplicate reference", "{\"devices\": [" + device + "," + device + "]}",
         "b.json.devices[1]: device U1 is on the board twice"},
        {"net with an unknown pin",
         "{\"devices\": [" + device + R"(], "nets": [{"name": "N", "pins": ["U1.B"]}]})",
         "b.json.nets[0]: net N: no pin U1.B on the board"},
        {"net pull", "{\"devices\": [" + device + R"(], "nets": [{"name": "N", "pins": [],
             "pull": "sideways"}]})",
         "b.json.nets[0].pull: expected \"up\", \"down\" or \"none\""},
        {"unknown fault", "{\"devices\": [" + device + R"(], "faults": [{"kind": "melted"}]})",
         "b.json.faults[0].kind: unknown fault \"melted\""},
        {"short mode",
         "{\"devices\": [" + device +
             R"(], "faults": [{"kind": "short", "nets": ["U1.A", "U1.A"], "mode": "xor"}]})",
         "b.json.faults[0].mode: expected \"and\" or \"or\""},
        {"stuck level",
         "{\"devices\": [" + device +
             R"(], "faults": [{"kind": "stuck", "pin": "U1.A", "level": 2}]})",
         "b.json.faults[0].level: 2 is outside 0..1"},
        {"fault on an unknown device",
         "{\"devices\": [" + device + R"(], "faults": [{"kind": "idcode", "device": "U7",
             "value": "0x1"}]})",
         "b.json.faults[0]: no device U7 on the board"},
        {"clock period",
         "{\"devices\": [" + device + R"(], "sources": [{"pin": "U1.A", "kind": "clock",
             "period_ms": 0}]})",
         "b.json.sources[0].period_ms: must be more than 0"},
        {"pattern values",
         "{\"devices\": [" + device + R"(], "sources": [{"pin": "U1.A", "kind": "pattern",
             "values": "01z", "step_ms": 1}]})",
         "b.json.sources[0].values: expected a text of 0 and 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            LoadBoardText(c.text, "boards", "b.json");
            // Reached only when the load did not throw; without it a board accepted by mistake
            // would pass the case.
            ADD_FAILURE() << "no error";
        } catch (const BoardFileError& e) {
            // A find at position 0 only accepts the message as the start of the text. That leaves
            // room for details behind it, as with the missing BSDL file, where the expected text
            // ends after the colon.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

// A path that cannot be opened raises the same exception type as bad content, so callers need to
// catch only one. The path stands first in the text, and what follows "cannot read" is left open.
TEST(BoardFile, NamesAFileThatCannotBeRead) {
    try {
        LoadBoard("no-such-folder/board.json");
        ADD_FAILURE() << "no error";
    } catch (const BoardFileError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("no-such-folder/board.json: cannot read", 0), 0u)
            << e.what();
    }
}

}  // namespace
