#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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
        shm_unlink(m_posixName.c_str());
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
    const int fd = shm_open(m_posixName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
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
    first.Record(7, 3);
    EXPECT_TRUE(first.TakeAbandoned(7).empty());
    ASSERT_EQ(messages.Records().size(), 1u);
    EXPECT_EQ(messages.Records()[0].kind, MessageKind::Warning);
    EXPECT_NE(messages.Texts()[0].find("/dev/shm" + m_posixName), std::string::npos)
        << messages.Texts()[0];

    // An area of this user's own, made anew, works without a word.
    first.Detach();
    second.Detach();
    ASSERT_EQ(shm_unlink(m_posixName.c_str()), 0);
    messages.Clear();
    QuorIdOwners own;
    own.Attach();
    own.Record(7, 3);
    own.Forget(7, 3);
    EXPECT_TRUE(messages.Records().empty());
}

INSTANTIATE_TEST_SUITE_P(Areas, ForeignOwnersAreaTest,
                         ::testing::Values(ForeignAreaCase {"OtherOwner", true, 0600},
                                           ForeignAreaCase {"OpenToOthers", false, 0666}),
                         [](const auto& info) { return std::string(info.param.name); });
