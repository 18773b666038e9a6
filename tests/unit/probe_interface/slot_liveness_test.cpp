// An instance slot counts as taken only while the very process that took it runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fake_probe.h"
#include "probe_interface/handle.h"
#include "support/pid_namespace.h"
#include "support/shm_namespace.h"

using quordll::QuorHandle;

namespace {

// A child that takes an instance slot, reports it and ends without giving it back.
struct SlotTaker {
    pid_t pid = -1;
    int slot = 0;
};

SlotTaker StartSlotTaker() {
    int toParent[2];
    if (pipe(toParent) != 0) {
        return {};
    }
    SlotTaker taker;
    taker.pid = fork();
    if (taker.pid == 0) {
        QuorHandle handle;
        const int id = handle.Init(false) == 0 ? handle.InstanceId() : 0;
        const bool ok = write(toParent[1], &id, sizeof id) == sizeof id;
        _exit(ok ? 0 : 1);
    }
    close(toParent[1]);
    if (read(toParent[0], &taker.slot, sizeof taker.slot) != sizeof taker.slot) {
        taker.slot = 0;
    }
    close(toParent[0]);
    return taker;
}

// The child has ended (it is a zombie once the pipe closed and it exited).
bool WaitUntilEnded(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0;
}

}  // namespace

// An owner that ended and was not reaped yet holds nothing.
TEST(SlotLivenessTest, SlotOfAnEndedOwnerIsFree) {
    UseTestNamespace();
    QuorHandle mine;
    ASSERT_EQ(mine.Init(false), 0);
    const SlotTaker taker = StartSlotTaker();
    ASSERT_GT(taker.pid, 0);
    ASSERT_NE(taker.slot, 0);
    ASSERT_TRUE(WaitUntilEnded(taker.pid));
    EXPECT_FALSE(mine.IsSlotTaken(taker.slot));
    EXPECT_TRUE(mine.IsSlotTaken(mine.InstanceId()));
    waitpid(taker.pid, nullptr, 0);
}

// Nor does one whose pid another process got since. Pids are steered in a pid namespace of
// the test's own.
TEST(SlotLivenessIdentityTest, SlotOfAnOwnerWhosePidWasReusedIsFree) {
    const std::string ns = std::string(std::getenv("KELMORA_QUORDLL_NAMESPACE")) + ".pidns";
    const NamespaceRun run = RunInPidNamespace(
        [&] {
            setenv("KELMORA_QUORDLL_NAMESPACE", ns.c_str(), 1);
            QuorHandle mine;
            int slot[2];
            if (mine.Init(false) != 0 || pipe(slot) != 0) {
                return 2;
            }
            // Takes a slot and ends without giving it back.
            auto taker = [&]() -> int {
                QuorHandle handle;
                const int id = handle.Init(false) == 0 ? handle.InstanceId() : 0;
                _exit(write(slot[1], &id, sizeof id) == sizeof id ? 0 : 1);
            };
            auto check = [&] {
                int id = 0;
                if (read(slot[0], &id, sizeof id) != sizeof id || id == 0) {
                    return 2;
                }
                return !mine.IsSlotTaken(id) && mine.IsSlotTaken(mine.InstanceId()) ? 0 : 1;
            };
            return CheckAfterPidReuse(taker, check, std::chrono::seconds(10));
        },
        std::chrono::seconds(30));
    TestShmNamespace::RemoveObjectsOf(ns);
    if (!run.made) {
        GTEST_SKIP() << "no pid namespace can be made here: " << run.why;
    }
    if (run.exitCode == kPidNotReused) {
        GTEST_SKIP() << "the owner's pid could not be given to another process";
    }
    ASSERT_NE(run.exitCode, 2) << "no slot could be taken";
    EXPECT_EQ(run.exitCode, 0) << "the slot counted taken for the process that got its pid";
}

// A process killed at any moment while it takes or gives back an instance slot leaves no slot
// counted taken once it has ended, and every slot can be had again.
TEST(SlotTakerKillTest, TakersKilledAtAnyMomentLeaveNoSlotTakenForEver) {
    UseTestNamespace();
    QuorHandle mine;
    ASSERT_EQ(mine.Init(false), 0);
    std::mt19937 rng(4321);
    for (int round = 0; round < 150; ++round) {
        const pid_t taker = fork();
        if (taker == 0) {
            for (;;) {
                QuorHandle handle;
                if (handle.Init(false) == 0) {
                    handle.Release();
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300 + rng() % 3000));
        kill(taker, SIGKILL);
        waitpid(taker, nullptr, 0);
        for (int i = 1; i <= quordll::kMaxInstances; ++i) {
            if (i != mine.InstanceId()) {
                ASSERT_FALSE(mine.IsSlotTaken(i)) << "slot " << i << " after round " << round;
            }
        }
    }
    std::vector<std::unique_ptr<QuorHandle>> others;
    for (int n = 1; n < quordll::kMaxInstances; ++n) {
        others.push_back(std::make_unique<QuorHandle>());
        ASSERT_EQ(others.back()->Init(false), 0) << "handle " << n + 1;
    }
}
