// Real vendor BSDL files: every one reads, and facts read off each file by hand hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "engine/bsdl/bsdl_reader.h"
#include "engine/bsdl/cbs_file.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace {

// Holds the cells expected for one port. A cell number of -1 means the port has no cell in that
// role: nCSO2 drives through cell 17 under control cell 16 and has no input cell.
struct PortFact {
    const char* port;
    const char* pin;
    int input, output, control;
    // In the rows below, kPortBidir goes with one cell shared by input and output (A_15 has 1, 1,
    // 0), and kPortBidir3 with three separate cells (LED(0) has 78, 77, 76).
    int type;
};

// The rows are filled by position, so a field added or moved here must be matched in each row of
// Cases(); neighbouring fields often share a type, and the compiler would accept a swap.
struct VendorCase {
    const char* name;  // test name
    // Serves both as the path below the vendor directory and as the expected bsdlFileName, so it
    // must be a bare name in the spelling used on disk.
    const char* file;
    const char* entity;
    const char* package;
    // Kept as text because some rows have an X in the first position, such as X0000013, which a
    // plain integer could not hold.
    const char* idcodeText;
    int instructionLength;
    // Checked twice: against the length stored in the description and against the number of rows
    // in its boundary register.
    int boundaryLength;
    // Written in binary with as many digits as instructionLength, so a row can be compared with
    // its file by eye; 0b0000000101 in a 10-bit register is opcode 5.
    std::uint32_t bypass, sample, extest;
    // May be empty, as for CortexMxOneCell; the port loop then does nothing, but the port cell map
    // table must still exist.
    std::vector<PortFact> ports;
};

// The local static is built on the first call, so the table is ready whenever the suite
// instantiation below asks for it, whatever the order of static initialisation.
const std::vector<VendorCase>& Cases() {
    static const std::vector<VendorCase> cases = {
        {"Cyclone10GX",
         "10CX220F780.bsd",
         "CYCLONE_10_10CX220F780",
         "FBGA780",
         "02EF20DD",
         10,
         1339,
         0b1111111111,
         0b0000000101,
         0b0000001111,
         {{"nCSO2", "AF9", -1, 17, 16, kPortOutput3}}},
        {"Mpc5744pTabs",
         "257BGA_cut2_1.bsdl",
         "MPC5744P",
         "bga257_custom",
         "19B4501D",
         5,
         246,
         0b11111,
         0b00011,
         0b00100,
         {{"A_15", "D3", 1, 1, 0, kPortBidir}}},
        {"Am1808CrLf",
         "AM1808.bsdl",
         "AM1808",
         "ZCE",
         "0B7D102F",
         6,
         422,
         0b111111,
         0b011011,
         0b011000,
         {{"USB0DRVVBUS", "K18", 1, 1, 0, kPortBidir}}},
        {"I210Usercode",
         "B1510342501_I210.bsm",
         "I210",
         "I210",
         "X0000013",
         8,
         82,
         0b11111111,
         0b00000010,
         0b00000001,
         {{"DEVICE_OFF_N", "28", 0, -1, -1, kPortInput},
          {"LED(0)", "31", 78, 77, 76, kPortBidir3},
          {"LED(2)", "33", 75, 74, 73, kPortBidir3}}},
        {"Ecp5",
         "BSDLLFE5U25FCABGA256.bsm",
         "LFE5U_25F_XXBG256",
         "cabga256",
         "41111043",
         8,
         409,
         0b11111111,
         0b00011100,
         0b00010101,
         {{"DONE", "P9", 405, 405, 404, kPortBidir}}},
        {"CortexMxOneCell",
         "CortexMx.bsd",
         "CortexMx",
         "NONE",
         "XBA00477",
         4,
         1,
         0b1111,
         0b0010,
         0b0000,
         {}},
        {"Dspic33",
         "DSPIC33CK256MP208.bsdl",
         "dsPIC33CK256MP208",
         "TQFP80",
         "X7C34053",
         4,
         198,
         0b1111,
         0b0001,
         0b0011,
         {{"RB14", "1", 0, 2, 1, kPortBidir3}}},
        {"SmartFusion2",
         "M2S010TSVF256.bsdl",
         "M2S010TSvf256",
         "vf256",
         "XF8031CF",
         8,
         714,
         0b11111111,
         0b00000001,
         0b00000000,
         {{"IO_R13", "R13", 2, 0, 1, kPortBidir3}}},
        {"Mt49h64m9c",
         "MT49H64M9C.bsdl",
         "MT49H64M9C",
         "FBGA",
         "019A7059",
         8,
         113,
         0b11111111,
         0b00000101,
         0b00000000,
         {{"DK", "K1", 0, -1, -1, kPortInput}}},
        {"Stm32f469",
         "STM32F469_F479_TFBGA216.bsd",
         "STM32F469_F479_TFBGA216",
         "TFBGA216_PACKAGE",
         "X6434041",
         5,
         490,
         0b11111,
         0b00010,
         0b00000,
         {{"PE2", "A3", 487, 488, 489, kPortBidir3}}},
        {"Stm32l431",
         "STM32L431_433_443_LQFP64.bsdl",
         "STM32L431_433_443_LQFP64",
         "LQFP64_PACKAGE",
         "X6435041",
         5,
         234,
         0b11111,
         0b00010,
         0b00000,
         {{"PA0", "14", 189, 190, 191, kPortBidir3}}},
        {"VerdeUserPackage",
         "Verde_Processor.bsdl",
         "Verde_Processor",
         "BGA",
         "29266013",
         5,
         356,
         0b11111,
         0b00001,
         0b00000,
         {{"P_BMI", "AE23", -1, 14, 0, kPortOutput3}, {"NC(1)", "AD23", 15, 15, 1, kPortBidir}}},
        {"Xc95108",
         "XC95108.bsdl",
         "XC95108",
         "DIE_BOND",
         "09506093",
         8,
         324,
         0b11111111,
         0b00000001,
         0b00000000,
         {{"PB05_17", "PAD98", 2, 1, 0, kPortBidir3}}},
        {"MachXO3",
         "lcmxo3lf-1300-bga256.bsm",
         "LCMXO3LF_1300C_XXBG256",
         "cabga256",
         "E12BB043",
         8,
         424,
         0b11111111,
         0b00011100,
         0b00010101,
         {{"PT9A", "C4", 423, 423, 422, kPortBidir}}},
        {"Spartan7",
         "xc7s50_csga324.bsdl",
         "XC7S50_CSGA324",
         "CSGA324",
         "X362F093",
         6,
         812,
         0b111111,
         0b000001,
         0b100110,
         {{"CCLK_C8", "C8", 2, 1, 0, kPortBidir3}}},
        {"BroadwellIctHeader",
         "b1510634101_BDX_DE_NS.BSDL",
         "BDWNS",
         "LGA",
         "X0000001",
         8,
         661,
         0b11111111,
         0b00000001,
         0b00001001,
         {{"DDR0_MA_5", "CG39", -1, 3, 2, kPortOutput3}}},
    };
    return cases;
}

