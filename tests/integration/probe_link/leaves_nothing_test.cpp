// A test program leaves no shared-memory object of its namespace behind, although the
// programs it starts and kills made and kept areas there.
#include <gtest/gtest.h>

#include <thread>

#include "support/program_process.h"
#include "support/shm_namespace.h"

TEST(TestRunCleanup, ARunWithKilledProgramsLeavesNoSharedAreaOfItsNamespace) {
    ProgramProcess run(KELMORA_CRASH_TESTS,
                       {"--gtest_filter=Scans/ProbeAfterAKilledProgram.*/extest"},
                       {.output = true});
    const std::string ns = TestShmNamespace::NameOf(run.Pid());
    // The run makes areas in its namespace while it goes on.
    bool made = false;
    while (!made && run.Running()) {
        made = !TestShmNamespace::ObjectsOf(ns).empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_TRUE(made);
    EXPECT_EQ(TestShmNamespace::ObjectsOf(ns), std::vector<std::string>{});
}
