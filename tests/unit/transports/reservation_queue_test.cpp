// The reservation queue between processes: takers that end or stop at any step of its
// protocol leave a queue that serves the next taker.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/ipc/process_liveness.h"
#include "base/ipc/process_name.h"
#include "base/ipc/step_point.h"
#include "support/env_setting.h"
#include "support/program_process.h"
#include "support/temp_dir.h"
#include "transports/reservation_queue.h"

namespace {

namespace layout = probebus::reservation;
using probebus::ReservationQueue;

// Generous: a newcomer is served at once, but the machine may be busy.
constexpr int kBoundMs = 10000;

// A reservation_peer process (its arguments after the queue file); stepAt sets
// KELMORA_STEP_AT for it.
std::unique_ptr<ProgramProcess> StartPeer(const std::filesystem::path& file,
                                          std::vector<std::string> actions,
                                          const std::string& stepAt = {})
{
    const EnvSetting at("KELMORA_STEP_AT", stepAt.empty() ? nullptr : stepAt.c_str());
    actions.insert(actions.begin(), file.string());
    return std::make_unique<ProgramProcess>("reservation_peer", actions,
                                            ProgramStreams {.input = true, .output = true});
}

// True once the process has stopped itself, within kBoundMs.
bool WaitStopped(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (!IsProcessStopped(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The queue file, mapped to look into it.
class MappedQueue {
public:
    explicit MappedQueue(const std::filesystem::path& file)
    {
        const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
        void* map = fd < 0 ? MAP_FAILED
                           : mmap(nullptr, sizeof(layout::Queue), PROT_READ | PROT_WRITE,
                                  MAP_SHARED, fd, 0);
        if (fd >= 0) {
            close(fd);
        }
        m_queue = map == MAP_FAILED ? nullptr : static_cast<layout::Queue*>(map);
    }
    ~MappedQueue()
    {
        if (m_queue != nullptr) {
            munmap(m_queue, sizeof(layout::Queue));
        }
    }
    layout::Queue* operator->() const { return m_queue; }
    bool IsMapped() const { return m_queue != nullptr; }
    // The entry whose owner is that process, -1 when none is.
    int EntryOf(pid_t pid) const
    {
        for (int i = 0; i < layout::kEntries; ++i) {
            const std::uint64_t owner = std::atomic_ref(m_queue->entries[i].owner).load();
            if (owner != 0 && IdentityPid(owner & ~layout::kFilling) == pid) {
                return i;
            }
        }
        return -1;
    }

private:
    layout::Queue* m_queue = nullptr;
};

class ReservationQueueTest : public ::testing::Test {
protected:
    std::filesystem::path NewFile() { return m_dir / ("queue" + std::to_string(++m_files) + ".lock"); }

    // A holder that ended and a waiting claim whose taker ended, as killed processes leave them.
    void LeaveEndedTakers(const std::filesystem::path& file)
    {
        auto holder = StartPeer(file, {"take", "10000", "wait"});
        ASSERT_EQ(holder->NextLine(), "served");
        ASSERT_EQ(holder->NextLine(), "waiting");
        auto waiter = StartPeer(file, {"take", "0", "hold"});
        ASSERT_EQ(waiter->NextLine(), "refused");
        waiter->Wait();
        holder->Kill();
    }

    // Every entry taken belongs to a process that runs (stopped ones included).
    void ExpectEveryEntryOwnedByALiveTaker(const std::filesystem::path& file)
    {
        MappedQueue q(file);
        ASSERT_TRUE(q.IsMapped());
        for (int i = 0; i < layout::kEntries; ++i) {
            const std::uint64_t owner = q->entries[i].owner;
            EXPECT_TRUE(owner == 0 || IsIdentityAlive(owner & ~layout::kFilling))
                << "entry " << i << " of ended process " << IdentityPid(owner & ~layout::kFilling);
        }
    }

    // The steps a taker passes that finds ended takers in the queue, is served and gives back.
    std::vector<std::string> StepsOfATake()
    {
        const auto file = NewFile();
        LeaveEndedTakers(file);
        const auto trace = m_dir / "steps";
        {
            const EnvSetting tracing("KELMORA_STEP_TRACE", trace.c_str());
            auto peer = StartPeer(file, {"take", "10000", "give"});
            EXPECT_EQ(peer->NextLine(), "served");
            EXPECT_EQ(peer->Wait(), 0);
        }
        std::vector<std::string> steps;
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("reservation.", 0) == 0) {
                steps.push_back(line);
            }
        }
        return steps;
    }

    TempDir m_dir;
    int m_files = 0;
};

}  // namespace

// For each step in turn a taker is killed there, and one is stopped there: every entry then
// belongs to a live taker once a newcomer has looked, and the newcomer is served, unless the
// stopped one holds the reservation: then it is named, and the newcomer served once it goes on.
TEST_F(ReservationQueueTest, TakerEndedOrStoppedAtAnyStepLeavesAQueueThatServesTheNext)
{
    if (!kStepPointsBuilt) {
        GTEST_SKIP() << "a build without step points";
    }
    const std::vector<std::string> steps = StepsOfATake();
    for (const char* step : {"reservation.ticket", "reservation.taken", "reservation.filled",
                             "reservation.polled", "reservation.holder-cleared",
                             "reservation.ended-freed", "reservation.served",
                             "reservation.given"}) {
        EXPECT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step;
    }
    for (const std::string& step : steps) {
        for (const std::string action : {"kill", "stop"}) {
            SCOPED_TRACE(step + " " + action);
            const auto file = NewFile();
            LeaveEndedTakers(file);
            auto taker = StartPeer(file, {"take", "10000", "give"}, step + ":1:" + action);
            ReservationQueue newcomer;
            ASSERT_TRUE(newcomer.Open(file)) << newcomer.Problem();
            if (action == "kill") {
                taker->Wait();
            } else {
                ASSERT_TRUE(WaitStopped(taker->Pid()));
            }
            const bool holds = action == "stop" && step == "reservation.served";
            if (holds) {
                EXPECT_FALSE(newcomer.Take(100)) << "a live holder was robbed";
                EXPECT_EQ(newcomer.Holder(), taker->Pid());
                taker->Signal(SIGCONT);
            }
            EXPECT_TRUE(newcomer.Take(kBoundMs)) << "the newcomer was shut out";
            ExpectEveryEntryOwnedByALiveTaker(file);
            newcomer.Give();
            if (action == "stop") {
                // Once only: a second one may reach the taker in its exit's leak check, which
                // then never ends.
                if (!holds)
                    taker->Signal(SIGCONT);
                EXPECT_EQ(taker->Wait(), 0);
            }
        }
    }
}

// More takers than the queue has entries end at one step, for each step in turn, or end
// holding it: each ended one's entry is taken over, and a newcomer is still served.
TEST_F(ReservationQueueTest, NewcomerIsServedAfterMoreEndedTakersThanTheQueueHasEntries)
{
    if (!kStepPointsBuilt) {
        GTEST_SKIP() << "a build without step points";
    }
    std::vector<std::string> ends = StepsOfATake();
    ASSERT_FALSE(ends.empty());
    ends.push_back("");  // ends holding, without a step
    for (const std::string& step : ends) {
        SCOPED_TRACE(step);
        const auto file = NewFile();
        for (int n = 0; n <= layout::kEntries; ++n) {
            auto taker = step.empty() ? StartPeer(file, {"take", "10000", "hold"})
                                      : StartPeer(file, {"take", "10000", "give"}, step + ":1:kill");
            taker->Wait();
        }
        ReservationQueue newcomer;
        ASSERT_TRUE(newcomer.Open(file));
        EXPECT_TRUE(newcomer.Take(kBoundMs)) << "the newcomer was shut out";
        EXPECT_EQ(newcomer.Holder(), getpid());
        ExpectEveryEntryOwnedByALiveTaker(file);
    }
}

// A claim whose taker is stopped while it waits is passed over, however recently it looked,
// and keeps its place: served once its taker goes on.
TEST_F(ReservationQueueTest, StoppedWaitingClaimIsPassedOverAndKeepsItsPlace)
{
    const auto file = NewFile();
    ReservationQueue holder;
    ASSERT_TRUE(holder.Open(file));
    ASSERT_TRUE(holder.Take(0));
    auto waiter = StartPeer(file, {"take", "0", "wait", "take", "10000", "give"});
    ASSERT_EQ(waiter->NextLine(), "refused");
    ASSERT_EQ(waiter->NextLine(), "waiting");
    waiter->Signal(SIGSTOP);
    ASSERT_TRUE(WaitStopped(waiter->Pid()));
    {
        // As if it had looked just now, and went on looking: only its being stopped lets the
        // newcomer past it.
        MappedQueue q(file);
        const int entry = q.EntryOf(waiter->Pid());
        ASSERT_GE(entry, 0);
        std::atomic_ref(q->entries[entry].polledMs).store(INT64_MAX / 2);
    }
    holder.Give();
    ReservationQueue newcomer;
    ASSERT_TRUE(newcomer.Open(file));
    EXPECT_TRUE(newcomer.Take(kBoundMs)) << "a stopped waiter shut the newcomer out";
    newcomer.Give();
    waiter->Signal(SIGCONT);
    waiter->WriteLine("");
    EXPECT_EQ(waiter->NextLine(), "served");
    EXPECT_EQ(waiter->Wait(), 0);
}

// The holder's entry names a process by pid and start time in one word: a live process that
// got an ended holder's pid is not taken for it, and the holder is named while it lives.
TEST_F(ReservationQueueTest, HolderIsJudgedByItsPidAndStartTimeTogether)
{
    const auto file = NewFile();
    ReservationQueue first;
    ASSERT_TRUE(first.Open(file));
    ASSERT_TRUE(first.Take(0));
    EXPECT_EQ(first.Holder(), getpid());
    ReservationQueue second;
    ASSERT_TRUE(second.Open(file));
    EXPECT_FALSE(second.Take(0));
    EXPECT_EQ(second.Holder(), getpid());
    {
        // The holder's process ended and this one got its pid: another start time.
        MappedQueue q(file);
        const int entry = layout::HolderEntry(q->holder);
        ASSERT_GE(entry, 0);
        const ProcessIdentity reused = SelfIdentity() + (std::uint64_t {2} << 32);
        std::atomic_ref(q->entries[entry].owner).store(reused);
    }
    EXPECT_TRUE(second.Take(kBoundMs)) << "an ended holder was taken for the process with its pid";
    ExpectEveryEntryOwnedByALiveTaker(file);
}
