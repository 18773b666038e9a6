// A program killed while it scans leaves the probe to the next program. This process serves
// the probe and attaches nothing of quordll: the killed program was its only user.
#include <gtest/gtest.h>

#include <string>

#include "demo_board.h"
#include "probe_files.h"
#include "support/program_process.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"

namespace {

class ProbeAfterAKilledProgram : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        WriteProbeFiles(dir);
        ProbeConfig config = UsbProbe("SIM0001", 0);
        config.spdName = "KORUSPD.SPD";
        sim.AddProbe(config, LoadDemoBoard());
    }

    // The result code of Connect in a new program.
    std::string NextProgramConnects() {
        ProgramProcess next(KELMORA_CONNECT_HELPER, {dir.Path().string()}, {.output = true});
        const std::string line = next.NextLine(std::chrono::seconds(60));
        next.Wait();
        return line;
    }

    TempDir dir;
    SimFixture sim;
};

TEST_P(ProbeAfterAKilledProgram, TheNextProgramConnectsAsTheOnlyOne) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ProgramProcess scanner(KELMORA_CONNECT_HELPER, {dir.Path().string(), GetParam()},
                               {.output = true});
        ASSERT_EQ(scanner.NextLine(std::chrono::seconds(60)), "0");
        ASSERT_EQ(scanner.NextLine(std::chrono::seconds(60)), "scanning");
        scanner.Kill();
        EXPECT_EQ(NextProgramConnects(), "0");
    }
}

INSTANTIATE_TEST_SUITE_P(Scans, ProbeAfterAKilledProgram, ::testing::Values("extest", "sample"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
