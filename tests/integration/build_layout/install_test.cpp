// The installed folder runs from wherever it was put: the build installed into a temporary
// prefix, then the installed programs run there, on the installed libraries and files only.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int exit = -1;
    std::string output;  // standard output and error
};

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The program with its standard error joined to its output, started in the folder cwd.
ProgramRun RunIn(const fs::path& cwd, const fs::path& program,
                 const std::vector<std::string>& args) {
    std::string command = "cd " + Quoted(cwd.string()) + " && exec " + Quoted(program.string());
    for (const std::string& arg : args) command += " " + Quoted(arg);
    ProgramRun run;
    FILE* out = popen((command + " 2>&1").c_str(), "r");
    if (out == nullptr)
        return run;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;)
        run.output.append(chunk, n);
    const int status = pclose(out);
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class InstalledLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_prefix = new TempDir;
        s_install = RunIn(s_prefix->Path(), KELMORA_CMAKE,
                          {"--install", KELMORA_BUILD_DIR, "--prefix", s_prefix->Path().string()});
    }
    static void TearDownTestSuite() {
        delete s_prefix;
        s_prefix = nullptr;
    }
    void SetUp() override { ASSERT_EQ(s_install.exit, 0) << s_install.output; }
    static fs::path Bin() { return s_prefix->Path() / "bin"; }

    static TempDir* s_prefix;
    static ProgramRun s_install;
    TempDir elsewhere;  // the working folder of the installed programs
};

TempDir* InstalledLayout::s_prefix = nullptr;
ProgramRun InstalledLayout::s_install;

TEST_F(InstalledLayout, FirmwareUpdateAndDemoLieBesideTheProbeLibrary) {
    for (const char* file :
         {"tarvis", "halyard-sim", "libquordll.so", "libquorusb.so", "librivetta.so",
          "rivetta-host", "kelmora-demo", "demo/demo-board.json", "KORUMAIN.ECP",
          "firmware/probe.json", "firmware/images/KORUCOM.BIN"}) {
        EXPECT_TRUE(fs::exists(Bin() / file)) << file;
    }
}

TEST_F(InstalledLayout, TheInstalledDemoRunsOnTheInstalledProbeLibrary) {
    const ProgramRun demo = RunIn(elsewhere.Path(), Bin() / "kelmora-demo", {});
    EXPECT_EQ(demo.exit, 0) << demo.output;
    EXPECT_NE(demo.output.find("Read back: all 8 pins match\n"), std::string::npos) << demo.output;
}

TEST_F(InstalledLayout, TheInstalledRivettaHostChecksTheInstalledSimulatedProbe) {
    TestBus bus;
    SimProcess sim(
        bus.Folder(),
        {"--board", (Bin() / "demo/demo-board.json").string(), "--serial", "INST0001", "--usb"},
        Bin() / "halyard-sim");
    // The installed probe files against the probe; exit status 0: every step returned 1.
    const std::string files = Bin().string();
    const ProgramRun host = RunIn(elsewhere.Path(), Bin() / "rivetta-host",
                                  {"get:CheckUpdateEx,1," + files, "check:1," + files});
    EXPECT_EQ(host.exit, 0) << host.output;
    EXPECT_NE(host.output.find("session: probe 0"), std::string::npos) << host.output;
    EXPECT_NE(host.output.find("RIVETTA_CheckUpdateAndGetInfo(1, \"" + files + "\") = 1"),
              std::string::npos)
        << host.output;
}

// The installed demo's README serves its board from the installed bin folder: the board path
// of its "./halyard-sim" line is there.
TEST_F(InstalledLayout, TheInstalledDemoReadmesBoardPathIsRightFromTheBinFolder) {
    std::ifstream readme(Bin() / "demo/README.md");
    std::string line, board;
    while (board.empty() && std::getline(readme, line)) {
        const auto command = line.find("./halyard-sim ");
        const auto option = line.find("--board ");
        if (command != std::string::npos && option != std::string::npos) {
            board = line.substr(option + 8);
            board.resize(board.find(' '));
        }
    }
    ASSERT_FALSE(board.empty()) << "no ./halyard-sim line in the installed demo README";
    EXPECT_TRUE(fs::is_regular_file(Bin() / board)) << board;
    TestBus bus;
    SimProcess sim(bus.Folder(), {"--board", (Bin() / board).string(), "--serial", "DEMO0001",
                                  "--usb"},
                   Bin() / "halyard-sim");
    EXPECT_EQ(sim.Control().Request({{"op", "probes"}})["probes"][0]["serial"], "DEMO0001");
}

// The firmware update try-out of the README in the installed folder alone: the sample probe,
// and its images named relative to the host program's folder.
TEST_F(InstalledLayout, TheInstalledFirmwareSampleUpdatesTheSampleProbe) {
    TestBus bus;
    SimProcess sim(bus.Folder(), {"--config", (Bin() / "firmware/probe.json").string(), "--usb"},
                   Bin() / "halyard-sim");
    const ProgramRun host = RunIn(
        elsewhere.Path(), Bin() / "rivetta-host",
        {"get:CheckUpdateEx,1,firmware/images", "update:1,0,100,firmware/images",
         "get:CheckUpdateEx,1,firmware/images"});
    EXPECT_EQ(host.exit, 0) << host.output;
    const auto first = host.output.find("= 1, value 0x1");
    EXPECT_NE(first, std::string::npos) << host.output;
    EXPECT_NE(host.output.find("= 1, value 0x0", first), std::string::npos) << host.output;
}

}  // namespace
