/*
 * Starts the kelmora-demo program through the shell and checks its exit status and printed text,
 * once for a full scan and once for each of two arguments.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "base/files.h"

namespace {

struct DemoRun {
    int status = -1;
    std::string output;  // standard output and error
};

// The program path is quoted so that spaces in it survive; the arguments are not, so the shell
// splits them. Standard error is joined to the output.
DemoRun RunDemo(const std::string& arguments = "") {
    DemoRun run;
    const std::string command =
        "'" + (ProgramFolder() / "kelmora-demo").string() + "' " + arguments + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    // The status stays -1, which fails the WIFEXITED check of the caller.
    if (out == nullptr)
        return run;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;)
        run.output.append(chunk, n);
    // This is a wait status, not an exit code, so callers take it apart with WIFEXITED and
    // WEXITSTATUS.
    run.status = pclose(out);
    return run;
}

TEST(Demo, ScansTheDemoBoardEndToEndAndReadsThePatternBack) {
    const DemoRun run = RunDemo();
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    // Entries with a newline fix the end of the line too; the others leave open what follows.
    for (const char* line : {
             "Connected: ",
             "Chain: 3 devices, instruction registers 17 bits in all\n",
             "device 0 (from TDI): IDCODE 0x10C24B4B, matched KLM_CPLD24 (TQ44)",
             "device 1 (from TDI): IDCODE 0x20B08B4B, matched KLM_BUF8 (SO24)",
             "device 2 (from TDI): no IDCODE, assigned KLM_SRAM16 (SO16)",
             "EXTEST: KLM_CPLD24 IO(0..7) driven 10100101 | KLM_BUF8 A(0..7) read back 10100101\n",
             "Read back: all 8 pins match\n",
         }) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }
}

TEST(Demo, SaysHowItIsUsedInsteadOfRunningForAnArgument) {
    struct Case {
        const char* arguments;
        int status;
    };
    for (const Case& c : {Case{"--help", 0}, Case{"--bogus", 2}}) {
        SCOPED_TRACE(c.arguments);
        const DemoRun run = RunDemo(c.arguments);
        ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), c.status) << run.output;
        // Searching backwards from position 0 can match only at the very start of the output.
        EXPECT_EQ(run.output.rfind("usage: kelmora-demo\n", 0), 0u) << run.output;
        EXPECT_EQ(run.output.find("Simulated probe"), std::string::npos) << run.output;
    }
}

}  // namespace
