// A test program leaves no shared-memory object of its namespace behind, although the
// programs it starts and kills made and kept areas there; the GUI test programs, with a main
// of their own, take a namespace of their own too.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/program_process.h"
#include "support/shm_namespace.h"

namespace {

struct TestRun {
    const char* name;
    const char* program;
    std::string filter;
};

const TestRun kRuns[] = {
    {"killed programs", KELMORA_CRASH_TESTS, "Scans/ProbeAfterAKilledProgram.*/extest"},
#ifdef KELMORA_GUI_TESTS
    {"program windows", KELMORA_GUI_TESTS, "ConnectTest.SavedProjectIsCheckedNotDetected"},
#endif
};

TEST(TestRunCleanup, ARunLeavesNoSharedAreaOfItsNamespace) {
    for (const TestRun& test : kRuns) {
        SCOPED_TRACE(test.name);
        ProgramProcess run(test.program, {"--gtest_filter=" + test.filter}, {.output = true});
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
}

}  // namespace
