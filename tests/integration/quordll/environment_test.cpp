// Processes of one user started in different environments (a desktop session's runtime
// folder, none as under cron or su, another one, another HOME) on one probe at once: each
// gets its own answers, for all of them keep one bookkeeping of the probe.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peer_process.h"
#include "support/env_setting.h"
#include "support/sim/sim_fixture.h"
#include "support/temp_dir.h"

namespace {

constexpr int kCommands = 300;

// The environment a worker starts with: XDG_RUNTIME_DIR and HOME.
struct Environment {
    const char* name;
    bool runtime;  // a runtime folder of its own (else XDG_RUNTIME_DIR unset)
    bool home;     // a HOME of its own (else the test's)
};

class EnvironmentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("KELMORA_QUORDLL_NAMESPACE", ("env" + std::to_string(getpid())).c_str(), 1);
    }
    void SetUp() override
    {
        ProbeConfig probe = UsbProbe("ENV0001", 0);
        probe.sharedReservation = true;  // every worker reads the one in-pipe at once
        m_sim.AddProbe(probe);
        // Answers come a little late, so that workers read each other's.
        m_sim.Control({{"op", "fault"}, {"action", "delay"}, {"word", 0x5F}, {"delayMs", 1},
                       {"count", -1}});
    }

    // A worker started with that environment, waiting for Go.
    std::unique_ptr<Peer> Start(int worker, const Environment& env)
    {
        m_folders.push_back(std::make_unique<TempDir>());
        const TempDir& folder = *m_folders.back();
        std::optional<EnvSetting> runtime;
        runtime.emplace("XDG_RUNTIME_DIR", env.runtime ? folder.Path().c_str() : nullptr);
        std::optional<EnvSetting> home;
        if (env.home) {
            home.emplace("HOME", folder.Path().c_str());
        }
        return std::make_unique<Peer>(std::vector<std::string> {
            "work", std::to_string(worker), std::to_string(kCommands), "3000", "20000", "wait"});
    }

    SimFixture m_sim;
    std::vector<std::unique_ptr<TempDir>> m_folders;
};

TEST_F(EnvironmentTest, WorkersOfEveryEnvironmentGetTheirOwnAnswersOnOneProbe)
{
    const Environment environments[] = {
        {"runtime folder", true, false},
        {"no runtime folder", false, false},
        {"another runtime folder and HOME", true, true},
        {"no runtime folder, another HOME", false, true},
    };
    std::vector<std::unique_ptr<Peer>> workers;
    for (const Environment& env : environments) {
        workers.push_back(Start(static_cast<int>(workers.size()) + 1, env));
    }
    for (auto& worker : workers) {
        ASSERT_EQ(worker->NextLine(std::chrono::seconds(60)), "ready");
    }
    for (auto& worker : workers) {
        worker->Go();
    }
    for (std::size_t i = 0; i < workers.size(); ++i) {
        SCOPED_TRACE(environments[i].name);
        std::string last;
        for (std::string line = workers[i]->NextLine(std::chrono::seconds(60)); !line.empty();
             line = workers[i]->NextLine(std::chrono::seconds(60))) {
            last = line;
        }
        EXPECT_EQ(workers[i]->WaitAtMost(std::chrono::seconds(120)), 0);
        // "ok ANSWERED FAILED ...": every command answered, none failed.
        EXPECT_EQ(last.rfind("ok " + std::to_string(kCommands) + " 0 ", 0), 0u) << last;
    }
}

}  // namespace
