#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"
#include "probe_interface/quorid_owners.h"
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
    own.Forget(7, 3);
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
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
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
    if (dueMs > 0 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(dueMs)) {
        EXPECT_TRUE(owners.IsInstanceHeldBack(kInstance));
    }
    EXPECT_FALSE(owners.IsInstanceHeldBack(kInstance + 1));
    const auto bound = start + std::chrono::milliseconds(dueMs) + std::chrono::seconds(10);
    while (owners.IsInstanceHeldBack(kInstance)) {
        ASSERT_LT(std::chrono::steady_clock::now(), bound);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(dueMs));
}

INSTANTIATE_TEST_SUITE_P(Owners, EndedOwnerTest,
                         ::testing::Values(EndedOwnerCase{"NoCommandSent", 0},
                                           EndedOwnerCase{"AnswerDue", 1500}),
                         [](const auto& info) { return std::string(info.param.name); });
