// The folder of the user's own for names no other user may make first: the runtime folder
// when it is the user's own, else below the home folder; each refusal names its folder.
#include "base/private_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/env_setting.h"
#include "support/temp_dir.h"

namespace {

constexpr uid_t kOtherUser = 4242;

enum class Runtime { kOwn, kUnset, kOtherUsers, kWorldWritable, kLink };

struct FolderCase {
    const char* name;
    Runtime runtime;
    bool underRuntime;   // the folder is the runtime folder's, else the home folder's
    const char* told;    // in the problem text
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class PrivateFolderTest : public ::testing::TestWithParam<FolderCase> {};

std::string Host() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

}  // namespace

TEST_P(PrivateFolderTest, RuntimeFolderOnlyWhenItIsTheUsersOwn) {
    const FolderCase& c = GetParam();
    TempDir run;
    TempDir home;
    const std::filesystem::path runtime = run / "runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    EnvSetting homeSetting("HOME", home.Path().c_str());
    std::filesystem::path given = runtime;
    if (c.runtime == Runtime::kOtherUsers && chown(runtime.c_str(), kOtherUser, kOtherUser) != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    if (c.runtime == Runtime::kWorldWritable) {
        ASSERT_EQ(chmod(runtime.c_str(), 0777), 0);
    }
    if (c.runtime == Runtime::kLink) {
        given = run / "link";
        std::filesystem::create_directory_symlink(runtime, given);
    }
    EnvSetting runSetting("XDG_RUNTIME_DIR", c.runtime == Runtime::kUnset ? nullptr : given.c_str());

    const PrivateFolder folder = FindPrivateUserFolder("kelmora-t");
    const std::string expected = c.underRuntime
                                     ? runtime.string() + "/kelmora-t"
                                     : home.Path().string() + "/.cache/kelmora-t-" + Host();
    EXPECT_EQ(folder.path, expected);
    EXPECT_NE(folder.problem.find(c.told), std::string::npos) << folder.problem;
    struct stat st = {};
    ASSERT_EQ(lstat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    Runtimes, PrivateFolderTest,
    ::testing::Values(FolderCase{"OwnRuntimeFolder", Runtime::kOwn, true, ""},
                      FolderCase{"NoRuntimeFolder", Runtime::kUnset, false, ""},
                      FolderCase{"RuntimeFolderOfAnotherUser", Runtime::kOtherUsers, false,
                                 "runtime (owned by uid 4242)"},
                      FolderCase{"WorldWritableRuntimeFolder", Runtime::kWorldWritable, false,
                                 "runtime (others may write it, mode 0777)"},
                      FolderCase{"RuntimeFolderALink", Runtime::kLink, false,
                                 "link (not a folder)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder below the home made first by another user is refused and named: nothing is left.
TEST(PrivateFolder, FolderOfAnotherUserBelowTheHomeIsRefusedAndNamed) {
    TempDir home;
    EnvSetting homeSetting("HOME", home.Path().c_str());
    EnvSetting runSetting("XDG_RUNTIME_DIR", nullptr);
    const std::filesystem::path cache = home / ".cache";
    const std::filesystem::path squat = cache / ("kelmora-t-" + Host());
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(squat.c_str(), 0700), 0);
    if (chown(squat.c_str(), kOtherUser, kOtherUser) != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    const PrivateFolder folder = FindPrivateUserFolder("kelmora-t");
    EXPECT_EQ(folder.path, "");
    EXPECT_NE(folder.problem.find(squat.string() + " (owned by uid 4242)"), std::string::npos)
        << folder.problem;
}

// A process finds its folder once: a script that changes HOME or XDG_RUNTIME_DIR later does
// not make it remove in one folder what it made in another.
TEST(PrivateFolder, StaysWhereItWasFirstFoundWhenTheEnvironmentChanges) {
    TempDir first;
    TempDir second;
    ForgetPrivateUserFolders();
    std::string found;
    {
        EnvSetting runSetting("XDG_RUNTIME_DIR", first.Path().c_str());
        found = PrivateUserFolder("kelmora-c").path;
        EnvSetting movedRun("XDG_RUNTIME_DIR", second.Path().c_str());
        EnvSetting movedHome("HOME", second.Path().c_str());
        EXPECT_EQ(PrivateUserFolder("kelmora-c").path, found);
    }
    EXPECT_EQ(found, first.Path().string() + "/kelmora-c");
    ForgetPrivateUserFolders();
}
