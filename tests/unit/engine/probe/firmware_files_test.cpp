/*
 * Tests how firmware files are cut into transfers and how the choice between the ROM's program and
 * the folder's copy is made. The transfer tests build files in memory and check the planned chunks
 * and whether the plan may run. The text tests cover version, date and name comparison. The folder
 * tests put these together on a temporary directory, with a callback standing in for the ROM and
 * counting how often it is asked.
 */
#include "engine/probe/firmware_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/probe/byte_order.h"
#include "support/temp_dir.h"

namespace {

// The length in the head and the number of data bytes are given separately, so a test can build a
// block whose head promises more than the file holds.
std::vector<std::uint8_t> Block(std::uint32_t address, std::uint32_t length, std::size_t data) {
    std::vector<std::uint8_t> b(8 + data, 0x5A);
    PutU32(b.data(), 0, address);
    PutU32(b.data(), 4, length);
    return b;
}

TEST(ProgramTransfer, BlockIsSentInChunksWithGrowingAddress) {
    const auto file = Block(0x1000, 10000, 10000);
    const TransferPlan plan = PlanProgramTransfer(file);
    ASSERT_EQ(plan.chunks.size(), 3u);
    EXPECT_FALSE(plan.damaged);
    const std::uint32_t addresses[] = {0x1000, 0x2000, 0x3000};
    // 10000 bytes split as 4096 + 4096 + 1808. Offsets count from the start of the file, so the
    // 8-byte head shifts them: the third chunk starts at 8 + 8192 = 8200.
    const std::size_t lengths[] = {4096, 4096, 1808};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan.chunks[i].address, addresses[i]);
        EXPECT_EQ(plan.chunks[i].length, lengths[i]);
        EXPECT_EQ(plan.chunks[i].offset, 8u + 4096u * i);
    }
}

TEST(ProgramTransfer, EmptyFileAndTruncatedBlockAreNotRunnableAShortTailEndsTheFile) {
    EXPECT_TRUE(PlanProgramTransfer({}).chunks.empty());
    EXPECT_FALSE(PlanProgramTransfer({}).Runnable());
    EXPECT_FALSE(PlanProgramTransfer(Block(0x10, 0, 0)).Runnable()) << "nothing to send";
    auto two = Block(0x10, 4, 4);
    const auto second = Block(0x20, 2, 2);
    // The second head starts right after the first block's data, at 8 + 4 = 12, with no padding
    // between blocks.
    two.insert(two.end(), second.begin(), second.end());
    const TransferPlan plan = PlanProgramTransfer(two);
    ASSERT_EQ(plan.chunks.size(), 2u);
    EXPECT_EQ(plan.chunks[1].address, 0x20u);
    EXPECT_TRUE(plan.Runnable());
    two.insert(two.end(), {1, 2, 3});  // fewer than 8 bytes: the end of the file
    EXPECT_EQ(PlanProgramTransfer(two).chunks.size(), 2u);
    EXPECT_TRUE(PlanProgramTransfer(two).Runnable());

    // The head promises 5000 bytes but 4999 are there. The first 4096 are complete; the second
    // chunk would need 904 and finds 903, so it is dropped and the plan marked damaged.
    const TransferPlan cut = PlanProgramTransfer(Block(0, 5000, 4999));
    EXPECT_TRUE(cut.damaged);
    EXPECT_EQ(cut.chunks.size(), 1u) << "the full first chunk is still sent";

    // With the largest 32-bit length, adding the 8-byte head in 32 bits would wrap to 7 and look
    // as if it fitted the file.
    EXPECT_TRUE(PlanProgramTransfer(Block(0, 0xFFFFFFFF, 16)).damaged)
        << "a length beyond the file ends the transfer";
}

TEST(SpdTransfer, FileOfTwoFullChunks) {
    const std::vector<std::uint8_t> file(8192, 1);
    const TransferPlan plan = PlanSpdTransfer(file);
    ASSERT_EQ(plan.chunks.size(), 2u);
    EXPECT_EQ(plan.chunks[1].offset, 4096u);
    EXPECT_EQ(plan.chunks[1].length, 4096u);
    // Even 5 bytes make one short chunk. This checks the cutting alone; whether such a file may
    // run is a separate question.
    EXPECT_EQ(PlanSpdTransfer(std::vector<std::uint8_t>(5, 0)).chunks.size(), 1u);
}

