#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"
#include "fake_probe.h"
#include "probe_interface/handle.h"
#include "probe_interface/quorid_owners.h"
#include "support/pid_namespace.h"
#include "support/recording_messages.h"

using quordll::QuorIdOwners;

namespace {

struct ForeignAreaCase {
    const char* name;
    bool otherOwner;
    mode_t mode;
};

class ForeignOwnersAreaTest : public ::testing::TestWithParam<ForeignAreaCase> {
protected:
    void SetUp() override
    {
        if (const char* ns = std::getenv("KELMORA_QUORDLL_NAMESPACE")) {
            m_previous = ns;
        }
        setenv("KELMORA_QUORDLL_NAMESPACE",
               ("own" + std::to_string(getpid()) + GetParam().name).c_str(), 1);
        m_posixName = IpcName(SharedObjectName("Quordll_Quor_QuorIdOwners"));
    }
    void TearDown() override
    {
        UnlinkObject(m_posixName);
        setenv("KELMORA_QUORDLL_NAMESPACE", m_previous.c_str(), 1);
    }

    std::string m_previous;
    std::string m_posixName;
};

}  // namespace

// Another local user made the area first (or left it open to others): the table cannot be
// used, and the warning names the file once, however many handles attach.
TEST_P(ForeignOwnersAreaTest, IsNamedInOneWarningAtOpen)
{
    const int fd = open(IpcObjectPath(m_posixName).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, GetParam().mode), 0);
    const bool made = !GetParam().otherOwner || fchown(fd, geteuid() + 1, static_cast<gid_t>(-1)) == 0;
    close(fd);
    if (!made) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    RecordingMessageService messages;
    QuorIdOwners first, second;
    first.Attach();
    second.Attach();
    first.Record(7, 3, 1);
    EXPECT_TRUE(first.TakeAbandoned(7).empty());
    ASSERT_EQ(messages.Records().size(), 1u);
    EXPECT_EQ(messages.Records()[0].kind, MessageKind::Warning);
    EXPECT_NE(messages.Texts()[0].find(IpcObjectPath(m_posixName)), std::string::npos)
        << messages.Texts()[0];

    // An area of this user's own, made anew, works without a word.
    first.Detach();
    second.Detach();
    ASSERT_TRUE(UnlinkObject(m_posixName));
    messages.Clear();
    QuorIdOwners own;
    own.Attach();
    own.Record(7, 3, 1);
    own.BeginGiveBack(7, 3);
    own.EndGiveBack(7, 3, true);
    EXPECT_TRUE(messages.Records().empty());
}

