// A probe whose lock file cannot be opened is left out, and a program that looks for it is
// told which file and why, not that the probe is held or missing without a word.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_process.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"
#include "transports/bus.h"

namespace {

TEST(LockFileProblemTest, AProgramIsToldTheLockFileThatCannotBeOpenedAndWhy)
{
    setenv("KELMORA_QUORDLL_NAMESPACE", ("lf" + std::to_string(getpid())).c_str(), 1);
    TestBus bus;
    TempDir config;
    SimProcess sim(bus.Folder(), {"--config", config.Write("probe.json", "{}").string(),
                                  "--serial", "LOCKF01", "--usb"});
    std::filesystem::path socket;
    for (const auto& entry : std::filesystem::directory_iterator(bus.Folder())) {
        if (entry.path().filename().string().rfind("usb-", 0) == 0) {
            socket = entry.path();
        }
    }
    ASSERT_FALSE(socket.empty()) << "the simulated probe made no socket";
    const std::filesystem::path lock = probebus::LockFileOf(socket);
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);

    ProgramProcess peer("quordll_peer", {"work", "1", "1", "1500", "5000", "single"},
                        {.input = true, .output = true, .errorsToOutput = true});
    peer.WriteLine("go");
    peer.Wait();
    std::string said;
    for (const std::string& line : peer.Lines()) {
        said += line + "\n";
    }
    EXPECT_NE(said.find(lock.string()), std::string::npos) << said;
    EXPECT_NE(said.find("Is a directory"), std::string::npos) << said;
}

}  // namespace