// An SPD file is identified by two texts at 16..31 and 32..47: one that cannot carry them,
// or carries no printable first text, is no SPD file.
TEST(SpdTransfer, FileWithoutItsIdentifyingTextsIsNotRunnable) {
    std::vector<std::uint8_t> file(64, 0);
    std::memcpy(&file[16], "SPDTEXT1", 8);
    EXPECT_TRUE(PlanSpdTransfer(file).Runnable()) << "the second text may be empty";
    // Sixteen characters take up 16..31 completely, so no NUL ends the text inside its field.
    std::memcpy(&file[16], "0123456789ABCDEF", 16);  // a text may fill its field
    EXPECT_TRUE(PlanSpdTransfer(file).Runnable());
    const struct {
        const char* name;
        std::size_t size;
        std::size_t at;
        std::uint8_t byte;
    } cases[] = {{"empty", 0, 0, 0},
                 {"cut before the second text", 40, 0, 0},
                 {"first text empty", 64, 16, 0},
                 {"control character", 64, 18, 0x11},
                 {"byte over 0x7E", 64, 20, 0xC3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the runnable file above, so the cut or the changed byte alone
        // accounts for the refusal. A size of 40 ends inside the second text's field.
        std::vector<std::uint8_t> bad(file.begin(), file.begin() + static_cast<long>(c.size));
        // The empty case has no byte to change, and writing to it would be out of bounds.
        if (c.at < bad.size())
            bad[c.at] = c.byte;
        EXPECT_FALSE(PlanSpdTransfer(bad).Runnable());
    }
}

// The cases rule out simpler comparisons: as plain text 10.0 would sort before 2.44, and with the
// part after the point taken as a whole number 2.5 would lose, 5 being less than 44. Trailing
// letters are accepted, leading ones are not.
TEST(ProbeProgramVersion, AtLeastTwoPointFourFour) {
    const struct {
        const char* text;
        bool usable;
    } cases[] = {{"2.43", false}, {"2.44", true}, {"10.0", true}, {"", false},
                 {"2.5", true},   {"v3", false},  {"3", true},     {"2.44beta", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsProbeProgramVersionUsable(c.text), c.usable);
    }
}

TEST(ProgramNames, MatchTheTailOfThePathIgnoringCase) {
    EXPECT_TRUE(NameMatchesPathTail("korumain.ecp", "/opt/kelmora/KORUMAIN.ECP"));
    // An empty name is the tail of any path, so it has to be refused explicitly.
    EXPECT_FALSE(NameMatchesPathTail("", "/opt/kelmora/KORUMAIN.ECP"));
    EXPECT_FALSE(NameMatchesPathTail("OTHER.ECP", "/opt/kelmora/KORUMAIN.ECP"));
    // The name is longer than the path, so a comparison counted back from the end must check the
    // lengths first.
    EXPECT_FALSE(NameMatchesPathTail("a_name_longer_than.ECP", "X.ECP"));
}

// The result is 1 when the ROM is newer and 0 otherwise, including when a text cannot be read. In
// FileVersionNewer the ROM has the later date, yet its lower version, 2.60 against 2.70, decides
// against it.
TEST(CompareVersionDate, RomNewerOnlyWhenAtLeastAsNewInBothAndNewerInOne) {
    const struct {
        const char *name, *rv, *rd, *fv, *fd;
        int result;
    } cases[] = {{"Equal", "2.50", "2024/01/31", "2.50", "2024/01/31", 0},
                 {"RomVersionNewer", "2.60", "2024/01/31", "2.50", "2024/01/31", 1},
                 {"RomDateNewer", "2.50", "2024/02/01", "2.50", "2024/01/31", 1},
                 {"FileVersionNewer", "2.60", "2024/01/31", "2.70", "2024/01/01", 0},
                 {"RomVersionBeginsWithLetter", "V2.60", "2024/01/31", "2.50", "2024/01/31", 0},
                 {"BadDate", "2.60", "Jan", "2.50", "2024/01/31", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CompareVersionDate(c.rv, c.rd, c.fv, c.fd), c.result);
    }
    EXPECT_FALSE(IsDateTextBad(""));
    EXPECT_TRUE(IsDateTextBad("x1"));
}

class FirmwareFolder : public ::testing::Test {
protected:
    // A common program file whose head carries a version at 11 and a date at 16.
    void WriteCommonFile(const char* version, const char* date) {
        // The zero fill supplies the NUL after each text. The version has the five bytes 11..15
        // before the date begins, so it can be at most four characters long.
        std::string head(32, '\0');
        std::memcpy(&head[11], version, std::strlen(version));
        std::memcpy(&head[16], date, std::strlen(date));
        dir.Write(CSnFirmwareManagers::kCommonFile, head);
    }
    CSnFirmwareManagers Managers() {
        // The callback keeps a pointer to the fixture, so romVersion, romDate and romQueries are
        // shared by all managers made in one test, and changing a text affects later queries.
        return CSnFirmwareManagers(dir.Path(), [this](std::uint32_t program, std::uint32_t item,
                                                      std::uint32_t* a, std::uint32_t* b) {
            ++romQueries;
            if (program != 1) return 0x4FFF;
            char text[8] = {};
            // The eight bytes travel as two words: 20240131 goes out as 2024 in a and 0131 in b.
            // It fills the array with no NUL, so the receiver has to end the text itself.
            std::strncpy(text, item == 1 ? romVersion : romDate, 8);
            *a = GetU32(reinterpret_cast<std::uint8_t*>(text), 0);
            *b = GetU32(reinterpret_cast<std::uint8_t*>(text), 4);
            return 0;
        });
    }
    TempDir dir;
    const char* romVersion = "2.50";
    const char* romDate = "20240131";
    int romQueries = 0;
};

TEST_F(FirmwareFolder, MarkersDecideWithoutAskingTheRom) {
    dir.Write(CSnFirmwareManagers::kRomMarker, "");
    EXPECT_TRUE(Managers().ShouldUseRomProgram());
    EXPECT_EQ(romQueries, 0);
    // The first marker must go before the second is written, since having both leads to the
    // comparison instead.
    std::filesystem::remove(dir / CSnFirmwareManagers::kRomMarker);
    dir.Write(CSnFirmwareManagers::kFolderMarker, "");
    EXPECT_FALSE(Managers().ShouldUseRomProgram());
    EXPECT_EQ(romQueries, 0);
}

TEST_F(FirmwareFolder, BothOrNoMarkersCompareVersionAndDate) {
    dir.Write(CSnFirmwareManagers::kRomMarker, "");
    dir.Write(CSnFirmwareManagers::kFolderMarker, "");
    WriteCommonFile("2.50", "20240131");
    EXPECT_FALSE(Managers().ShouldUseRomProgram()) << "equal: the folder's copy";
    // Both texts are now older than the ROM's 2.50 and 20240131.
    WriteCommonFile("2.40", "20231231");
    EXPECT_TRUE(Managers().ShouldUseRomProgram());
    std::string text;
    EXPECT_TRUE(Managers().GetFileCommonVersion(text));
    EXPECT_EQ(text, "2.40");
    EXPECT_EQ(Managers().GetRomCommonDate(text), 0);
    EXPECT_EQ(text, "20240131");
}

TEST_F(FirmwareFolder, MissingFileOrFailedRomQueryIsNotNewer) {
    EXPECT_FALSE(Managers().ShouldUseRomProgram());
    WriteCommonFile("2.40", "20231231");
    // The query itself still succeeds. The ROM's date is newer than the file's, but a version that
    // does not start with a digit cannot count as newer.
    romVersion = "X";
    EXPECT_FALSE(Managers().ShouldUseRomProgram());
}

}  // namespace
