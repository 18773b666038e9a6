// An answer a process read for another instance and had not handed over within kStaleAnswer
// (it was stopped meanwhile) is dropped, and its instance is not told: by then the instance
// may be a newcomer's. One handed over sooner reaches the instance's mailbox.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/ipc/step_point.h"
#include "command_buffer.h"
#include "fake_probe.h"
#include "probe_interface/handle.h"
#include "probe_interface/rcvans.h"
#include "support/pid_namespace.h"

using quordll::QuorHandle;

namespace {

constexpr int kForeign = 7;  // an instance nobody holds: what is posted to it stays there

// What became of the foreign answer, as the child's exit status.
enum Seen {
    kPosted = 1,         // it went into the foreign instance's mailbox
    kNoted = 2,          // the foreign instance was told an answer of its was dropped
    kBlockKept = 4,      // a pool block is gone that the answer does not hold
    kCommandFailed = 8,  // the child's own command did not get its answer
};

// In a child: a connected handle finds an answer for kForeign on the probe before its own;
// its command's receive reads it first and hands it over, pausing at the hand-over's block
// as stepAt says.
int RunChild(const char* stepAt)
{
    if (stepAt != nullptr) {
        setenv("KELMORA_STEP_AT", stepAt, 1);
    }
    FakeProbe probe;
    QuorHandle handle;
    int id = 0;
    if (handle.Init(false) != 0 || handle.Open(-1) != 0 || handle.Sel(12) != 0 ||
        !handle.Handshk().SelConnectNo(0, handle.InstanceId()) || handle.AcreQuorId(&id) != 0) {
        return kCommandFailed;
    }
    quordll::QuorTamrik& pool = handle.Tamrik();
    const std::uint32_t drops = pool.DropsFor(kForeign).count;
    const std::uint32_t posts = pool.PostCount();
    const int free = pool.FreeCount() + pool.SpareFreeCount();
    probe.Queue(FakeProbe::Answer(kForeign, 0x21, {FakeProbe::Status(0)}));
    Command command(0x50, 0x1234);
    const bool answered = handle.Type1(command.Words(), 4, 16) == 0 &&
                          quordll::Get16(command.bytes + 2) == 0x1234;
    const bool posted = pool.PostCount() == posts + 1;
    const int held = free - pool.FreeCount() - pool.SpareFreeCount();
    pool.DrainMailbox(kForeign);
    return (posted ? kPosted : 0) | (pool.DropsFor(kForeign).count != drops ? kNoted : 0) |
           (held != (posted ? 1 : 0) ? kBlockKept : 0) | (answered ? 0 : kCommandFailed);
}

// The child's exit status; stopped at its step (when stepAt names one) for stoppedFor.
int HandOver(const char* stepAt, std::chrono::milliseconds stoppedFor)
{
    const pid_t child = fork();
    if (child == 0) {
        _exit(RunChild(stepAt));
    }
    if (stepAt != nullptr) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (waitpid(child, &status, WUNTRACED | WNOHANG) == 0 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!WIFSTOPPED(status)) {
            ADD_FAILURE() << "the child did not stop at " << stepAt;
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(stoppedFor);
        kill(child, SIGCONT);
    }
    return WaitForChild(child, std::chrono::seconds(20));
}

}  // namespace

TEST(StaleAnswerTest, ForeignAnswerHeldPastTheBoundIsDroppedUntold)
{
    if (!kStepPointsBuilt) {
        GTEST_SKIP() << "the steps are built into debug builds only";
    }
    const OwnTestAreas areas("stale");
    using std::chrono::milliseconds;
    const auto bound = std::chrono::duration_cast<milliseconds>(quordll::QuorRcvans::kStaleAnswer);
    const struct {
        const char* name;
        const char* stepAt;
        milliseconds stoppedFor;
        int seen;
    } cases[] = {
        {"handed over at once", nullptr, milliseconds(0), kPosted},
        {"stopped at the hand-over, within the bound", "pool.post-popped:1:stop",
         milliseconds(300), kPosted},
        {"stopped at the hand-over past the bound", "pool.post-popped:1:stop",
         bound + milliseconds(300), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HandOver(c.stepAt, c.stoppedFor), c.seen);
    }
}
