// An instance slot counts as taken only while the very process that took it runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fake_probe.h"
#include "probe_interface/handle.h"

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

// A new process that gets the given pid (the kernel hands out ns_last_pid + 1 next); false
// when pids cannot be steered here (not root) or others kept taking it first.
bool StartProcessWithPid(pid_t wanted, pid_t* started) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        {
            std::ofstream last("/proc/sys/kernel/ns_last_pid");
            if (!(last << (wanted - 1) << std::flush)) {
                return false;
            }
        }
        const pid_t pid = fork();
        if (pid == 0) {
            pause();
            _exit(0);
        }
        if (pid == wanted) {
            *started = pid;
            return true;
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return false;
}

enum class Ending { kNotReaped, kPidReused };

struct EndingCase {
    const char* name;
    Ending ending;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class SlotLivenessTest : public ::testing::TestWithParam<EndingCase> {
protected:
    static void SetUpTestSuite() { UseTestNamespace(); }
};

}  // namespace

TEST_P(SlotLivenessTest, SlotOfAnEndedOwnerIsFree) {
    QuorHandle mine;
    ASSERT_EQ(mine.Init(false), 0);
    const SlotTaker taker = StartSlotTaker();
    ASSERT_GT(taker.pid, 0);
    ASSERT_NE(taker.slot, 0);
    ASSERT_TRUE(WaitUntilEnded(taker.pid));
    pid_t other = -1;
    if (GetParam().ending == Ending::kPidReused) {
        ASSERT_EQ(waitpid(taker.pid, nullptr, 0), taker.pid);
        // A pid comes back later than the clock tick (10 ms) its first owner started in.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (!StartProcessWithPid(taker.pid, &other)) {
            GTEST_SKIP() << "the next pid cannot be chosen here";
        }
    }
    EXPECT_FALSE(mine.IsSlotTaken(taker.slot));
    EXPECT_TRUE(mine.IsSlotTaken(mine.InstanceId()));
    if (other > 0) {
        kill(other, SIGKILL);
        waitpid(other, nullptr, 0);
    } else {
        waitpid(taker.pid, nullptr, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, SlotLivenessTest,
                         ::testing::Values(EndingCase{"NotReaped", Ending::kNotReaped},
                                           EndingCase{"PidReused", Ending::kPidReused}),
                         [](const auto& info) { return std::string(info.param.name); });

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
