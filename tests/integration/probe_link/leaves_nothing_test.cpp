// A test program leaves no shared-memory object of its namespace behind, although the
// programs it starts and kills made and kept areas there; the GUI test programs, with a main
// of their own, take a namespace of their own too.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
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

// A started program that ended leaves the test going: a line written to it fails instead of
// ending the test with SIGPIPE, and a program it started in turn that keeps the output open
// (orphaned, or stopped) does not keep the test waiting for the end of that output.
TEST(TestRunCleanup, AnEndedProgramLeavesTheTestGoing) {
    {
        ProgramProcess ended("/bin/sh", {"-c", "exit 0"}, {.input = true});
        EXPECT_EQ(ended.Wait(), 0);
        ended.WriteLine("anybody there?");
    }
    pid_t orphan = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        ProgramProcess parent("/bin/sh", {"-c", "sleep 60 & echo $!"}, {.output = true});
        orphan = std::stoi(parent.NextLine(std::chrono::seconds(10)));
        EXPECT_EQ(parent.Wait(), 0);
    }
    kill(orphan, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}
