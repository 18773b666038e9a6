#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/file_set.h"
#include "base/files.h"
#include "support/file_bytes.h"
#include "support/pid_namespace.h"
#include "support/temp_dir.h"
#include "support/throwaway_user.h"

namespace {

// The files of the folder with their bytes.
std::map<std::string, std::string> Files(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? FileText(entry.path()) : "(not a file)";
    return files;
}

// An open folder, closed at the end of the scope.
struct Folder {
    explicit Folder(const std::filesystem::path& path) : fd(::open(path.c_str(), O_PATH | O_DIRECTORY)) {}
    ~Folder() { ::close(fd); }
    int fd;
};

// Saves "a" into the folder by a set and by a single atomic write.
const std::pair<const char*, std::function<bool(const std::filesystem::path&)>> kSaves[] = {
    {"a set",
     [](const std::filesystem::path& folder) {
         CFileSetWrite files;
         std::error_code ec;
         std::size_t failed = 0;
         return files.Add(folder, "a", "new a", ec) && files.Commit(ec, failed);
     }},
    {"an atomic write",
     [](const std::filesystem::path& folder) {
         std::error_code ec;
         return WriteFileAtomic(folder / "a", std::string_view("new a"), ec);
     }},
};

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
    // A folder in which another user may enter a folder of ours: the temporary folder when
    // every folder on its path lets others pass, else /tmp when that does; empty when neither
    // (a private TMPDIR is mode 0700).
    static std::filesystem::path FolderOthersReach() {
        const auto othersPass = [](const std::filesystem::path& folder) {
            for (auto at = std::filesystem::absolute(folder);; at = at.parent_path()) {
                struct stat st {};
                if (::stat(at.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
                    return false;
                if (at == at.parent_path())
                    return true;
            }
        };
        for (const auto& folder : {std::filesystem::temp_directory_path(),
                                   std::filesystem::path("/tmp")})
            if (othersPass(folder))
                return folder;
        return {};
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

// A user who owns neither the file nor may link it (protected hard links) cannot give a copy
// the file's owner: the save is refused before anything is replaced. Run as an unprivileged
// user in a folder of its own, with a file of another user in it.
TEST_F(FileSetFaults, AFileOfAnotherUserThatCannotBeLinkedRefusesTheSave) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::filesystem::path parent = FolderOthersReach();
    if (parent.empty())
        GTEST_SKIP() << "neither the temporary folder nor /tmp lets another user pass";
    TempDir dir(parent);
    const uid_t nobody = 65534;
    const auto folder = dir / "work";
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
    dir.Write("work/a", "old a");  // owned by root, 0644: nobody may read it but not link it
    dir.Write("work/b", "old b");
    ASSERT_EQ(::chown((folder / "b").c_str(), nobody, nobody), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(10);
        std::error_code ec;
        if (::link((folder / "a").c_str(), (folder / "probe").c_str()) == 0)
            ::_exit(11);  // protected hard links are off
        CFileSetWrite files;
        if (!files.Add(folder, "b", "new b", ec) || !files.Add(folder, "a", "new a", ec))
            ::_exit(12);
        std::size_t failed = 0;
        ::_exit(!files.Commit(ec, failed) && failed == 1 && ec == std::errc::operation_not_permitted
                    ? 0
                    : 13);
    }
    const int code = WaitForChild(child, std::chrono::seconds(30));
    if (code == 11)
        GTEST_SKIP() << "protected hard links are off on this machine";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Files(folder), (std::map<std::string, std::string>{{"a", "old a"}, {"b", "old b"}}));
    struct stat st {};
    ASSERT_EQ(::stat((folder / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

// A file kept by a copy (its link refused) and put back after a failed rename is the file it
// was: its owner, its permissions, and no set-user-id or set-group-id bit.
TEST_F(FileSetFaults, AFileKeptByACopyComesBackWithItsOwnerAndMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file another owner";
    TempDir dir;
    const auto a = dir.Write("a", "old a");
    ASSERT_EQ(::chown(a.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(a.c_str(), 06750), 0);
    CFileSetWrite::SetFaultHookForTesting([](const char* step, const std::string& name) {
        if (std::string(step) == "link" || (std::string(step) == "place" && name == "b"))
            return std::make_error_code(std::errc::io_error);
        return std::error_code();
    });
    CFileSetWrite files;
    std::error_code ec;
    std::size_t failed = 0;
    ASSERT_TRUE(files.Add(dir.Path(), "a", "new a", ec));
    ASSERT_TRUE(files.Add(dir.Path(), "b", "new b", ec));
    EXPECT_FALSE(files.Commit(ec, failed));
    CFileSetWrite::SetFaultHookForTesting(nullptr);
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(Files(dir.Path()), (std::map<std::string, std::string>{{"a", "old a"}}));
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// A file whose old version cannot be put back (a folder now stands at its name) keeps that old
// version beside it, as its only copy: NotPutBack names it, and no later save, of another
// program once the writer has ended, removes it.
TEST_F(FileSetFaults, AnOldVersionNotPutBackIsNamedAndNoLaterSaveRemovesIt) {
    TempDir dir;
    dir.Write("a", "old a");
    dir.Write("b", "old b");
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        CFileSetWrite::SetFaultHookForTesting([&](const char* step, const std::string& name) {
            if (std::string(step) == "place" && name == "c") {
                std::filesystem::remove(dir / "a");
                std::filesystem::create_directory(dir / "a");
                dir.Write("a/x", "x");
                return std::make_error_code(std::errc::io_error);
            }
            return std::error_code();
        });
        CFileSetWrite files;
        std::error_code ec;
        std::size_t failed = 0;
        for (const char* name : {"a", "b", "c"})
            if (!files.Add(dir.Path(), name, std::string("new ") + name, ec))
                ::_exit(10);
        if (files.Commit(ec, failed) || failed != 2 || files.NotPutBack().size() != 1)
            ::_exit(11);
        const auto& kept = files.NotPutBack()[0];
        ::_exit(kept.index == 0 && FileText(dir / kept.oldVersion) == "old a" ? 0 : 12);
    }
    ASSERT_EQ(WaitForChild(writer, std::chrono::seconds(30)), 0);
    CFileSetWrite files;
    std::error_code ec;
    std::size_t failed = 0;
    ASSERT_TRUE(files.Add(dir.Path(), "d", "d", ec) && files.Commit(ec, failed));
    ASSERT_TRUE(WriteFileAtomic(dir / "e", std::string_view("e"), ec));
    std::map<std::string, std::string> kept;
    for (const auto& [name, bytes] : Files(dir.Path()))
        if (IsTemporaryName(name) || name.starts_with(".a.old"))
            kept[name.substr(0, 6)] = bytes;
    EXPECT_EQ(kept, (std::map<std::string, std::string>{{".a.old", "old a"}}));
    EXPECT_EQ(FileText(dir / "b"), "old b");
}

// A file added by the caller's descriptor and replaced before the commit: the commit keeps
// the file that stands at the name then, and puts that one back when a later step fails.
TEST(FileSetWrite, AFileReplacedAfterItWasAddedByItsDescriptorIsTheOneKept) {
    TempDir dir;
    dir.Write("a", "old a");
    dir.Write("a2", "newer a");
    const int fd = ::open((dir / "a").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    CFileSetWrite files;
    std::error_code ec;
    const int folder = files.Folder(dir.Path(), ec);
    ASSERT_GE(folder, 0);
    ASSERT_TRUE(files.AddAt(folder, "a", "new a", ec, &st, fd));
    ASSERT_TRUE(files.AddAt(folder, "b", "new b", ec));
    std::filesystem::rename(dir / "a2", dir / "a");
    std::size_t failed = 0;
    {
        StepFaults faults({{"place", 1, std::errc::no_space_on_device}});
        EXPECT_FALSE(files.Commit(ec, failed));
    }
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(Files(dir.Path()), (std::map<std::string, std::string>{{"a", "newer a"}}));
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

// Files of the user, whatever they look like, and files of the temporary form of earlier
// versions whose writer is gone: no save removes them.
TEST(Leftovers, NoSaveRemovesAFileItDidNotMake) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    std::vector<std::string> mine = UserFilesLikeTemporaries();
    for (const std::string& file : {".a.tmp" + dead + "-0", ".a.old" + dead + "-1",
                                    ".a.tmp" + dead + "-123-0123456789abcdef",
                                    std::string(".a.old~0123456789abcdef~00000000"),
                                    std::string(".a.tmp-notes")})
        mine.push_back(file);
    for (const auto& [what, save] : kSaves) {
        SCOPED_TRACE(what);
        TempDir dir;
        std::map<std::string, std::string> expected = {{"a", "new a"}};
        dir.Write("a", "old a");
        for (const std::string& file : mine) {
            dir.Write(file, "mine");
            expected[file] = "mine";
        }
        ASSERT_TRUE(save(dir.Path()));
        EXPECT_EQ(Files(dir.Path()), expected);
    }
}

// The files a dead writer left go at the next save: a new version, and an old version that the
// file at its name still is or holds; a living writer's files and an old version that is the
// only copy stay.
TEST(Leftovers, ADeadWritersFilesGoAndALivingWritersAndAnOnlyCopyStay) {
    for (const auto& [what, save] : kSaves) {
        SCOPED_TRACE(what);
        TempDir dir;
        dir.Write("a", "old a");
        dir.Write(TemporaryName("a", "tmp"), "a dead writer's new a");
        dir.Write(TemporaryName("a", "old"), "old a");
        ASSERT_EQ(::link((dir / "a").c_str(), (dir / TemporaryName("a", "old")).c_str()), 0);
        const std::string onlyCopy = TemporaryName("a", "old");
        dir.Write(onlyCopy, "older a");
        const std::string ofNone = TemporaryName("gone", "old");
        dir.Write(ofNone, "old gone");
        Folder folder(dir.Path());
        std::error_code ec;
        HeldFile living;
        ASSERT_TRUE(living.Create(folder.fd, "a", "tmp", 0644, ec)) << ec.message();
        ASSERT_TRUE(save(dir.Path()));
        EXPECT_EQ(Files(dir.Path()),
                  (std::map<std::string, std::string>{{"a", "new a"},
                                                      {living.Name(), ""},
                                                      {onlyCopy, "older a"},
                                                      {ofNone, "old gone"}}));
        // A living writer's old version, and its new one once let go.
        HeldFile livingOld;
        ASSERT_TRUE(livingOld.Link(folder.fd, "a", ec)) << ec.message();
        living.Close();
        ASSERT_TRUE(save(dir.Path()));
        EXPECT_EQ(Files(dir.Path()),
                  (std::map<std::string, std::string>{{"a", "new a"},
                                                      {livingOld.Name(), "new a"},
                                                      {onlyCopy, "older a"},
                                                      {ofNone, "old gone"}}));
    }
}

// A save killed over read-only files leaves read-only leftovers: the same user's next save,
// who may not open them for writing, still removes a dead writer's new version and an old
// version that the file still is, and keeps a living writer's files and an only copy. Run as a
// user who is not root (root may write any file): as root, by a user made for the test.
TEST(Leftovers, ReadOnlyLeftoversOfADeadWriterGoForAUserWhoIsNotRoot) {
    TempDir dir;
    const auto folder = dir / "work";
    std::filesystem::create_directory(folder);
    const auto scenario = [&] {
        const auto plant = [&](const std::string& name, const std::string& bytes) {
            const auto path = folder / name;
            std::error_code ec;
            if (!WriteFileAtomic(path, std::string_view(bytes), ec))
                ::_exit(20);
            ::chmod(path.c_str(), 0444);
            return name;
        };
        plant("a", "old a");
        const std::string deadNew = plant(TemporaryName("a", "tmp"), "a dead writer's new a");
        const std::string deadOld = TemporaryName("a", "old");
        const std::string onlyCopy = plant(TemporaryName("a", "old"), "older a");
        if (::link((folder / "a").c_str(), (folder / deadOld).c_str()) != 0)
            return 21;
        Folder open(folder);
        std::error_code ec;
        HeldFile living;
        if (!living.Create(open.fd, "a", "tmp", 0444, ec))
            return 22;
        if (::access((folder / deadNew).c_str(), W_OK) == 0)
            return 23;  // the files are writable to this user: nothing is shown
        if (!kSaves[0].second(folder))
            return 24;
        const std::map<std::string, std::string> expected = {
            {"a", "new a"}, {living.Name(), ""}, {onlyCopy, "older a"}};
        return Files(folder) == expected ? 0 : 25;
    };
    int result = 0;
    if (::geteuid() != 0) {
        result = scenario();
    } else {
        const ThrowawayUser user("rol");
        if (!user.Made())
            GTEST_SKIP() << user.Why();
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        ASSERT_EQ(::chown(folder.c_str(), user.Uid(), user.Gid()), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            ::_exit(user.BecomeInChild() ? scenario() : 30);
        result = WaitForChild(child, std::chrono::seconds(30));
    }
    EXPECT_EQ(result, 0) << "left: " << testing::PrintToString(Files(folder));
}

// Another program's lock on a file that stands at a name holds no save up for long: the file
// is kept by a copy instead.
TEST(Leftovers, AnotherProgramsLockOnAFileHoldsNoSave) {
    TempDir dir;
    const auto a = dir.Write("a", "old a");
    const int other = ::open(a.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
    EXPECT_TRUE(kSaves[0].second(dir.Path()));
    ::close(other);
    EXPECT_EQ(Files(dir.Path()), (std::map<std::string, std::string>{{"a", "new a"}}));
}

// A writer in another pid namespace (a container sharing the folder) and one outside it save
// into one folder at the same time: neither fails the other.
TEST(Leftovers, WritersOfTwoPidNamespacesNeverFailEachOther) {
    TempDir dir;
    const int rounds = 300;
    const auto saves = [&](const char* name) {
        int failed = 0;
        for (int i = 0; i < rounds; ++i) {
            CFileSetWrite files;
            std::error_code ec;
            std::size_t index = 0;
            failed += !(files.Add(dir.Path(), name, std::to_string(i), ec) &&
                        files.Add(dir.Path(), std::string(name) + ".2", "x", ec) &&
                        files.Commit(ec, index));
            failed += !WriteFileAtomic(dir / (std::string(name) + ".3"), std::string_view("y"), ec);
        }
        return failed;
    };
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0)
        ::_exit(std::min(saves("host"), 100));
    const NamespaceRun run = RunInPidNamespace([&] { return std::min(saves("inside"), 100); },
                                               std::chrono::seconds(120));
    const int outside = WaitForChild(host, std::chrono::seconds(120));
    if (!run.made)
        GTEST_SKIP() << run.why;
    EXPECT_EQ(run.exitCode, 0) << "saves that failed inside the namespace";
    EXPECT_EQ(outside, 0) << "saves that failed outside it";
}

}  // namespace
