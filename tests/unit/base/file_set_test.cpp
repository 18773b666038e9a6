#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "base/file_set.h"
#include "base/files.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

// The files of the folder with their bytes.
std::map<std::string, std::string> Files(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? FileText(entry.path()) : "(not a file)";
    return files;
}

TEST(FileSetWrite, PutsEveryFileInPlaceOnlyAtTheCommit) {
    TempDir dir;
    dir.Write("a", "old a");
    CFileSetWrite files;
    std::error_code ec;
    ASSERT_TRUE(files.Add(dir.Path(), "a", "new a", ec)) << ec.message();
    ASSERT_TRUE(files.Add(dir.Path(), "b", "new b", ec)) << ec.message();
    EXPECT_EQ(FileText(dir / "a"), "old a");
    EXPECT_FALSE(std::filesystem::exists(dir / "b"));
    std::size_t failed = 0;
    ASSERT_TRUE(files.Commit(ec, failed)) << ec.message();
    EXPECT_EQ(Files(dir.Path()),
              (std::map<std::string, std::string>{{"a", "new a"}, {"b", "new b"}}));
}

TEST(FileSetWrite, ASetNotCommittedLeavesNothingBehind) {
    TempDir dir;
    dir.Write("a", "old a");
    std::error_code ec;
    {
        CFileSetWrite files;
        ASSERT_TRUE(files.Add(dir.Path(), "a", "new a", ec));
        EXPECT_FALSE(files.Add(dir.Path(), "../b", "b", ec));
        EXPECT_EQ(ec, std::errc::invalid_argument);
        std::filesystem::create_directory(dir / "c");
        EXPECT_FALSE(files.Add(dir.Path(), "c", "c", ec));
        EXPECT_EQ(ec, std::errc::is_a_directory);
        EXPECT_FALSE(files.Add(dir / "none", "d", "d", ec));
        EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    }
    EXPECT_EQ(Files(dir.Path()),
              (std::map<std::string, std::string>{{"a", "old a"}, {"c", "(not a file)"}}));
}

// A rename that fails after others were done puts back what they replaced.
TEST(FileSetWrite, AFailedRenamePutsBackTheFilesAlreadyReplaced) {
    TempDir dir;
    dir.Write("a", "old a");
    CFileSetWrite files;
    std::error_code ec;
    ASSERT_TRUE(files.Add(dir.Path(), "a", "new a", ec));
    ASSERT_TRUE(files.Add(dir.Path(), "b", "new b", ec));
    ASSERT_TRUE(files.Add(dir.Path(), "c", "new c", ec));
    // A folder that comes after the check: the rename of "c" fails.
    std::filesystem::create_directory(dir / "c");
    dir.Write("c/inside", "x");
    std::size_t failed = 0;
    EXPECT_FALSE(files.Commit(ec, failed));
    EXPECT_TRUE(ec);
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(Files(dir.Path()),
              (std::map<std::string, std::string>{{"a", "old a"}, {"c", "(not a file)"}}));
}

// Fails the chosen steps of a commit: the n-th call of a step (counted from 0), or every call.
class StepFaults {
public:
    struct Fault {
        std::string step;
        int call;  // -1: every call
        std::errc error;
    };
    explicit StepFaults(std::vector<Fault> faults) : m_faults(std::move(faults)) {
        CFileSetWrite::SetFaultHookForTesting([this](const char* step, const std::string&) {
            const int call = m_calls[step]++;
            for (const Fault& fault : m_faults)
                if (fault.step == step && (fault.call < 0 || fault.call == call))
                    return std::make_error_code(fault.error);
            return std::error_code();
        });
    }
    ~StepFaults() { CFileSetWrite::SetFaultHookForTesting(nullptr); }

private:
    std::vector<Fault> m_faults;
    std::map<std::string, int> m_calls;
};