// Parses the file of the current row anew for each test, so both tests start from a fresh
// m_result.
class VendorBsdl : public testing::TestWithParam<VendorCase> {
protected:
    // A skip or a failed ASSERT in here keeps the test body from running, so the bodies may assume
    // that the read succeeded.
    void SetUp() override {
        // Without a vendor directory the tests are skipped, not failed, so the suite can run on
        // machines that lack these files.
        const auto dir = VendorBsdlDir();
        if (!dir)
            GTEST_SKIP() << kNoVendorBsdl;
        CBSDLFile reader;
        ASSERT_TRUE(reader.Read(*dir / GetParam().file, m_result)) << reader.GetErrorMessage();
    }
    CBSDLTable m_result;
};

TEST_P(VendorBsdl, ReadsTheFactsOfTheFile) {
    const VendorCase& c = GetParam();
    // Must stop the test on failure, because the next line takes element 0.
    ASSERT_EQ(m_result.size(), 1u);
    const CBSDL& b = m_result[0];
    EXPECT_EQ(b.bsdlFileName, c.file);
    EXPECT_EQ(b.entityName, c.entity);
    EXPECT_EQ(b.packageName, c.package);
    ASSERT_TRUE(b.pinMap.has_value());
    // The package name is stored in the description and again in its pin map, and the two have to
    // agree.
    EXPECT_EQ(b.pinMap->packageName, c.package);
    EXPECT_EQ(b.GetIDCODEText(), c.idcodeText);
    EXPECT_EQ(b.instructionLength, c.instructionLength);
    EXPECT_EQ(b.boundaryLength, c.boundaryLength);
    ASSERT_TRUE(b.boundaryRegister.has_value());
    EXPECT_EQ(b.boundaryRegister->size(), static_cast<std::size_t>(c.boundaryLength));
    ASSERT_TRUE(b.instructions.has_value());
    // Shared by the three lookups, so each value has to be compared before the next call.
    std::uint32_t op = 0;
    EXPECT_TRUE(b.instructions->GetOpcode(op, "BYPASS"));
    EXPECT_EQ(op, c.bypass);
    EXPECT_TRUE(b.instructions->GetOpcode(op, "SAMPLE"));
    EXPECT_EQ(op, c.sample);
    EXPECT_TRUE(b.instructions->GetOpcode(op, "EXTEST"));
    EXPECT_EQ(op, c.extest);
    ASSERT_TRUE(b.portCellmaps.has_value());
    for (const PortFact& p : c.ports) {
        // Adds the port name to failure messages, since the checks below look the same for each
        // port.
        SCOPED_TRACE(p.port);
        CPortCellmap map;
        ASSERT_TRUE(b.portCellmaps->FindByPort(map, p.port));
        EXPECT_EQ(map.pinName, p.pin);
        EXPECT_EQ(map.inputCell, p.input);
        EXPECT_EQ(map.outputCell, p.output);
        EXPECT_EQ(map.controlCell, p.control);
        EXPECT_EQ(map.portType, p.type);
    }
}

// Writes, reads back and writes again. Comparing the two files as bytes adds a check that does not
// depend on how CBSDL defines equality.
TEST_P(VendorBsdl, RoundTripsThroughACompiledFileByteForByte) {
    TempDir dir;
    for (const CBSDL& b : m_result) {
        CCBSDLFile file;
        const auto first = dir / b.cbsFileName;
        ASSERT_TRUE(file.Write(b, first)) << file.GetErrorMessage();
        CBSDL loaded;
        ASSERT_TRUE(file.Read(loaded, first)) << file.GetErrorMessage();
        EXPECT_EQ(loaded, b);
        // The prefix gives the second file its own name; otherwise it would overwrite the first
        // and the comparison would prove nothing.
        const auto second = dir / ("again_" + b.cbsFileName);
        ASSERT_TRUE(file.Write(loaded, second));
        std::vector<std::uint8_t> a, c;
        std::error_code ec;
        ASSERT_TRUE(ReadFileBytes(first, a, ec));
        ASSERT_TRUE(ReadFileBytes(second, c, ec));
        EXPECT_EQ(a, c);
    }
}

// The name function replaces the numeric index in the test name, so VendorCase::name must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, VendorBsdl, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
