/*
 * Runs the BSDL reader over one small valid fixture and over variants made by replacing single
 * lines of it. Minimal builds the text, ReadText passes it to a fresh CBSDLFile and gathers result
 * and error data in an Outcome, and the tests compare these. Parameterized tables cover the error
 * ids with their lines and messages, the malformed numbers and the names of the compiled files.
 * Edits are keyed by fixture line number, so inserting or removing a line in the fixture
 * invalidates the edits and the expected error lines here.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/scan_limits.h"
#include "base/text.h"
#include "engine/bsdl/bsdl_reader.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace {

using Edits = std::map<int, std::string>;  // 1-based line -> replacement ("" blanks it)

// Reads the fixture afresh on each call. The check is EXPECT because ASSERT cannot be used in a
// function that returns a value; after a failed read the caller goes on with whatever lines it
// got.
std::vector<std::string> FixtureLines() {
    std::vector<std::string> lines;
    std::error_code ec;
    EXPECT_TRUE(ReadTextFileLines(TestDataDir() / "engine/bsdl/minimal.bsd", lines, ec));
    return lines;
}

std::string Minimal(const Edits& edits = {}) {
    std::string text;
    const std::vector<std::string> lines = FixtureLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto it = edits.find(static_cast<int>(i + 1));
        text += it == edits.end() ? lines[i] : it->second;
        text += '\n';
    }
    return text;
}

// Holds the error data by value, because the reader that produced it is gone once ReadText
// returns.
struct Outcome {
    bool ok;
    int id;
    int line;
    std::string message;
    CBSDLTable result;
};

// The name stands in for a file name: it ends up in bsdlFileName and is the base of cbsFileName.
// The error getters are read after success too, so tests can print the message when an expected
// success fails.
Outcome ReadText(const std::string& text, const char* name = "minimal.bsd") {
    CBSDLFile reader;
    Outcome o;
    o.ok = reader.ReadText(text, name, o.result);
    o.id = reader.GetErrorId();
    o.line = reader.GetErrorLine();
    o.message = reader.GetErrorMessage();
    return o;
}

TEST(BsdlReader, ReadsTheMinimalDescription) {
    const Outcome o = ReadText(Minimal());
    ASSERT_TRUE(o.ok) << o.message;
    ASSERT_EQ(o.result.size(), 1u);
    const CBSDL& b = o.result[0];
    EXPECT_EQ(b.entityName, "MINI");
    EXPECT_EQ(b.packageName, "PK1");
    EXPECT_EQ(b.bsdlFileName, "minimal.bsd");
    // The suffix is the version field of the IDCODE in decimal: the top digit of 0x10001013 is 1.
    EXPECT_EQ(b.cbsFileName, "minimal_1.cbs");
    EXPECT_EQ(b.idcode, 0x10001013u);
    EXPECT_EQ(b.idcodeMask, 0xFFFFFFFFu);
    EXPECT_EQ(b.instructionLength, 4);
    EXPECT_EQ(b.boundaryLength, 6);
    EXPECT_TRUE(b.capturePresent);
    EXPECT_EQ(b.captureValue, 0b1101u);
    // Only the low two bits are compared. The value 1101 holds 1 in both bits that the mask leaves
    // out.
    EXPECT_EQ(b.captureMask, 0b0011u);
    EXPECT_DOUBLE_EQ(b.tckFrequency, 10.0e6);
    EXPECT_EQ(b.boundaryFillBit, 0);

    ASSERT_TRUE(b.instructions.has_value());
    ASSERT_EQ(b.instructions->size(), 4u);
    // An instruction may have several opcodes; the list keeps them in order.
    EXPECT_EQ((*b.instructions)[0].opcodes, (std::vector<std::uint32_t>{0b1111, 0b1110}));
    EXPECT_EQ((*b.instructions)[1].registerName, "BOUNDARY");
    EXPECT_EQ((*b.instructions)[3].registerName, "DEVICE_ID");
    EXPECT_EQ((*b.instructions)[0].registerName, "");
    ASSERT_TRUE(b.registers.has_value());
    // The table is present but empty, although instructions refer to BOUNDARY and DEVICE_ID:
    // naming a register for an instruction does not add it here.
    EXPECT_TRUE(b.registers->empty());

    ASSERT_TRUE(b.portInfos.has_value());
    std::vector<std::string> ports;
    for (const CPortInfo& p : *b.portInfos) ports.push_back(p.portName);
    // A vector is expanded to one port per element in its declared direction, so D with bounds 1
    // downto 0 gives D(1) before D(0).
    EXPECT_EQ(ports, (std::vector<std::string>{"TDI", "TMS", "TCK", "TDO", "A", "Q", "D(1)", "D(0)",
                                               "GND"}));

    // TAP and linkage ports get no cell map.
    ASSERT_TRUE(b.portCellmaps.has_value());
    // After port and pin come the control, input and output cells. Q is driven by cell 1 under
    // control of cell 2 and has no input cell. D(1) has the single bidir cell 3 as both input and
    // output, under control cell 5.
    const std::vector<CPortCellmap> expected = {
        {"A", "5", kNoCell, 0, kNoCell, kNoCell, 0, kPortInput, 0},
        {"Q", "6", 2, kNoCell, 1, kNoCell, 0, kPortOutput3, kDisableZ},
        {"D(1)", "8", 5, 3, 3, kNoCell, 0, kPortBidir, kDisableZ},
        {"D(0)", "7", 5, 4, 4, kNoCell, 0, kPortBidir, kDisableZ},
    };
    EXPECT_EQ(std::vector<CPortCellmap>(b.portCellmaps->begin(), b.portCellmaps->end()), expected);
}

TEST(BsdlReader, ReadsTheOptionalAttributes) {
    const Outcome o = ReadText(Minimal(
        {{11, "  attribute DESIGN_WARNING of MINI : entity is \"Keep TRST\" & \" low.\";"},
         {12,
          "  attribute COMPLIANCE_PATTERNS of MINI : entity is \"(EN) (1)\";"
          " attribute USERCODE_REGISTER of MINI : entity is \"XXXX\";"},
         {22, "  attribute INSTRUCTION_PRIVATE of MINI : entity is \"IDCODE\";"},
         {24,
          "  attribute REGISTER_ACCESS of MINI : entity is \"BOUNDARY (EXTEST, SAMPLE), \" &"
          " \"DEVICE_ID[32] (IDCODE CAPTURES 0001)\";"}}));
    ASSERT_TRUE(o.ok) << o.message;
    const CBSDL& b = o.result[0];
    // Each quoted piece becomes a line of its own ending in CR LF. The space that opens the second
    // piece is kept.
    EXPECT_EQ(b.designWarningText, "Keep TRST\r\n low.\r\n");
    EXPECT_EQ(b.complianceText, "(EN) (1)");
    EXPECT_EQ(b.usercodeText, "XXXX");
    EXPECT_FALSE(b.capturePresent);
    ASSERT_TRUE(b.privateInstructions.has_value());
    EXPECT_EQ(*b.privateInstructions, CPrivateInstructionNameTable({"IDCODE"}));
    ASSERT_TRUE(b.registers.has_value());
    // DEVICE_ID is listed because it is given with a length in brackets; BOUNDARY, given without
    // one, is not.
    EXPECT_EQ(*b.registers, CRegisterTable({{"DEVICE_ID", 32}}));
    EXPECT_EQ((*b.instructions)[3].registerName, "DEVICE_ID");
    EXPECT_EQ((*b.instructions)[3].captureText, "0001");
}

TEST(BsdlReader, TwoPackagesGiveTwoIndependentDescriptions) {
    const Outcome o = ReadText(Minimal(
        {{14,
          "    \"A:5, Q:6, D:(8, 7), GND:9\";"
          " constant PK2 : PIN_MAP_STRING := \"TDI:a, TMS:b, TCK:c, TDO:d, A:e, D:(g, h)\";"}}));
    ASSERT_TRUE(o.ok) << o.message;
    ASSERT_EQ(o.result.size(), 2u);
    EXPECT_EQ(o.result[0].cbsFileName, "minimal_PK1_1.cbs");
    EXPECT_EQ(o.result[1].cbsFileName, "minimal_PK2_1.cbs");
    EXPECT_EQ(o.result[1].pinMap->packageName, "PK2");
    CPortCellmap a, q;
    ASSERT_TRUE(o.result[1].portCellmaps->FindByPort(a, "A"));
    EXPECT_EQ(a.pinName, "e");
    // Looks at the first description after the second was built, to show that PK2's pin "e" style
    // of numbering did not overwrite PK1's pins.
    ASSERT_TRUE(o.result[0].portCellmaps->FindByPort(q, "Q"));
    EXPECT_EQ(q.pinName, "6");
}

// PK2 lists neither Q nor the TAP ports. The read still succeeds, and Q must come out with an
// empty pin and not with "6" from PK1.
TEST(BsdlReader, PackageLackingAPinDoesNotInheritThePreviousPackagesPin) {
    const Outcome o = ReadText(Minimal({{14,
                                         "    \"A:5, Q:6, D:(8, 7), GND:9\";"
                                         " constant PK2 : PIN_MAP_STRING := \"A:e, D:(g, h)\";"}}));
    ASSERT_TRUE(o.ok) << o.message;
    ASSERT_EQ(o.result.size(), 2u);
    CPortCellmap q, d0;
    ASSERT_TRUE(o.result[1].portCellmaps->FindByPort(q, "Q"));
    EXPECT_EQ(q.pinName, "");
    ASSERT_TRUE(o.result[1].portCellmaps->FindByPort(d0, "D(0)"));
    EXPECT_EQ(d0.pinName, "h");  // the walk goes on past the port without a pin
}

TEST(BsdlReader, AmpersandInsideASkippedStatementDoesNotSwallowTheNextStatement) {
    const Outcome o = ReadText(
        Minimal({{11, "  attribute PORT_GROUPING of MINI : entity is \"a\" & \"b\";"},
                 {12, "  attribute INSTRUCTION_GUARD of MINI : entity is \"x\" & \"y\";"}}));
    ASSERT_TRUE(o.ok) << o.message;
}

TEST(BsdlReader, UnusedAttributeIsSkippedHoweverItsFirstLineIsLaidOut) {
    const Outcome o = ReadText(Minimal(
        {{11, "  attribute RUNBIST_EXECUTION"},
         {12, "    of MINI : entity is \"Wait_Duration (TCK 1000),\" & \"Expect_Data 1\";"}}));
    ASSERT_TRUE(o.ok) << o.message;
}

TEST(BsdlReader, StatementsSharingALineAreAllRead) {
    const Outcome o = ReadText(Minimal({{19,
                                         "  attribute INSTRUCTION_LENGTH of MINI : entity is 4; "
                                         "attribute BOUNDARY_LENGTH of MINI : entity is 6;"},
                                        {25, ""}}));
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(o.result[0].boundaryLength, 6);
}

// Covers a UTF-8 byte order mark, a foreign first line, tabs between tokens, keywords in mixed
// case, and a comment holding a quote and a semicolon, which must neither open a string nor end
// the statement. The last edit puts a non-ASCII letter in a comment.
TEST(BsdlReader, LayoutVariantsOfRealFilesRead) {
    const Outcome o =
        ReadText("\xEF\xBB\xBF" +
                 Minimal({{1, "!!!!   22 0 1 1597725214 V4a9b"},
                          {5, "\tTDO\t:\tout\tbit; -- comment with \"quote and ; semicolon"},
                          {18, "  Attribute Tap_Scan_Clock of TCK : signal is (1.0E+07, both);"},
                          {27, "    \"0\t(BC_1,\tA,\tINPUT,\tX), \" & -- é in a comment"}}));
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_DOUBLE_EQ(o.result[0].tckFrequency, 1.0e7);
}

// Goes through Read and a real file, so it also shows that the names are taken from the last part
// of the path and that a .bsdl extension is cut like .bsd.
TEST(BsdlReader, CrLfFileFromDiskReads) {
    TempDir dir;
    std::string text = Minimal();
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    CBSDLFile reader;
    CBSDLTable result;
    ASSERT_TRUE(reader.Read(dir.Write("dev.bsdl", crlf), result)) << reader.GetErrorMessage();
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].bsdlFileName, "dev.bsdl");
    EXPECT_EQ(result[0].cbsFileName, "dev_1.cbs");
}

TEST(BsdlReader, MissingFileIsCantOpenWithThePath) {
    TempDir dir;
    CBSDLFile reader;
    CBSDLTable result;
    EXPECT_FALSE(reader.Read(dir / "none.bsd", result));
    EXPECT_EQ(reader.GetErrorId(), 2008);
    // Searches for a part of the message because the directory in front of the file name changes
    // from run to run.
    EXPECT_NE(reader.GetErrorMessage().find("none.bsd Can't open the file."), std::string::npos);
}

// The general message of error 2010. Errors that can say more have ids and texts of their own.
std::string Syntax(int line) {
    return "Can't interpret the " + std::to_string(line) + " line of BSDL file.";
}

struct ErrorCase {
    const char* name;
    // An owned string, unlike the other texts, because Minimal composes it at run time.
    std::string text;
    int id;
    int line;  // for 2010
    // Compared only for ids other than 2010, so entries with 2010 leave it empty.
    const char* message;
};

class BsdlReaderError : public testing::TestWithParam<ErrorCase> {};

TEST_P(BsdlReaderError, ReportsIdAndLine) {
    const ErrorCase& c = GetParam();
    CBSDLTable result(1);  // must stay unchanged
    CBSDLFile reader;
    EXPECT_FALSE(reader.ReadText(c.text, "minimal.bsd", result));
    EXPECT_EQ(reader.GetErrorId(), c.id);
    // For other ids the line field is not compared with GetErrorLine. Where such an error has a
    // line, it is checked as part of the message text.
    if (c.id == 2010) {
        EXPECT_EQ(reader.GetErrorLine(), c.line);
        EXPECT_EQ(reader.GetErrorMessage(), Syntax(c.line));
    } else {
        EXPECT_EQ(reader.GetErrorMessage(), c.message);
    }
    EXPECT_EQ(result.size(), 1u);
}

const ErrorCase kErrorCases[] = {
    {"EmptyFile", "", 2009, 0, "the file is empty."},
    {"OnlyComments", "-- one\n-- two\n", 2012, 0, "There isn't the end line."},
    {"NoEnd", Minimal({{33, ""}}), 2012, 0, "There isn't the end line."},
    {"NoEntity", Minimal({{2, ""}}), 2900, 0, "the entity is not defined."},
    {"NoPort",
     Minimal(
         {{4, ""}, {5, ""}, {6, ""}, {7, ""}, {8, ""}, {9, ""}, {14, "    \"A:5, Q:6, GND:9\";"}}),
     2013, 0, "the port is not defined."},
    {"NoPinMap", Minimal({{13, ""}, {14, ""}}), 2014, 0, "PIN_MAP is not defined."},
    {"NoTapScanClock", Minimal({{18, ""}}), 2015, 0, "TAP_SCAN_CLOCK is not defined."},
    {"NoTapScanMode", Minimal({{16, ""}}), 2016, 0, "TAP_SCAN_MODE is not defined."},
    {"NoTapScanOut", Minimal({{17, ""}}), 2017, 0, "TAP_SCAN_OUT is not defined."},
    {"NoTapScanIn", Minimal({{15, ""}}), 2018, 0, "TAP_SCAN_IN is not defined."},
    {"TapScanInCheckedBeforeMode", Minimal({{15, ""}, {16, ""}}), 2018, 0,
     "TAP_SCAN_IN is not defined."},
    {"NoInstructionLength", Minimal({{19, ""}, {20, ""}, {21, ""}}), 2019, 0,
     "INSTRUCTION_LENGTH is not defined."},
    {"NoExtest", Minimal({{21, "    \"BYPASS (1111), SAMPLE (0001)\";"}}), 2020, 0,
     "EXTEST command is not defined."},
    {"NoSample", Minimal({{21, "    \"BYPASS (1111), EXTEST (0000)\";"}}), 2021, 0,
     "SAMPLE command is not defined."},
    {"NoBypass", Minimal({{21, "    \"extest (0000), sample (0001)\";"}}), 2022, 0,
     "BYPASS command is not defined."},
    {"NoBoundaryLength", Minimal({{25, ""}}), 2023, 0, "BOUNDARY_LENGTH is not defined."},
    {"BadPortMode", Minimal({{6, "        A : sideways bit;"}}), 2010, 6, ""},
    {"VectorTooWideToHold", Minimal({{8, "        D : inout bit_vector (0 to 2000000000);"}}), 2010,
     8, ""},
    {"VectorBoundsReversed", Minimal({{8, "        D : inout bit_vector (0 downto 1);"}}), 2010, 8,
     ""},
    {"PinListLongerThanItsVector", Minimal({{14, "    \"A:5, Q:6, D:(8, 7, 10), GND:9\";"}}), 2010,
     14, ""},
    {"PinListOnLastPortRunsPastTable", Minimal({{14, "    \"A:5, Q:6, GND:(9, 10)\";"}}), 2010, 14,
     ""},
    {"PinMapNamesUndeclaredPort", Minimal({{14, "    \"A:5, Z:(1, 2)\";"}}), 2010, 14, ""},
    {"OtherConstant", Minimal({{13, "  constant PK1 : INTEGER := 5;"}, {14, ""}}), 2010, 13, ""},
    {"PackageNameWithSeparator",
     Minimal({{13, "  constant a/b : PIN_MAP_STRING := \"TDI:1, TMS:2, TCK:3, TDO:4, \" &"}}), 2010,
     13, ""},
    {"PackageNameWithDotDot",
     Minimal({{13, "  constant x..y : PIN_MAP_STRING := \"TDI:1, TMS:2, TCK:3, TDO:4, \" &"}}),
     2010, 13, ""},
    {"InstructionLengthOver32",
     Minimal({{19, "  attribute INSTRUCTION_LENGTH of MINI : entity is 33;"}}), 2901, 19,
     "Can't interpret the 19 line of BSDL file: INSTRUCTION_LENGTH is 33, and at most 32 bits "
     "are supported."},
    {"InstructionLengthOfASwitch",
     Minimal({{19, "  attribute INSTRUCTION_LENGTH of MINI : entity is 39;"}}), 2901, 19,
     "Can't interpret the 19 line of BSDL file: INSTRUCTION_LENGTH is 39, and at most 32 bits "
     "are supported."},
    {"InstructionLengthBeyond32BitNumbers",
     Minimal({{19, "  attribute INSTRUCTION_LENGTH of MINI : entity is 2147483648;"}}), 2901, 19,
     "Can't interpret the 19 line of BSDL file: INSTRUCTION_LENGTH is 2147483648, and at most 32 "
     "bits are supported."},
    {"InstructionLengthOfTheLargestSignedWord",
     Minimal({{19, "  attribute INSTRUCTION_LENGTH of MINI : entity is 2147483647;"}}), 2901, 19,
     "Can't interpret the 19 line of BSDL file: INSTRUCTION_LENGTH is 2147483647, and at most 32 "
     "bits are supported."},
    {"InstructionLengthBelow2",
     Minimal({{19, "  attribute INSTRUCTION_LENGTH of MINI : entity is 1;"}}), 2010, 19, ""},
    {"OpcodeOfWrongLength", Minimal({{21, "    \"BYPASS (111), EXTEST (0000), SAMPLE (0001)\";"}}),
     2010, 21, ""},
    {"OpcodeBeforeInstructionLength",
     Minimal({{19, ""}, {22, "  attribute INSTRUCTION_LENGTH of MINI : entity is 4;"}}), 2010, 21,
     ""},
    {"BadIdcodeCharacter",
     Minimal({{23, "  attribute IDCODE_REGISTER of MINI : entity is \"0001 0000\";"}}), 2010, 23,
     ""},
    {"BoundaryLengthBelow1", Minimal({{25, "  attribute BOUNDARY_LENGTH of MINI : entity is 0;"}}),
     2902, 25,
     "Can't interpret the 25 line of BSDL file: BOUNDARY_LENGTH is 0, and it must be a positive "
     "whole number."},
    {"BoundaryLengthNegative",
     Minimal({{25, "  attribute BOUNDARY_LENGTH of MINI : entity is -1;"}}), 2902, 25,
     "Can't interpret the 25 line of BSDL file: BOUNDARY_LENGTH is -1, and it must be a positive "
     "whole number."},
    {"BoundaryLengthOneMoreThanTheCells",
     Minimal({{25, "  attribute BOUNDARY_LENGTH of MINI : entity is 7;"}}), 2904, 25,
     "Can't interpret the 25 line of BSDL file: BOUNDARY_LENGTH is 7, but BOUNDARY_REGISTER lists "
     "only 6 cells."},
    {"BoundaryLengthWithoutRegister",
     Minimal({{26, ""}, {27, ""}, {28, ""}, {29, ""}, {30, ""}, {31, ""}, {32, ""}}), 2904, 25,
     "Can't interpret the 25 line of BSDL file: BOUNDARY_LENGTH is 6, but BOUNDARY_REGISTER lists "
     "only 0 cells."},
    {"BoundaryLengthOfTheLargestWord",
     Minimal({{25, "  attribute BOUNDARY_LENGTH of MINI : entity is 4294967295;"}}), 2903, 25,
     "Can't interpret the 25 line of BSDL file: BOUNDARY_LENGTH is 4294967295, and at most 34704 "
     "bits are supported."},
    {"BoundaryLengthBeyond64BitNumbers",
     Minimal({{25, "  attribute BOUNDARY_LENGTH of MINI : entity is 99999999999999999999999;"}}),
     2903, 25,
     "Can't interpret the 25 line of BSDL file: BOUNDARY_LENGTH is 99999999999999999999999, and "
     "at most 34704 bits are supported."},
    {"CellNumberBeyond32BitNumbers",
     Minimal({{32, "    \"2147483648 (BC_1, *, control, 0)\";"}}), 2906, 32,
     "Can't interpret the 32 line of BSDL file: 2147483648 is not a number."},
    {"BoundaryLengthOfTheLargestSignedWord",
     Minimal({{25, "  attribute BOUNDARY_LENGTH of MINI : entity is 2147483647;"}}), 2903, 25,
     "Can't interpret the 25 line of BSDL file: BOUNDARY_LENGTH is 2147483647, and at most 34704 "
     "bits are supported."},
    {"UnknownCellFunction", Minimal({{29, "    \"2 (BC_1, *, kontrol, 0), \" &"}}), 2010, 32, ""},
    {"UnknownDisableResult", Minimal({{28, "    \"1 (BC_1, Q, output3, X, 2, 0, HIGH), \" &"}}),
     2010, 32, ""},
    {"BadSafeValue", Minimal({{27, "    \"0 (BC_1, A, input, 2), \" &"}}), 2010, 32, ""},
    {"CellNumberOutsideRegister", Minimal({{32, "    \"6 (BC_1, *, control, 0)\";"}}), 2905, 32,
     "Can't interpret the 32 line of BSDL file: BOUNDARY_REGISTER names cell 6, but "
     "BOUNDARY_LENGTH is 6 (cells 0 to 5)."},
    {"ControlCellOutsideRegister", Minimal({{28, "    \"1 (BC_1, Q, output3, X, 9, 0, Z), \" &"}}),
     2905, 32,
     "Can't interpret the 32 line of BSDL file: BOUNDARY_REGISTER names cell 9, but "
     "BOUNDARY_LENGTH is 6 (cells 0 to 5)."},
    {"DisableValueOtherThan0Or1", Minimal({{28, "    \"1 (BC_1, Q, output3, X, 2, 2, Z), \" &"}}),
     2010, 28, ""},
    {"StringAttributeWithoutString",
     Minimal({{22, "  attribute INSTRUCTION_CAPTURE of MINI : entity is XX01;"}}), 2010, 22, ""},
    {"EndOfFileInsideStatement", Minimal({{32, "    \"5 (BC_1, *, control, 0)\" &"}, {33, ""}}),
     2010, 33, ""},
    {"UnbalancedQuoteJoinsOneLine",
     Minimal({{21, "    \"BYPASS (1111), EXTEST (0000), SAMPLE (0001), IDCODE (0010)"}}), 2010, 22,
     ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, BsdlReaderError, testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A register of cells 0 .. length - 1: the fixture's six and internal cells after them.
std::string WithBoundaryRegisterOf(std::uint32_t length) {
    std::string cells = "    \"5 (BC_1, *, control, 0)";
    // Each round closes the open string and continues it with "&" on a new line. A length of 8
    // adds cells 6 and 7. A length of 6 adds none, and a smaller one would still list six cells.
    for (std::uint32_t n = 6; n < length; ++n)
        cells += ", \" &\n    \"" + std::to_string(n) + " (BC_1, *, internal, X)";
    cells += "\";";
    return Minimal(
        {{25, "  attribute BOUNDARY_LENGTH of MINI : entity is " + std::to_string(length) + ";"},
         {32, cells}});
}

// The longest register one scan carries is read; one bit more is refused at the length's
// line, though the file lists a cell for every bit.
TEST(BsdlReaderBoundaryLength, TheLongestRegisterAScanCarriesIsReadAndNoLonger) {
    // Uses the shared constant, while the refusal below spells out 34704 and 34705; a change of
    // kMaxScanBits therefore needs that message and the error table updated too.
    const Outcome longest = ReadText(WithBoundaryRegisterOf(kMaxScanBits));
    ASSERT_TRUE(longest.ok) << longest.message;
    EXPECT_EQ(longest.result[0].boundaryLength, static_cast<std::int32_t>(kMaxScanBits));
    EXPECT_EQ(longest.result[0].boundaryRegister->size(), kMaxScanBits);
    const Outcome over = ReadText(WithBoundaryRegisterOf(kMaxScanBits + 1));
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.message,
              "Can't interpret the 25 line of BSDL file: BOUNDARY_LENGTH is 34705, and at most "
              "34704 bits are supported.");
}

// Every number of a description is a VHDL integer (digits, "_" between two of them), the
// clock frequency a decimal literal; any other text is refused at its own line, never read as
// the digits it starts with.
struct NumberPlace {
    const char* name;
    int line;            // the fixture's line that holds the number
    const char* before;  // the line up to the number
    const char* after;   // the line after it
};

// The number goes between the two halves, which must together make up the whole line because the
// edit replaces all of it. The places cover numbers inside quoted strings as well as bare ones,
// since both must obey the same rule.
const NumberPlace kNumberPlaces[] = {
    {"VectorBound", 8, "        D : inout bit_vector (1 downto ", ");"},
    {"InstructionLength", 19, "  attribute INSTRUCTION_LENGTH of MINI : entity is ", ";"},
    {"RegisterLength", 24,
     "  attribute REGISTER_ACCESS of MINI : entity is \"BOUNDARY (EXTEST, SAMPLE), DEVICE_ID [",
     "] (IDCODE)\";"},
    {"BoundaryLength", 25, "  attribute BOUNDARY_LENGTH of MINI : entity is ", ";"},
    {"CellNumber", 29, "    \"", " (BC_1, *, control, 0), \" &"},
    {"ControlCell", 28, "    \"1 (BC_1, Q, output3, X, ", ", 0, Z), \" &"},
    {"DisableValue", 30, "    \"3 (BC_7, D(1), bidir, X, 5, ", ", Z), \" &"},
    {"TckFrequency", 18, "  attribute TAP_SCAN_CLOCK of TCK : signal is (", ", BOTH);"},
};

TEST(BsdlReaderNumbers, TextThatIsNoNumberIsRefusedAtItsLine) {
    for (const NumberPlace& place : kNumberPlaces) {
        // Several of these start with a valid 0 that a lenient conversion would accept, such as
        // "0abc" or "0x0". The others test signs, based literals, misplaced underscores,
        // unfinished decimals and the letter O.
        for (const char* text :
             {"0abc", "16#0#", "2#0#", "0x0", "+0", "0_", "_0", "0__0", "0.", "0e", "O"}) {
            const std::string value = text;
            // Names the place and the text in a failure, which would otherwise not tell which of
            // the combinations broke.
            SCOPED_TRACE(std::string(place.name) + " " + value);
            const Outcome o = ReadText(Minimal({{place.line, place.before + value + place.after}}));
            ASSERT_FALSE(o.ok);
            const std::string head =
                "Can't interpret the " + std::to_string(place.line) + " line of BSDL file: ";
            // BOUNDARY_LENGTH words its own message, naming the attribute and the range; the other
            // places share one wording. Here a bad cell number is reported at its own line, not at
            // the end of the register statement.
            if (std::string(place.name) == "BoundaryLength")
                EXPECT_EQ(o.message, head + "BOUNDARY_LENGTH is " + value +
                                         ", and it must be a positive whole number.");
            else
                EXPECT_EQ(o.message, head + value + " is not a number.");
        }
    }
}

// Underscores only separate digits: 1_0.0_0E+0_6 is 10.00E+06, so 10 MHz, and 0_4 is 4. The edited
// numbers equal the fixture's, so the ports can be compared with those of an unedited read.
TEST(BsdlReaderNumbers, UnderscoresBetweenDigitsAndRealLiteralsAreRead) {
    const Outcome o = ReadText(Minimal({
        {8, "        D : inout bit_vector (0_1 downto 0);"},
        {18, "  attribute TAP_SCAN_CLOCK of TCK : signal is (1_0.0_0E+0_6, BOTH);"},
        {19, "  attribute INSTRUCTION_LENGTH of MINI : entity is 0_4;"},
        {27, "    \"0_0 (BC_1, A, input, X), \" &"},
        {28, "    \"1 (BC_1, Q, output3, X, 0_2, 0, Z), \" &"},
    }));
    ASSERT_TRUE(o.ok) << o.message;
    const CBSDL& b = o.result[0];
    EXPECT_EQ(b.instructionLength, 4);
    EXPECT_DOUBLE_EQ(b.tckFrequency, 10e6);
    EXPECT_EQ(b.portInfos, ReadText(Minimal()).result[0].portInfos);
    EXPECT_EQ(b.boundaryRegister->at(0).cellNumber, 0);
    EXPECT_EQ(b.boundaryRegister->at(1).controlCell, 2);
    // Further spellings of a frequency: either case of the exponent letter, signed and zero-padded
    // exponents, and a whole number without a point. Only acceptance is checked here.
    for (const char* frequency : {"10.0e6", "20.0e+06", "2.00e+007", "1.00e+07", "25"}) {
        SCOPED_TRACE(frequency);
        const Outcome f =
            ReadText(Minimal({{18, std::string("  attribute TAP_SCAN_CLOCK of TCK : signal is (") +
                                       frequency + ", BOTH);"}}));
        EXPECT_TRUE(f.ok) << f.message;
    }
}

// Opcodes of 32 bits are the longest the compiled file holds.
TEST(BsdlReader, InstructionLengthOf32IsRead) {
    // Dropping one of the 32 zeros and adding a 1 keeps SAMPLE at 32 digits; an opcode whose digit
    // count differs from the instruction length is an error.
    const std::string ones(32, '1'), zeros(32, '0');
    const Outcome o =
        ReadText(Minimal({{19, "  attribute INSTRUCTION_LENGTH of MINI : entity is 32;"},
                          {21, "    \"BYPASS (" + ones + "), EXTEST (" + zeros + "), SAMPLE (" +
                                   zeros.substr(1) + "1)\";"}}));
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(o.result[0].instructionLength, 32);
    // Thirty-two ones fill the unsigned word completely, so a conversion through a signed 32-bit
    // number would not hold them.
    EXPECT_EQ(o.result[0].instructions->at(0).opcodes, std::vector<std::uint32_t>{0xFFFFFFFFu});
}

// Readers on one thread share working tables from one read to the next: what one read
// leaves in them must not reach the next, be the next file larger, smaller or faulty.
TEST(BsdlReaderReuse, EachReadGivesItsOwnFactsAfterOthers) {
    // W adds 500 ports, far more than the fixture has, so that the following smaller read would
    // show any entries left behind.
    const std::string wide =
        Minimal({{9, "        GND : linkage bit; W : inout bit_vector (0 to 499));"}});
    // Taken before the larger and the faulty read, so that the final comparison shows whether
    // either of them changed anything.
    const Outcome reference = ReadText(Minimal());
    ASSERT_TRUE(reference.ok) << reference.message;
    ASSERT_TRUE(ReadText(wide).ok);
    // The pin map before the ports: no port is found, whatever an earlier read indexed.
    const Outcome early = ReadText(Minimal({{4, "  constant PK1 : PIN_MAP_STRING := \"D:(8, 7)\";"},
                                            {5, "  port (TDI, TMS, TCK : in bit; TDO : out bit;"},
                                            {13, ""},
                                            {14, ""}}));
    EXPECT_EQ(early.id, 2010);
    EXPECT_EQ(early.line, 4);
    // Follows a read that stopped partway, then compares the whole result, so leftovers from the
    // failure show up in whichever field they reach.
    const Outcome again = ReadText(Minimal());
    ASSERT_TRUE(again.ok) << again.message;
    EXPECT_EQ(again.result, reference.result);
}

// IDCODE_REGISTER strings laid out over several lines, as vendor files do, one bit short and
// one bit long: the error names the attribute's first line.
TEST(BsdlReaderIdcode, RegisterOfOtherThanThirtyTwoBitsIsAnErrorAtTheAttributesLine) {
    for (const char* file : {"idcode_31_bits.bsd", "idcode_33_bits.bsd"}) {
        SCOPED_TRACE(file);
        CBSDLFile reader;
        CBSDLTable result;
        EXPECT_FALSE(reader.Read(TestDataDir() / "engine/bsdl" / file, result));
        EXPECT_EQ(reader.GetErrorId(), 2010);
        EXPECT_EQ(reader.GetErrorLine(), 23);
        EXPECT_TRUE(result.empty());
    }
}

TEST(BsdlReaderMessages, SyntaxMessageCarriesTheLine) {
    const Outcome o = ReadText(Minimal({{6, "        A : sideways bit;"}}));
    EXPECT_EQ(o.message, Syntax(6));
}

struct CbsNameCase {
    const char* name;
    const char* file;
    const char* package;
    // The number of packages in the file; the package name is considered only when this is above
    // 1.
    std::size_t packages;
    std::uint32_t idcode;
    const char* expected;
};

class MakeCbsFileName : public testing::TestWithParam<CbsNameCase> {};

// The name is the file name without its extension, then the package if there are several, then the
// version field in decimal. 0xE12BB043 has the top digit E, so it gives dev_14.cbs.
TEST_P(MakeCbsFileName, FollowsTheRule) {
    const CbsNameCase& c = GetParam();
    EXPECT_EQ(CBSDLFile::MakeCbsFileName(c.file, c.package, c.packages, c.idcode), c.expected);
}

// BaseHoldsPackage shows that a package already in the base name is not added again, whatever its
// case. A dot that opens the name does not start an extension, so ".bsd" stays whole, and of
// several dots only the last one cuts.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeCbsFileName,
    testing::Values(CbsNameCase{"OnePackage", "dev.bsd", "PK", 1, 0x0BA00477, "dev_0.cbs"},
                    CbsNameCase{"VersionField", "dev.bsd", "PK", 1, 0xE12BB043, "dev_14.cbs"},
                    CbsNameCase{"SeveralPackages", "dev.bsd", "PK", 2, 0x1, "dev_PK_0.cbs"},
                    CbsNameCase{"BaseHoldsPackage", "dev_pk.bsd", "PK", 2, 0x1, "dev_pk_0.cbs"},
                    CbsNameCase{"LeadingDotKept", ".bsd", "PK", 1, 0, ".bsd_0.cbs"},
                    CbsNameCase{"LastDotCuts", "a.b.bsdl", "PK", 1, 0, "a.b_0.cbs"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BsdlReader, AFileOverTheLimitIsRefusedWithItsLimit) {
    TempDir dir;
    const auto path = dir.Write("big.bsdl", Minimal());
    // Grows the valid description to 67108865 bytes, one over the limit of 64 MiB. The added bytes
    // are zeros, so the expected id shows that the size is what gets the file refused.
    std::filesystem::resize_file(path, 64 * 1024 * 1024 + 1);
    CBSDLFile reader;
    CBSDLTable result;
    EXPECT_FALSE(reader.Read(path, result));
    EXPECT_EQ(reader.GetErrorId(), kBsdlTooLarge);
    EXPECT_EQ(reader.GetErrorMessage(), FileTooLargeMessage(path, 64 * 1024 * 1024));
}

}  // namespace
