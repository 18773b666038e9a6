// The command strings of the three generic entry points.
#include <gtest/gtest.h>

#include "unit/firmware_update/updater_fixture.h"

namespace {

// Adds one probe before the test body runs, so the commands have a probe at index 0 to work on.
class CommandTest : public UpdaterTest {
protected:
    int probe = link.Add(Probe("SIM0001"));
};

struct DwordCase {
    const char* name;
    const char* text;
    int result;
    std::uint32_t value;  // 0xDEADBEEF: left as it was
};

class DwordCommandTest : public CommandTest, public ::testing::WithParamInterface<DwordCase> {};

// The value starts at 0xDEADBEEF, so a refused command can be seen to leave the caller's variable
// alone.
TEST_P(DwordCommandTest, ChecksAreParsedByPrefixAndNumber) {
    const DwordCase& c = GetParam();
    std::uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(rivetta::RunCommandWithDword(host, c.text, &value), c.result) << Error();
    EXPECT_EQ(value, c.value);
}

// Numbers follow the C prefixes: 016 is 14, the highest type accepted here, since 15 is refused;
// read as decimal 16 it would fail. 0x100000001 would pass as type 1 if it were cut to 32 bits.
const DwordCase kDwordCases[] = {
    {"CheckOfTypeOne", "CheckUpdate,fw", 1, 1},
    {"CheckOfATypeInHexadecimal", "CheckUpdateEx,0x3,fw", 1, 1},
    {"CheckOfATypeInOctal", "CheckUpdateEx,016,fw", 1, 1},
    {"InfoAddsBit31WhenAnUpdateIsNeeded", "CheckUpdateAndGetInfo,1,fw", 1, 0x80000001},
    {"NumberWithoutComma", "CheckUpdateEx,3", 0, 0xDEADBEEF},
    {"NumberFollowedByText", "CheckUpdateEx,3x,fw", 0, 0xDEADBEEF},
    {"NoNumber", "CheckUpdateEx,,fw", 0, 0xDEADBEEF},
    {"PrefixInOtherCase", "checkupdate,fw", 0, 0xDEADBEEF},
    {"UnknownCommand", "Update,fw", 0, 0xDEADBEEF},
    {"TypeOutOfRange", "CheckUpdateEx,15,fw", 0, 0xDEADBEEF},
    {"TypeBeyondThirtyTwoBits", "CheckUpdateEx,0x100000001,fw", 0, 0xDEADBEEF},
};

INSTANTIATE_TEST_SUITE_P(Texts, DwordCommandTest, ::testing::ValuesIn(kDwordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, ATypeOutOfRangeIsAParameterError) {
    std::uint32_t value = 0;
    EXPECT_EQ(rivetta::RunCommandWithDword(host, "CheckUpdateEx,0,fw", &value), 0);
    EXPECT_EQ(Error(), "Parameter");
}

TEST_F(CommandTest, UpdateCommandsRunWithoutProgressAndReportTheirResult) {
    EXPECT_EQ(rivetta::RunCommand(host, "UpdateEx,1"), 0);
    // The one command is the QuorId request that adding the probe sends itself.
    EXPECT_EQ(link.Commands(0).size(), 1u);  // nothing sent
    EXPECT_EQ(rivetta::RunCommand(host, "Update,fw"), 1) << Error();
    EXPECT_EQ(Need(), 0u);
    EXPECT_EQ(rivetta::RunCommand(host, "Update,missing"), 0);
    EXPECT_EQ(Error(), "KORUBOOT.BIN");
}

TEST_F(CommandTest, TheProgressRangeIsCheckedOnlyWithACallback) {
    // A range from 50 down to 20 is refused when there is a callback to report to; the same range
    // with an empty callback is ignored and the update runs.
    EXPECT_EQ(rivetta::Update(
                  host, [](int) {}, 50, 20, 1, "fw", nullptr),
              0);
    EXPECT_EQ(Error(), "Parameter");
    EXPECT_EQ(rivetta::Update(host, {}, 50, 20, 1, "fw", nullptr), 1) << Error();
}

// Told apart from a bad type, which gives the text Parameter.
TEST_F(CommandTest, ANullNeedFailsWithoutAText) {
    EXPECT_EQ(rivetta::CheckUpdate(host, nullptr, nullptr, 1, "fw"), 0);
    EXPECT_EQ(Error(), "Unknown");
}

}  // namespace
