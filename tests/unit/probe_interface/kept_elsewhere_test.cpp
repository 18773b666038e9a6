// Programs of this user that keep the probes' shared state in another folder (a runtime
// folder or HOME of their environment, or /dev/shm) while they run: a handle of this process
// is refused with a message that names their file, never served beside them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"
#include "base/ipc/users_lock.h"
#include "probe_interface/handle.h"
#include "support/env_setting.h"
#include "support/recording_messages.h"
#include "support/shm_namespace.h"
#include "support/temp_dir.h"

namespace {

enum class Place { kRuntimeFolder, kHomeFolder, kDevShm };

struct ElsewhereCase {
    const char* name;
    Place place;
};

void PrintTo(const ElsewhereCase& c, std::ostream* os) { *os << c.name; }

std::string Host()
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

class KeptElsewhereTest : public ::testing::TestWithParam<ElsewhereCase> {
protected:
    void TearDown() override { TestShmNamespace::RemoveObjectsOf(m_ns); }

    // Each case names its areas apart: a refusal is told once a process for each area.
    const std::string m_ns = "ke" + std::to_string(getpid()) + GetParam().name;
    EnvSetting m_nsSetting {"KELMORA_QUORDLL_NAMESPACE", m_ns.c_str()};
    TempDir m_other;  // the other programs' XDG_RUNTIME_DIR or HOME
};

}  // namespace

TEST_P(KeptElsewhereTest, HandleIsRefusedWhileTheOtherFolderIsInUse)
{
    const std::string posix = IpcName(SharedObjectName("Quordll_Quor_SharedInfo"));
    std::filesystem::path folder;
    std::optional<EnvSetting> env;
    switch (GetParam().place) {
    case Place::kRuntimeFolder:
        env.emplace("XDG_RUNTIME_DIR", m_other.Path().c_str());
        folder = m_other / "kelmora-ipc";
        break;
    case Place::kHomeFolder:
        env.emplace("HOME", m_other.Path().c_str());
        folder = m_other / ".cache" / ("kelmora-ipc-" + Host());
        break;
    case Place::kDevShm:
        folder = "/dev/shm";
        break;
    }
    ASSERT_NE(folder.string(), IpcFolder());
    std::filesystem::create_directories(folder);
    const std::string theirs = folder.string() + posix;
    const int fd = open(theirs.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(TryUsersLock(fd), UsersLock::kOnlyUser);  // a program has it open
    {
        RecordingMessageService messages;
        quordll::QuorHandle handle;
        EXPECT_EQ(handle.Init(false), 0xFFFF);
        ASSERT_EQ(messages.Texts().size(), 1u);
        EXPECT_NE(messages.Texts()[0].find(theirs + " is in use by programs of this user"),
                  std::string::npos)
            << messages.Texts()[0];
    }
    close(fd);  // they end: the file stays, in use by nobody
    {
        RecordingMessageService messages;
        quordll::QuorHandle handle;
        EXPECT_EQ(handle.Init(false), 0);
        EXPECT_TRUE(messages.Texts().empty());
    }
    std::filesystem::remove(theirs);
}

INSTANTIATE_TEST_SUITE_P(Places, KeptElsewhereTest,
                         ::testing::Values(ElsewhereCase {"RuntimeFolder", Place::kRuntimeFolder},
                                           ElsewhereCase {"HomeFolder", Place::kHomeFolder},
                                           ElsewhereCase {"DevShm", Place::kDevShm}),
                         [](const auto& info) { return std::string(info.param.name); });

// A HOME that leads to the account's home by another path finds this process's own areas
// there: they are not another program's.
TEST(KeptElsewhereLinkTest, HomeThatLinksToTheAccountsHomeIsNoOtherPlace)
{
    const std::string ns = "kl" + std::to_string(getpid());
    EnvSetting nsSetting("KELMORA_QUORDLL_NAMESPACE", ns.c_str());
    const std::string folder = IpcFolder();
    const std::string suffix = "/.cache/kelmora-ipc-" + Host();
    ASSERT_GT(folder.size(), suffix.size());
    ASSERT_EQ(folder.substr(folder.size() - suffix.size()), suffix);
    TempDir links;
    std::filesystem::create_directory_symlink(folder.substr(0, folder.size() - suffix.size()),
                                              links / "home");
    EnvSetting home("HOME", (links / "home").c_str());
    {
        RecordingMessageService messages;
        quordll::QuorHandle handle;
        EXPECT_EQ(handle.Init(false), 0);
        EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
    }
    TestShmNamespace::RemoveObjectsOf(ns);
}
