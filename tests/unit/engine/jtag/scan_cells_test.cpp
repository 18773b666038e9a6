/*
 * Checks the translation between boundary cells and what a user sees of a port. Decoding takes the
 * captured cell values and gives a direction, a pin value and an output value; encoding takes a
 * wanted value and direction and gives the output and control cell values. Both run as tables of
 * named cases, one test per row. The rule common to both is that a control cell holding the
 * disable value turns the driver off.
 */
#include <gtest/gtest.h>

#include "engine/jtag/scan_cells.h"

namespace {

constexpr int X = -1;  // absent cell or value left alone

CPortCellmap Cells(int type, int control, int input, int output, int disable = 0) {
    CPortCellmap c;
    c.portType = type;
    c.controlCell = control;
    c.inputCell = input;
    c.outputCell = output;
    c.disableValue = disable;
    return c;
}

// The captured values are listed as control, input, output, and the expected reading as direction,
// input, output.
struct DecodeCase {
    const char* name;
    CPortCellmap cells;
    CapturedCells captured;
    // Matters for a bidirectional port that is driving: true reports the captured input, false
    // shows the output value in its place.
    bool keep;
    PortReading expected;
};

class DecodePort : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodePort, GivesDirectionAndValues) {
    const DecodeCase& c = GetParam();
    PortReading r;
    ASSERT_TRUE(DecodePortCells(c.cells, c.captured, c.keep, r));
    EXPECT_EQ(r.direction, c.expected.direction);
    EXPECT_EQ(r.input, c.expected.input);
    EXPECT_EQ(r.output, c.expected.output);
}

// The rows pair up cases that differ in one respect. With disable value 0, a captured control of 0
// makes a three-state output read Z; without an input cell the pin value is Z too, but with one it
// is the captured level. A disabled bidirectional port has direction 0, and its output reads Z
// unless input and output share one cell, as with cell 5, where the captured level is shown for
// both.
INSTANTIATE_TEST_SUITE_P(
    Types, DecodePort,
    testing::Values(
        DecodeCase{
            "InputHigh", Cells(kPortInput, X, 3, X), {X, 1, X}, true, {0, kPinHigh, kPinNoValue}},
        DecodeCase{"OutputWithInputCell",
                   Cells(kPortOutput, X, 2, 3),
                   {X, 0, 1},
                   true,
                   {1, kPinLow, kPinHigh}},
        DecodeCase{"OutputWithoutInputCellShowsOutput",
                   Cells(kPortOutput, X, X, 3),
                   {X, X, 1},
                   true,
                   {1, kPinHigh, kPinHigh}},
        DecodeCase{"TwoStateOutputIgnoresDisableWithoutControlCell",
                   Cells(kPortOutput, X, X, 3, -1),
                   {X, X, 0},
                   true,
                   {1, kPinLow, kPinLow}},
        DecodeCase{"O3DisabledIsZAndZAsInputWithoutInputCell",
                   Cells(kPortOutput3, 1, X, 3, 0),
                   {0, X, 1},
                   true,
                   {1, kPinHighZ, kPinHighZ}},
        DecodeCase{"O3DisabledWithInputCellReadsThePin",
                   Cells(kPortOutput3, 1, 2, 3, 0),
                   {0, 1, 0},
                   true,
                   {1, kPinHigh, kPinHighZ}},
        DecodeCase{"O3EnabledDrives",
                   Cells(kPortOutput3, 1, X, 3, 0),
                   {1, X, 0},
                   true,
                   {1, kPinLow, kPinLow}},
        DecodeCase{"BidirDrivingKeepsCapturedInput",
                   Cells(kPortBidir, 1, 2, 3, 0),
                   {1, 0, 1},
                   true,
                   {1, kPinLow, kPinHigh}},
        DecodeCase{"BidirDrivingShowsOutputWhenSampling",
                   Cells(kPortBidir, 1, 2, 3, 0),
                   {1, 0, 1},
                   false,
                   {1, kPinHigh, kPinHigh}},
        DecodeCase{"BidirDisabledSeparateCellsIsZ",
                   Cells(kPortBidir3, 1, 2, 3, 1),
                   {1, 1, 0},
                   true,
                   {0, kPinHigh, kPinHighZ}},
        DecodeCase{"BidirDisabledOneCellShowsInputAsOutput",
                   Cells(kPortBidir, 1, 5, 5, 0),
                   {0, 1, 1},
                   false,
                   {0, kPinHigh, kPinHigh}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Type 7 is no known port type, so decoding has to report failure even though an input value was
// captured.
TEST(DecodePortCells, UnknownTypeFails) {
    PortReading r;
    EXPECT_FALSE(DecodePortCells(Cells(7, X, 1, X), {X, 1, X}, true, r));
}

// The last two fields are the values expected in the entry after the call, also when the call is
// expected to fail.
struct EncodeCase {
    const char* name;
    int type;
    int disable;
    PINVALUE value;
    int direction;
    bool hasControl;
    bool ok;
    int output;
    int control;
};

class EncodePort : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodePort, SetsOutputAndControlValues) {
    const EncodeCase& c = GetParam();
    COutputPortCellmap entry;
    entry.portType = c.type;
    entry.disableValue = c.disable;
    // Both values start as something other than X. A row that expects X therefore proves that the
    // encoder wrote it, and a row that fails proves that the entry was left untouched.
    entry.outputValue = 0;
    entry.controlValue = c.disable;
    EXPECT_EQ(EncodePortCells(entry, c.value, c.direction, c.hasControl), c.ok);
    EXPECT_EQ(entry.outputValue, c.output);
    EXPECT_EQ(entry.controlValue, c.control);
}

// Enabling writes the opposite of the disable value: disable 0 gives control 1, disable 1 gives
// control 0. Z on a three-state output writes the disable value and leaves the output cell alone,
// while Z on a bidirectional port set to output leaves both alone. With direction 0 the
// bidirectional port is disabled and the requested high is ignored. A port that cannot carry out
// the request returns false.
INSTANTIATE_TEST_SUITE_P(
    Types, EncodePort,
    testing::Values(
        EncodeCase{"O3HighEnables", kPortOutput3, 0, kPinHigh, 1, true, true, 1, 1},
        EncodeCase{"O3LowEnablesWithDisableOne", kPortOutput3, 1, kPinLow, 1, true, true, 0, 0},
        EncodeCase{"O3ZDisables", kPortOutput3, 0, kPinHighZ, 1, true, true, X, 0},
        EncodeCase{"TwoStateHighLeavesControl", kPortOutput, 0, kPinHigh, 1, false, true, 1, X},
        EncodeCase{"TwoStateZCannotBeDriven", kPortOutput, 0, kPinHighZ, 1, false, false, 0, 0},
        EncodeCase{"BidirInputDisables", kPortBidir, 0, kPinHigh, 0, true, true, X, 0},
        EncodeCase{"BidirOutputHighEnables", kPortBidir3, 0, kPinHigh, 1, true, true, 1, 1},
        EncodeCase{"BidirOutputZLeavesBoth", kPortBidir, 0, kPinHighZ, 1, true, true, X, X},
        EncodeCase{"InputCannotBeDriven", kPortInput, 0, kPinHigh, 1, false, false, 0, 0}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

}  // namespace