// Whatever step of a commit fails, every target is as it was and nothing else is left; a
// refused link alone is made up for by a copy and the set is written.
TEST(FileSetWrite, AnyFailingStepLeavesEveryTargetAsItWas) {
    const std::vector<std::string> names = {"a", "b", "c"};
    int cases = 0;
    for (int existing = 0; existing < 8; ++existing) {
        for (const bool linksRefused : {false, true}) {
            std::vector<std::vector<StepFaults::Fault>> plans;
            for (int k = 0; k < 3; ++k) {
                plans.push_back({{"place", k, std::errc::no_space_on_device}});
                plans.push_back({{"copy", k, std::errc::no_space_on_device}});
            }
            plans.push_back({});
            for (auto plan : plans) {
                if (linksRefused)
                    plan.push_back({"link", -1, std::errc::operation_not_permitted});
                SCOPED_TRACE(testing::Message() << "existing " << existing << " links refused "
                                                << linksRefused << " case " << ++cases);
                TempDir dir;
                std::map<std::string, std::string> before;
                for (int i = 0; i < 3; ++i)
                    if (existing & (1 << i))
                        before[names[i]] = FileText(dir.Write(names[i], "old " + names[i]));
                CFileSetWrite files;
                std::error_code ec;
                for (const std::string& name : names)
                    ASSERT_TRUE(files.Add(dir.Path(), name, "new " + name, ec)) << ec.message();
                std::size_t failed = 0;
                bool committed = false;
                {
                    StepFaults faults(plan);
                    committed = files.Commit(ec, failed);
                }
                // A copy is made only where a link is refused; a failing copy or rename fails
                // the set.
                const bool copies = linksRefused && existing != 0;
                bool mustFail = false;
                for (const auto& fault : plan)
                    if (fault.step == "place" || (fault.step == "copy" && copies &&
                                                  fault.call < __builtin_popcount(existing)))
                        mustFail = true;
                ASSERT_EQ(committed, !mustFail) << ec.message();
                std::map<std::string, std::string> after;
                for (const std::string& name : names) after[name] = "new " + name;
                EXPECT_EQ(Files(dir.Path()), committed ? after : before);
            }
        }
    }
}

// A file that cannot be linked is copied before anything is replaced: a target of another user
// under protected hard links (a user who does not own the file), one at the link limit, an
// immutable one. When a later rename fails, every old file is back.
class FileSetFaults : public testing::Test {
protected:
    // Sets or clears the immutable flag; false where the file system has none.
    static bool Immutable(const std::filesystem::path& file, bool on) {
        const std::string command =
            std::string("chattr ") + (on ? "+i '" : "-i '") + file.string() + "' 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
};

TEST_F(FileSetFaults, AFileAtTheLinkLimitIsCopied) {
    TempDir dir;
    dir.Write("a", "old a");
    dir.Write("b", "old b");
    dir.Write("c", "old c");
    std::filesystem::create_directory(dir / "links");
    int links = 1;
    while (::link((dir / "b").c_str(), (dir / "links" / std::to_string(links)).c_str()) == 0)
        ++links;
    if (errno != EMLINK)
        GTEST_SKIP() << "no link limit reached on this file system: " << std::strerror(errno);
    const bool immutable = Immutable(dir / "c", true);
    {
        CFileSetWrite files;
        std::error_code ec;
        for (const char* name : {"a", "b", "c"})
            ASSERT_TRUE(files.Add(dir.Path(), name, std::string("new ") + name, ec))
                << ec.message();
        std::size_t failed = 0;
        if (immutable) {
            EXPECT_FALSE(files.Commit(ec, failed));
            EXPECT_EQ(failed, 2u);
            EXPECT_EQ(ec, std::errc::operation_not_permitted);
        } else {
            EXPECT_TRUE(files.Commit(ec, failed)) << ec.message();
        }
    }
    if (immutable)
        Immutable(dir / "c", false);
    std::filesystem::remove_all(dir / "links");
    const std::map<std::string, std::string> old = {{"a", "old a"}, {"b", "old b"}, {"c", "old c"}};
    const std::map<std::string, std::string> written = {
        {"a", "new a"}, {"b", "new b"}, {"c", "new c"}};
    EXPECT_EQ(Files(dir.Path()), immutable ? old : written);
    if (!immutable)
        GTEST_SKIP() << "chattr +i is not supported here: the rename that fails is not made";
}

// The case of a user who owns neither the file nor may link it (protected hard links): run as
// an unprivileged user in a folder of its own, with the files of another user in it.
TEST_F(FileSetFaults, AFileOfAnotherUserIsCopiedAndComesBackAfterAFailedRename) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    const uid_t nobody = 65534;
    const auto folder = dir / "work";
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
    dir.Write("work/a", "old a");  // owned by root, 0644: nobody may read it but not link it
    dir.Write("work/b", "old b");
    ASSERT_EQ(::chown((folder / "b").c_str(), nobody, nobody), 0);
    if (!Immutable(folder / "b", true))
        GTEST_SKIP() << "chattr +i is not supported here";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(10);
        std::error_code ec;
        if (::link((folder / "a").c_str(), (folder / "probe").c_str()) == 0)
            ::_exit(11);  // protected hard links are off
        CFileSetWrite files;
        if (!files.Add(folder, "a", "new a", ec) || !files.Add(folder, "b", "new b", ec))
            ::_exit(12);
        std::size_t failed = 0;
        ::_exit(!files.Commit(ec, failed) && failed == 1 ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    Immutable(folder / "b", false);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 11)
        GTEST_SKIP() << "protected hard links are off on this machine";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Files(folder), (std::map<std::string, std::string>{{"a", "old a"}, {"b", "old b"}}));
}