INSTANTIATE_TEST_SUITE_P(Areas, ForeignOwnersAreaTest,
                         ::testing::Values(ForeignAreaCase {"OtherOwner", true, 0600},
                                           ForeignAreaCase {"OpenToOthers", false, 0666}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct EndedOwnerCase {
    const char* name;
    int answerDueMs;  // after its last command, 0: it sent none
};

void PrintTo(const EndedOwnerCase& c, std::ostream* os) {
    *os << c.name;
}

class EndedOwnerTest : public ::testing::TestWithParam<EndedOwnerCase> {};

constexpr std::uint64_t kDevice = 7;
constexpr std::uint16_t kId = 3;
constexpr int kInstance = 42;

// A process that took kId under kInstance, sent a command when asked, and ended.
void RunOwnerThatEnds(int answerDueMs) {
    const pid_t child = fork();
    if (child == 0) {
        QuorIdOwners owners;
        owners.Attach();
        owners.Record(kDevice, kId, kInstance);
        if (answerDueMs > 0) {
            owners.NoteAnswerDue(kId, answerDueMs);
        }
        _exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(WaitForChild(child, std::chrono::seconds(30)), 0);
}

bool IsHeldBack(QuorIdOwners& owners, int instance) {
    std::vector<int> held;
    return !owners.HeldBack(&held) || std::find(held.begin(), held.end(), instance) != held.end();
}

}  // namespace

// The ended owner's QuorId goes back to the probe at once; its instance id waits for as
// long as an answer to its last command may come, and is free after.
TEST_P(EndedOwnerTest, InstanceIdWaitsForTheLastAnswer) {
    const int dueMs = GetParam().answerDueMs;
    const auto start = std::chrono::steady_clock::now();
    RunOwnerThatEnds(dueMs);
    QuorIdOwners owners;
    owners.Attach();
    EXPECT_EQ(owners.TakeAbandoned(kDevice), std::vector<std::uint16_t>{kId});
    EXPECT_TRUE(owners.TakeAbandoned(kDevice).empty());
    owners.Settle(kDevice, {kId}, {});
    EXPECT_TRUE(owners.TakeAbandoned(kDevice).empty());
    if (dueMs > 0 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(dueMs)) {
        EXPECT_TRUE(IsHeldBack(owners, kInstance));
    }
    EXPECT_FALSE(IsHeldBack(owners, kInstance + 1));
    const auto bound = start + std::chrono::milliseconds(dueMs) + std::chrono::seconds(10);
    while (IsHeldBack(owners, kInstance)) {
        ASSERT_LT(std::chrono::steady_clock::now(), bound);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(dueMs));
}

INSTANTIATE_TEST_SUITE_P(Owners, EndedOwnerTest,
                         ::testing::Values(EndedOwnerCase{"NoCommandSent", 0},
                                           EndedOwnerCase{"AnswerDue", 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

// The table cannot be read while another process holds it: no instance id can be judged free
// of an ended owner's late answer, so a new handle is refused, naming that process, instead of
// taking the slot of an owner whose answer is still due.
TEST(HeldOwnersTableTest, NewHandleIsRefusedAndToldTheHolder) {
    const OwnTestAreas areas("held");  // the ended owner holds its instance id back
    constexpr std::uint64_t kOwnDevice = 9;
    const pid_t ended = fork();
    if (ended == 0) {
        quordll::QuorHandle handle;
        if (handle.Init(false) != 0) {
            _exit(1);
        }
        QuorIdOwners owners;
        owners.Attach();
        owners.Record(kOwnDevice, 5, handle.InstanceId());
        owners.NoteAnswerDue(5, 60000);
        _exit(0);  // without releasing its slot
    }
    ASSERT_EQ(WaitForChild(ended, std::chrono::seconds(30)), 0);
    std::vector<std::unique_ptr<quordll::QuorHandle>> others;
    for (;;) {
        auto handle = std::make_unique<quordll::QuorHandle>();
        if (handle->Init(false) != 0) {
            break;
        }
        others.push_back(std::move(handle));
    }
    const OwnersTableHolder holder;
    ASSERT_NE(holder.Pid(), 0);
    quordll::QuorHandle newcomer;
    EXPECT_EQ(newcomer.Init(false), quordll::kHeld);
    EXPECT_EQ(quordll::LastHolder(), holder.Pid());
}

// An id goes back to the probe once: marked as going back, no record names it, so a taker
// that ends after its give-back may have gone out leaves no id for the next taker to give
// back again (the probe may have given it out since), but a mark that the next reconcile
// settles; while the taker lives, even stopped, no reconcile begins.
TEST(AbandonedIdsTest, GoBackOnceAndATakerThatEndsLeavesThemToAReconcile) {
    const std::vector<std::uint16_t> ids {kId};
    RunOwnerThatEnds(0);
    int toTaker[2];
    int fromTaker[2];
    ASSERT_EQ(pipe(toTaker), 0);
    ASSERT_EQ(pipe(fromTaker), 0);
    const pid_t taker = fork();
    if (taker == 0) {
        QuorIdOwners owners;
        owners.Attach();
        const char taken = owners.TakeAbandoned(kDevice) == ids &&
                                   owners.MarkTakenGivingBack(kDevice, ids) == ids
                               ? 't'
                               : 'n';
        (void)!write(fromTaker[1], &taken, 1);
        char go = 0;
        (void)!read(toTaker[0], &go, 1);
        _exit(0);  // ends before it settled
    }
    char taken = 0;
    ASSERT_EQ(read(fromTaker[0], &taken, 1), 1);
    EXPECT_EQ(taken, 't');
    QuorIdOwners owners;
    owners.Attach();
    std::vector<std::uint16_t> named;
    EXPECT_FALSE(owners.BeginReconcile(kDevice, true, &named)) << "the taker may still give back";
    EXPECT_TRUE(owners.TakeAbandoned(kDevice).empty()) << "two takers at once";
    ASSERT_EQ(write(toTaker[1], "g", 1), 1);
    ASSERT_EQ(WaitForChild(taker, std::chrono::seconds(30)), 0);
    for (const int fd : {toTaker[0], toTaker[1], fromTaker[0], fromTaker[1]}) {
        close(fd);
    }
    EXPECT_TRUE(owners.TakeAbandoned(kDevice).empty()) << "an id taken twice";
    ASSERT_TRUE(owners.BeginReconcile(kDevice, false, &named));
    EXPECT_EQ(std::count(named.begin(), named.end(), kId), 0);
    owners.EndReconcile(kDevice, true);
    EXPECT_FALSE(owners.BeginReconcile(kDevice, false, &named)) << "settled by the reconcile";

    // A give-back that may have gone out is not sent again on the word of the records: the
    // probe is asked which ids it holds. One that did not go out is the next taker's.
    RunOwnerThatEnds(0);
    ASSERT_EQ(owners.TakeAbandoned(kDevice), ids);
    owners.Settle(kDevice, {}, ids);
    ASSERT_EQ(owners.TakeAbandoned(kDevice), ids);
    ASSERT_EQ(owners.MarkTakenGivingBack(kDevice, ids), ids);
    owners.Settle(kDevice, {}, ids);
    EXPECT_TRUE(owners.TakeAbandoned(kDevice).empty());
    ASSERT_TRUE(owners.BeginReconcile(kDevice, false, &named));
    owners.EndReconcile(kDevice, true);
    EXPECT_FALSE(owners.BeginReconcile(kDevice, false, &named));
}

// An id exchanged for a fresh one (a command's answer did not come) is named by nobody once
// the fresh one is recorded: a process that ends before the old one went back leaves it to
// the next reconcile, and the fresh one to the next taker.
TEST(AbandonedIdsTest, ExchangedIdOfAnOwnerThatEndsIsLeftToAReconcile) {
    constexpr std::uint16_t kFresh = kId + 1;
    const pid_t child = fork();
    if (child == 0) {
        QuorIdOwners owners;
        owners.Attach();
        const bool written = owners.Record(kDevice, kId, kInstance) == 0 &&
                             owners.Replace(kDevice, kId, kFresh, kInstance) == 0;
        _exit(written ? 0 : 1);  // ends before the old id went back
    }
    ASSERT_EQ(WaitForChild(child, std::chrono::seconds(30)), 0);
    QuorIdOwners owners;
    owners.Attach();
    std::vector<std::uint16_t> named;
    ASSERT_TRUE(owners.BeginReconcile(kDevice, false, &named)) << "the old id named by nobody";
    EXPECT_EQ(std::count(named.begin(), named.end(), kId), 0);
    EXPECT_EQ(std::count(named.begin(), named.end(), kFresh), 1);
    owners.EndReconcile(kDevice, true);
    EXPECT_EQ(owners.TakeAbandoned(kDevice), std::vector<std::uint16_t> {kFresh});
    owners.Settle(kDevice, {kFresh}, {});
    EXPECT_FALSE(owners.BeginReconcile(kDevice, false, &named));
}

// A full table writes nothing and says so: an id it cannot name must not be kept, nor an
// acquire go out unmarked. A record freed makes room again.
TEST(FullOwnersTableTest, RefusesWhatItCannotWrite) {
    const OwnTestAreas areas("full");
    constexpr std::uint64_t kFullDevice = 11;
    QuorIdOwners owners;
    owners.Attach();
    for (int i = 0; i < quordll::QuorIdOwnerTable::kRecords; ++i) {
        ASSERT_EQ(owners.Record(kFullDevice, static_cast<std::uint16_t>(1000 + i), kInstance), 0);
    }
    EXPECT_EQ(owners.Record(kFullDevice, 3000, kInstance), quordll::kFailure);
    EXPECT_EQ(owners.Replace(kFullDevice, 3001, 3002, kInstance), quordll::kFailure);
    EXPECT_EQ(owners.Announce(kFullDevice, kInstance, 0), quordll::kFailure);
    EXPECT_EQ(owners.BeginGiveBack(kFullDevice, 1000), 0);
    owners.EndGiveBack(kFullDevice, 1000, true);
    EXPECT_EQ(owners.Record(kFullDevice, 3000, kInstance), 0);
}

// A live process that takes and gives back ids again and again (a probe list refreshed, a
// project opened again) while answers may come for a minute keeps one record per instance id
// holding it back, not one per id given back: the table never fills. Once it ends, the
// instance id is held back to the latest answer due.
TEST(FullOwnersTableTest, IdsGivenBackWhileAnswersMayComeFillNoTable) {
    const OwnTestAreas areas("given-back");
    constexpr std::uint64_t kBusyDevice = 12;
    const pid_t child = fork();
    if (child == 0) {
        QuorIdOwners owners;
        owners.Attach();
        for (int i = 0; i < 3 * quordll::QuorIdOwnerTable::kRecords; ++i) {
            const auto id = static_cast<std::uint16_t>(1 + i % 5);
            if (owners.Record(kBusyDevice, id, kInstance) != 0 ||
                !owners.NoteAnswerDue(id, 60000) || owners.BeginGiveBack(kBusyDevice, id) != 0) {
                _exit(1);
            }
            owners.EndGiveBack(kBusyDevice, id, true);
        }
        _exit(owners.Announce(kBusyDevice, kInstance + 1, 0) == 0 ? 0 : 2);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(WaitForChild(child, std::chrono::seconds(30)), 0);
    QuorIdOwners owners;
    owners.Attach();
    EXPECT_TRUE(IsHeldBack(owners, kInstance));
}
