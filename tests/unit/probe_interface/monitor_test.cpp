/*
 * Exercises the channel on which one side posts probe traffic into a shared record and a monitor
 * reads it, with two attached QuorPeep objects playing the two sides. In modes 1 and 2 a post
 * waits until the monitor has taken the record; in mode 2 the monitor's changes to commands and
 * answers also reach the poster's own data. Because such a post blocks, it runs on a second thread
 * while the test takes the record. The last two tests let a monitor's process end with its mode
 * still set.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "fake_probe.h"
#include "probe_interface/layout.h"
#include "probe_interface/peep.h"
#include "support/pid_namespace.h"
#include "support/shm_namespace.h"

using quordll::Get16;
using quordll::Get32;
using quordll::QuorPeep;

namespace {

// Time allowed to a post that should return; the 50 ms waits below check the opposite, that a post
// is still held.
constexpr auto kBound = std::chrono::seconds(5);

// The buffer is 64 bytes longer than the data area and preset to 0xCC, so a copy that runs a
// little too far shows as a changed byte.
struct Record {
    int openKind = 0;
    int recordKind = 0;
    std::uint16_t packetKind = 0;
    std::uint16_t quorId = 0;
    std::uint16_t len = 0;
    std::vector<std::uint8_t> data = std::vector<std::uint8_t>(QuorPeep::kDataSize + 64, 0xCC);
};

}  // namespace

class MonitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseTestNamespace(); }
    void SetUp() override
    {
        ASSERT_EQ(m_poster.Attach(), 0);
        ASSERT_EQ(m_monitor.Attach(), 0);
    }
    void TearDown() override
    {
        // Mode and enable word are shared by both sides, so a test's settings could reach the next
        // one: with mode 1 left set, its posts would wait.
        m_monitor.SetMode(0);
        m_monitor.SetEnable(1);
    }

    // Posts on a thread of its own: with a monitor attached a post returns only once taken.
    std::future<void> PostAsync(int recordKind, std::vector<std::uint8_t>& data)
    {
        // The thread uses data by reference, so callers declare the vector before the future,
        // whose destructor blocks until the post has returned.
        return std::async(std::launch::async, [this, recordKind, &data] {
            m_poster.PostRecord(12, recordKind, 1, 3, static_cast<int>(data.size()), data.data());
        });
    }
    // Gives 0 once a record was taken within ms, 0xFFFF if none came. The copy also releases the
    // poster, so no CompleteRecord follows.
    int Take(Record& r, int ms)
    {
        return m_monitor.TakeRecordCopy(&r.openKind, &r.recordKind, &r.packetKind, &r.quorId,
                                        &r.len, r.data.data(), ms);
    }

    QuorPeep m_poster;
    QuorPeep m_monitor;
};

TEST_F(MonitorTest, TextInModeZeroIsWrittenAndNobodyWaits)
{
    ASSERT_EQ(m_monitor.SetMode(0), 0);
    m_poster.PostText("%s", "abc");
    const std::uint8_t* record = m_monitor.Record();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(static_cast<int>(Get32(record + QuorPeep::kOpenKind)), -1);
    EXPECT_EQ(Get32(record + QuorPeep::kRecordKind), 2u);
    // Three letters and the terminating zero.
    EXPECT_EQ(Get16(record + QuorPeep::kLength), 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(record + QuorPeep::kData), "abc");
    Record r;
    EXPECT_EQ(Take(r, 0), 0xFFFF);  // nothing stays posted without a monitor
}

TEST_F(MonitorTest, ObservingMonitorTakesEachRecordWhileThePosterWaits)
{
    ASSERT_EQ(m_monitor.SetMode(1), 0);
    EXPECT_EQ(m_poster.GetMode(), 1);
    std::vector<std::uint8_t> command {0x5F, 0x00, 0x19, 0x00};
    auto posted = PostAsync(QuorPeep::kCommand, command);
    // Without this check a post that does not wait at all would pass too.
    EXPECT_EQ(posted.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    Record r;
    ASSERT_EQ(Take(r, 2000), 0);
    EXPECT_EQ(posted.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(r.openKind, 12);
    EXPECT_EQ(r.recordKind, QuorPeep::kCommand);
    EXPECT_EQ(r.packetKind, 1);
    EXPECT_EQ(r.quorId, 3);
    EXPECT_EQ(r.len, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(r.data.begin(), r.data.begin() + 4), command);
    EXPECT_EQ(Take(r, 0), 0xFFFF);
}

TEST_F(MonitorTest, AlteringMonitorChangesCommandsAndAnswersButNotTexts)
{
    ASSERT_EQ(m_monitor.SetMode(2), 0);
    struct Case {
        const char* name;
        int recordKind;
        bool copiedBack;
    };
    for (const Case& c : {Case {"command", QuorPeep::kCommand, true},
                          Case {"answer", QuorPeep::kAnswer, true},
                          Case {"text", QuorPeep::kText, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> data {1, 2, 3, 4};
        auto posted = PostAsync(c.recordKind, data);
        std::uint8_t* shared = nullptr;
        std::uint16_t len = 0;
        // TakeRecord hands out a pointer into the shared record and holds the poster until
        // CompleteRecord, which leaves time to alter the bytes in place. Byte 1 goes from 2 to
        // 0x7E: for a command or an answer the poster then finds 0x7E in data[1], for a text still
        // 2.
        ASSERT_EQ(m_monitor.TakeRecord(nullptr, nullptr, nullptr, nullptr, &len, &shared, 2000),
                  0);
        ASSERT_EQ(len, 4);
        shared[1] = 0x7E;
        EXPECT_EQ(posted.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        EXPECT_EQ(m_monitor.CompleteRecord(), 0);
        ASSERT_EQ(posted.wait_for(kBound), std::future_status::ready);
        EXPECT_EQ(data[1], c.copiedBack ? 0x7E : 2);
    }
}

TEST_F(MonitorTest, DisabledPostingPostsNothingUntilEnabledAgain)
{
    // Mode 1 comes first, so that only the disabled state explains why the text post below returns
    // on this very thread.
    ASSERT_EQ(m_monitor.SetMode(1), 0);
    ASSERT_EQ(m_monitor.SetEnable(0), 0);
    EXPECT_FALSE(m_poster.IsEnabled());
    EXPECT_EQ(Get32(m_monitor.Record() + QuorPeep::kEnableWord), 0u);
    m_poster.PostText("%s", "unseen");  // returns without a monitor taking it
    Record r;
    EXPECT_EQ(Take(r, 0), 0xFFFF);
    ASSERT_EQ(m_monitor.SetEnable(1), 0);
    std::vector<std::uint8_t> data {9};
    auto posted = PostAsync(QuorPeep::kAnswer, data);
    EXPECT_EQ(Take(r, 2000), 0);
    EXPECT_EQ(r.recordKind, QuorPeep::kAnswer);
    EXPECT_EQ(posted.wait_for(kBound), std::future_status::ready);
}

TEST_F(MonitorTest, ChannelThatIsNotReadyRefuses)
{
    QuorPeep detached;
    Record r;
    // Before Attach the setters and takes report 0xFFFF, while GetMode answers 0, as it does when
    // no monitor is set.
    EXPECT_EQ(detached.SetMode(1), 0xFFFF);
    EXPECT_EQ(detached.GetMode(), 0);
    EXPECT_EQ(detached.SetEnable(1), 0xFFFF);
    EXPECT_EQ(detached.TakeRecordCopy(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              0xFFFF);
    EXPECT_EQ(detached.CompleteRecord(), 0xFFFF);
    // A post of a detached channel attaches for the post.
    detached.PostText("%s", "late");
    EXPECT_STREQ(reinterpret_cast<const char*>(m_monitor.Record() + QuorPeep::kData), "late");
}

TEST_F(MonitorTest, RecordLongerThanTheDataAreaIsCopiedOnlyAsFarAsTheArea)
{
    // Mode 2 covers both directions, the copy out to the monitor and the copy back to the poster.
    ASSERT_EQ(m_monitor.SetMode(2), 0);
    std::vector<std::uint8_t> data(5000, 0x11);
    auto posted = PostAsync(QuorPeep::kCommand, data);
    Record r;
    ASSERT_EQ(Take(r, 2000), 0);
    ASSERT_EQ(posted.wait_for(kBound), std::future_status::ready);
    // The length can exceed the bytes delivered, so a reader must cap it at kDataSize.
    EXPECT_EQ(r.len, 5000);  // the length given is kept
    EXPECT_EQ(r.data[QuorPeep::kDataSize - 1], 0x11);
    EXPECT_EQ(r.data[QuorPeep::kDataSize], 0xCC);  // nothing copied past the data area
    // Nor was anything from behind the data area copied back to the poster.
    EXPECT_EQ(std::vector<std::uint8_t>(5000, 0x11), data);
}

TEST_F(MonitorTest, MonitorThatDiedWhileAlteringStallsNoPoster)
{
    const pid_t child = fork();
    if (child == 0) {
        QuorPeep monitor;
        // _exit runs no destructors, so mode 2 stays set behind the ended child.
        _exit(monitor.Attach() == 0 && monitor.SetMode(2) == 0 ? 0 : 1);
    }
    ASSERT_EQ(WaitForChild(child, std::chrono::seconds(30)), 0);
    EXPECT_EQ(m_poster.GetMode(), 2);
    std::vector<std::uint8_t> data {1, 2};
    auto posted = PostAsync(QuorPeep::kCommand, data);
    EXPECT_EQ(posted.wait_for(kBound), std::future_status::ready);
    // The poster reset the mode itself, so later posts need not wait either.
    EXPECT_EQ(m_poster.GetMode(), 0);
}

// A monitor that ended, whose pid another process got since, is nobody watching: posters go
// on. Pids are steered in a pid namespace of the test's own.
TEST(MonitorIdentityTest, MonitorWhosePidWasReusedStallsNoPoster)
{
    // A name of its own keeps the pids recorded inside the namespace apart from the areas of the
    // other tests.
    const std::string ns = std::string(std::getenv("KELMORA_QUORDLL_NAMESPACE")) + ".pidns";
    const NamespaceRun run = RunInPidNamespace(
        [&] {
            setenv("KELMORA_QUORDLL_NAMESPACE", ns.c_str(), 1);
            QuorPeep keeper;  // keeps the record while its users come and go
            if (keeper.Attach() != 0) {
                return 2;
            }
            auto monitor = [] {
                QuorPeep peep;
                return peep.Attach() == 0 && peep.SetMode(1) == 0 ? 0 : 1;
            };
            // Judged gone, the monitor is nobody watching: the post ends with the mode reset.
            // Judged by its pid alone it would be watching still, and the post would give
            // up at its bound with the mode left set.
            auto poster = [&] {
                keeper.PostText("after the monitor\n");
                return keeper.GetMode() == 0 ? 0 : 1;
            };
            return CheckAfterPidReuse(monitor, poster, kBound);
        },
        std::chrono::seconds(30));
    // Removed before the skips below, which return from the test.
    TestShmNamespace::RemoveObjectsOf(ns);
    if (!run.made) {
        GTEST_SKIP() << "no pid namespace can be made here: " << run.why;
    }
    if (run.exitCode == kPidNotReused) {
        GTEST_SKIP() << "the monitor's pid could not be given to another process";
    }
    EXPECT_EQ(run.exitCode, 0) << "the poster took a process that got the monitor's pid for it";
}