// A link or something else that is not a regular file at a name is never followed nor replaced.
TEST(FileSetWrite, ALinkOrAFifoAtANameIsRefused) {
    TempDir dir;
    dir.Write("target", "keep");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    CFileSetWrite files;
    std::error_code ec;
    EXPECT_FALSE(files.Add(dir.Path(), "link", "new", ec));
    EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(files.Add(dir.Path(), "fifo", "new", ec));
    EXPECT_EQ(ec, std::errc::no_such_device_or_address);
    ASSERT_TRUE(files.Add(dir.Path(), "x", "new", ec));
    EXPECT_FALSE(files.Add(dir.Path(), "x", "other", ec)) << "one name twice in a set";
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_EQ(FileText(dir / "target"), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
}

// Temporary files whose writer is gone, whatever its process id now belongs to, are removed by
// the next write into their folder and never block it; a living writer's are kept.
TEST(FileSetWrite, LeftoversOfDeadWritersAreRemovedAndBlockNothing) {
    TempDir dir;
    dir.Write("a", "old a");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string self = std::to_string(::getpid());
    const std::string dead = std::to_string(child);
    const std::vector<std::string> leftovers = {
        ".a.tmp" + self + "-0",  // the earlier form, under this process's own id
        ".a.old" + self + "-1",
        ".a.tmp" + dead + "-0",
        ".a.tmp" + dead + "-123-0123456789abcdef",
        ".a.old" + self + "-1-0123456789abcdef",  // this process's id, another start time
    };
    for (const std::string& file : leftovers) dir.Write(file, "leftover");
    const std::string living = TemporaryName("a", "tmp");
    dir.Write(living, "a writer at work");
    dir.Write(".a.tmp-notes", "not a temporary name");
    CFileSetWrite files;
    std::error_code ec;
    ASSERT_TRUE(files.Add(dir.Path(), "a", "new a", ec)) << ec.message();
    std::size_t failed = 0;
    ASSERT_TRUE(files.Commit(ec, failed)) << ec.message();
    EXPECT_EQ(Files(dir.Path()),
              (std::map<std::string, std::string>{{"a", "new a"},
                                                  {living, "a writer at work"},
                                                  {".a.tmp-notes", "not a temporary name"}}));
}

}  // namespace
