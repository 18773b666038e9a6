// Names of the library's shared areas made first by another local user: the objects live in
// a folder only this user can write, so such names in /dev/shm change nothing; where no such
// folder can be had, a foreign area is named with its owner.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"
#include "base/private_folder.h"
#include "fake_probe.h"
#include "probe_interface/handle.h"
#include "support/env_setting.h"
#include "support/recording_messages.h"
#include "support/shm_namespace.h"
#include "support/temp_dir.h"
#include "support/throwaway_user.h"

using quordll::QuorHandle;

namespace {

constexpr uid_t kOtherUser = 4242;

// A file as another local user leaves it: made first, open to all, not ours. False when this
// process cannot give a file away (not root).
bool MakeForeignFile(const std::filesystem::path& path) {
    const mode_t old = umask(0);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    umask(old);
    if (fd < 0) {
        return false;
    }
    const bool given = fchown(fd, kOtherUser, kOtherUser) == 0;
    close(fd);
    return given;
}

// A setting of the environment that moves the user's private folder, as a process started
// with it would find it: the folder is worked out again.
class FolderEnv {
public:
    FolderEnv(const char* name, const char* value) : m_setting(name, value) {
        ForgetPrivateUserFolders();
    }
    ~FolderEnv() { ForgetPrivateUserFolders(); }  // before the setting goes back

private:
    EnvSetting m_setting;
};

std::filesystem::path ShmPathOf(const char* area) {
    return "/dev/shm" + IpcName(SharedObjectName(area));
}

class SquattedAreaTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        m_ns.emplace("KELMORA_QUORDLL_NAMESPACE", ("sq" + std::to_string(getpid())).c_str());
    }
    void TearDown() override {
        TestShmNamespace::RemoveObjectsOf("sq" + std::to_string(getpid()));
        m_ns.reset();
    }

    TempDir m_run;  // stands for $XDG_RUNTIME_DIR
    std::optional<EnvSetting> m_ns;
    FakeProbe m_probe;
};

}  // namespace

// Each of the five areas made first by another user in /dev/shm, with the user's runtime
// folder set and without it.
TEST_P(SquattedAreaTest, ForeignNameInDevShmLeavesTheProbeUsable) {
    const std::filesystem::path squat = ShmPathOf(GetParam());
    for (const bool withRuntimeFolder : {true, false}) {
        SCOPED_TRACE(withRuntimeFolder ? "XDG_RUNTIME_DIR set" : "XDG_RUNTIME_DIR unset");
        FolderEnv run("XDG_RUNTIME_DIR", withRuntimeFolder ? m_run.Path().c_str() : nullptr);
        if (!MakeForeignFile(squat)) {
            std::filesystem::remove(squat);
            GTEST_SKIP() << "giving a file to another user needs root";
        }
        RecordingMessageService messages;
        {
            QuorHandle handle;
            EXPECT_EQ(handle.Init(false), 0);
            EXPECT_EQ(handle.Open(-1), 0);
            EXPECT_EQ(handle.Close(), 0);
        }
        for (const auto& text : messages.Texts()) {
            ADD_FAILURE() << text;
        }
        const std::string folder = IpcFolder();
        ASSERT_FALSE(folder.empty());
        struct stat st = {};
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
        std::filesystem::remove(squat);
    }
}

INSTANTIATE_TEST_SUITE_P(Areas, SquattedAreaTest,
                         ::testing::Values("Quordll_Quor_SharedInfo", "Quordll_Rcvans_SharedInfo",
                                           "Quordll_Tamrik_SharedInfo",
                                           "Quordll_Handshk_SharedInfo", "Quordll_Peep_SharedInfo"),
                         [](const auto& info) { return std::string(info.param + 8); });

// A runtime folder of another user: the objects stay below the home of the account (never
// $HOME), and a name made first in /dev/shm by another user changes nothing.
TEST_F(SquattedAreaTest, RuntimeFolderOfAnotherUserLeavesTheObjectsInTheHomeFolder) {
    TempDir home;
    FolderEnv homeSetting("HOME", home.Path().c_str());
    for (const mode_t mode : {0700, 0777}) {
        SCOPED_TRACE(mode == 0700 ? "another user's runtime folder" : "world-writable");
        FolderEnv run("XDG_RUNTIME_DIR", m_run.Path().c_str());
        chmod(m_run.Path().c_str(), mode);
        const bool given = mode == 0777 || chown(m_run.Path().c_str(), kOtherUser, kOtherUser) == 0;
        const std::filesystem::path squat = ShmPathOf("Quordll_Quor_SharedInfo");
        if (!given || !MakeForeignFile(squat)) {
            GTEST_SKIP() << "giving files to another user needs root";
        }
        EXPECT_EQ(IpcFolder(), FindAccountPrivateFolder("kelmora-ipc").path);
        RecordingMessageService messages;
        {
            QuorHandle handle;
            EXPECT_EQ(handle.Init(false), 0);
        }
        EXPECT_TRUE(messages.Records().empty());
        std::filesystem::remove(squat);
        chown(m_run.Path().c_str(), geteuid(), getegid());
        chmod(m_run.Path().c_str(), 0700);
    }
}

// No folder of the user's own can be had (no runtime folder, no home): the objects are named
// in /dev/shm, where one made first by another user is named with its owner, and the message
// says why no folder was used.
TEST_F(SquattedAreaTest, WithoutAFolderOfItsOwnAForeignAreaIsNamedWithWhyNoFolderWasUsed) {
    const ThrowawayUser squatter("as");
    const ThrowawayUser victim("av");
    if (!squatter.Made() || !victim.Made()) {
        GTEST_SKIP() << "no other users can be made here: " << squatter.Why() << victim.Why();
    }
    const std::string ns = "sq" + std::to_string(getpid());
    const NamespaceRun run = RunSquatted(
        squatter, victim, {"/dev/shm/kelmora.%u." + ns + ".Quordll_Quor_SharedInfo"}, [&] {
            RecordingMessageService messages;
            QuorHandle handle;
            if (handle.Init(false) == 0 || messages.Texts().size() != 1) {
                return 1;
            }
            const std::string text = messages.Texts()[0];
            const bool told = text.find(ShmPathOf("Quordll_Quor_SharedInfo").string() +
                                        " (owned by user " + squatter.Name()) !=
                                  std::string::npos &&
                              text.find("/nonexistent") != std::string::npos;
            if (!told) {
                std::fprintf(stderr, "%s\n", text.c_str());
            }
            return told ? 0 : 2;
        });
    if (!run.made) {
        GTEST_SKIP() << "no /tmp of the test's own can be made here: " << run.why;
    }
    EXPECT_EQ(run.exitCode, 0);
}
