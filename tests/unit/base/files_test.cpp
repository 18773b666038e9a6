/*
 * Runs the file helpers against a real file system and checks both what they return and what they
 * leave on disk. Many of the tests build a fresh TempDir, call WriteFileAtomic or ReadFileBytes,
 * then compare the bool, the error_code and the folder's contents. The write fault hook outlives
 * the call that sets it, so tests that set it clear it straight after the write. The random text
 * test needs a fork and a thread, because it checks state that each of them could share with the
 * main thread.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/string_table.h"
#include "base/text_file.h"
#include "support/temp_dir.h"

namespace {

TEST(Files, PlainFileNames) {
    struct Case {
        const char* name;
        bool plain;
    };
    // Dots matter only when they are the whole name: ".." is refused, but "..cbs" and "x..y" pass.
    // Either slash or a colon anywhere refuses the name.
    const Case cases[] = {{"a.cbs", true},    {"", false},       {".", false},
                          {"..", false},      {"../x", false},   {"a/b", false},
                          {"a\\b", false},    {"/etc", false},   {"C:x", false},
                          {"..cbs", true},    {"x..y", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsPlainFileName(c.name), c.plain);
    }
    EXPECT_FALSE(JoinPlainFileName("/lib", "../secret").has_value());
    EXPECT_EQ(*JoinPlainFileName("/lib", "a.cbs"), std::filesystem::path("/lib/a.cbs"));
}

TEST(Files, StoredBackslashPathsUseSeparators) {
    EXPECT_EQ(PathFromStored("dir\\sub\\a.py"), std::filesystem::path("dir/sub/a.py"));
    // A path that starts with a slash keeps its backslash, which is an ordinary file name
    // character on POSIX; the relative path above has its backslashes turned into separators.
    EXPECT_EQ(PathFromStored("/x/a\\b.py"), std::filesystem::path("/x/a\\b.py"));
}

// Random texts are drawn a batch at a time: a forked child draws none its parent draws, nor
// do two threads.
TEST(Files, RandomTextsDifferAcrossAForkAndThreads) {
    // Drawing before the fork gives the child a copy of a batch already in use. Without it, parent
    // and child would each start from nothing and the inherited case would go untested.
    RandomHexText();  // the batch is drawn
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child makes no gtest assertions and leaves through _exit, which skips the exit handlers
    // and static destructors copied from the parent. Its status tells whether all 128 bytes were
    // written.
    if (child == 0) {
        std::string drawn;
        for (int i = 0; i < 8; ++i) drawn += RandomHexText();
        ::_exit(::write(pipeFds[1], drawn.data(), drawn.size()) == 8 * 16 ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string childText(8 * 16, '\0');
    // 128 bytes fit in one atomic pipe write, so a single read gets them all. The parent has
    // closed its own write end by now, so a child that dies early gives end of file here and not a
    // hang.
    const ssize_t got = ::read(pipeFds[0], childText.data(), childText.size());
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(got, 8 * 16);
    std::vector<std::string> texts;
    // Cuts the child's output back into texts of 16 characters: i = 3 takes characters 48 to 63.
    for (int i = 0; i < 8; ++i) texts.push_back(childText.substr(16 * i, 16));
    for (int i = 0; i < 8; ++i) texts.push_back(RandomHexText());
    std::thread other([&] {
        for (int i = 0; i < 8; ++i) texts.push_back(RandomHexText());
    });
    // The vector has no lock. The join keeps it sound, as the main thread does not touch texts
    // while the other one appends.
    other.join();
    std::sort(texts.begin(), texts.end());
    // Sorting puts equal texts side by side, so reaching the end means that all 24 differ.
    EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());
}

TEST(Files, AtomicWriteReplacesWhole) {
    TempDir dir;
    std::error_code ec;
    const auto path = dir / "list.lst";
    ASSERT_TRUE(WriteFileAtomic(path, std::string_view("old"), ec));
    ASSERT_TRUE(WriteFileAtomic(path, std::string_view("new contents"), ec));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(path, bytes, ec));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new contents");
}

TEST(Files, FailedWriteLeavesOldFileAndNoTemporary) {
    TempDir dir;
    std::error_code ec;
    const auto path = dir / "list.lst";
    ASSERT_TRUE(WriteFileAtomic(path, std::string_view("old"), ec));
    SetWriteFaultHookForTesting(
        [](const std::filesystem::path&) { return std::make_error_code(std::errc::no_space_on_device); });
    EXPECT_FALSE(WriteFileAtomic(path, std::string_view("new"), ec));
    SetWriteFaultHookForTesting(nullptr);
    // Checked before the read below, which is handed the same ec.
    EXPECT_EQ(ec, std::errc::no_space_on_device);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(path, bytes, ec));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
    // A default directory_iterator is the end, so the distance counts entries: 1 means only
    // list.lst is there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// The one write of single files (project, waveform, pin list, BSDL library, results,
// settings): whatever stands at the name or is left in the folder, a failed write leaves the
// old file and nothing else, and says why. (It keeps no second link, so a refused link or the
// link limit does not touch it.)
TEST(Files, AFailedAtomicWriteLeavesTheOldFileAndSaysWhy) {
    // True only when the command exits with 0; it can fail for lack of privilege or of file system
    // support.
    const auto chattr = [](const std::filesystem::path& file, const char* flag) {
        return std::system(("chattr " + std::string(flag) + " '" + file.string() + "' 2>/dev/null")
                               .c_str()) == 0;
    };
    struct Case {
        const char* what;
        std::function<bool(const TempDir&)> prepare;  // false: the machine cannot make it
        int why;                                      // 0: written
    };
    const std::string pid = std::to_string(::getpid());
    const Case cases[] = {
        {"an immutable file", [&](const TempDir& dir) { return chattr(dir / "f", "+i"); },
         kIdsWhyNoRight},
        {"a folder at the name",
         [](const TempDir& dir) {
             // The loop has already written a file at f, and a directory cannot be created over
             // it.
             std::filesystem::remove(dir / "f");
             return std::filesystem::create_directory(dir / "f");
         },
         kIdsWhyFolderInTheWay},
        {"a full disk", [](const TempDir&) { return true; }, kIdsWhyDiskFull},
        {"files of the earlier temporary form under this process's id",
         [&](const TempDir& dir) {
             // Takes the names .f.tmp<pid>-0 to -63. The write must succeed although they exist,
             // and must leave them in place.
             for (int n = 0; n < 64; ++n) dir.Write(".f.tmp" + pid + "-" + std::to_string(n), "x");
             return true;
         },
         0},
    };
    // Collected and reported after the loop, because GTEST_SKIP returns from the test at once and
    // would drop the remaining cases.
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("f", "old");
        if (!c.prepare(dir)) {
            skipped += std::string(c.what) + ": chattr +i is not supported here. ";
            continue;
        }
        // Listed after prepare, so that whatever it made counts as already there. Both listings
        // are sorted because directory iteration has no set order.
        std::vector<std::string> before;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            before.push_back(entry.path().filename().string());
        std::sort(before.begin(), before.end());
        if (c.why == kIdsWhyDiskFull)
            SetWriteFaultHookForTesting([](const std::filesystem::path&) {
                return std::make_error_code(std::errc::no_space_on_device);
            });
        std::error_code ec;
        const bool written = WriteFileAtomic(dir / "f", std::string_view("new"), ec);
        SetWriteFaultHookForTesting(nullptr);
        // An immutable file cannot be deleted, so the flag is cleared before the folder goes away.
        // For the other cases the result does not matter.
        chattr(dir / "f", "-i");
        std::vector<std::string> after;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            after.push_back(entry.path().filename().string());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << "nothing left behind, nothing removed";
        std::vector<std::uint8_t> bytes;
        std::error_code read;
        // The result is not checked, since f is a folder in one case. A separate error code keeps
        // ec for the message below.
        ReadFileBytes(dir / "f", bytes, read);
        EXPECT_EQ(written, c.why == 0);
        if (c.why == 0) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");
        } else {
            EXPECT_EQ(CannotWriteMessage("f", ec),
                      FormatString(kIdsWriteRefused, "f", LoadString(c.why).c_str()));
            if (c.why != kIdsWhyFolderInTheWay) {
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
            }
        }
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// A link at the name is replaced by the file, never followed: what it points at is untouched,
// and its permissions are not the new file's.
TEST(Files, AnAtomicWriteReplacesALinkAndLeavesItsTarget) {
    TempDir dir;
    const auto target = dir.Write("target", "theirs");
    // Set-user-ID plus owner-only access: a mode copied from the target would differ visibly from
    // the default one.
    ASSERT_EQ(::chmod(target.c_str(), 04700), 0);
    std::filesystem::create_symlink(target, dir / "f");
    std::error_code ec;
    ASSERT_TRUE(WriteFileAtomic(dir / "f", std::string_view("new"), ec));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "f"));
    // umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
    // With a mask of 022 this expects 0644. Masking with 07777 keeps the set-id bits in the
    // comparison.
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask) << "the default mode";
    // A regular file's permissions are kept, its set-id bits are not.
    const auto file = dir.Write("g", "old");
    // 06640 is both set-id bits (06000) on top of 0640, and only the 0640 may survive the write.
    ASSERT_EQ(::chmod(file.c_str(), 06640), 0);
    ASSERT_TRUE(WriteFileAtomic(file, std::string_view("new"), ec));
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(target, bytes, ec));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "theirs");
}

TEST(Files, WriteIntoMissingFolderFails) {
    TempDir dir;
    std::error_code ec;
    EXPECT_FALSE(WriteFileAtomic(dir / "no" / "x", std::string_view("a"), ec));
    EXPECT_TRUE(ec);
}

TEST(Files, ReadingAFifoFailsWithoutBlocking) {
    TempDir dir;
    const auto fifo = dir / "list.lst";
    // A plain blocking open of a FIFO for reading waits for a writer. None ever comes here, so
    // such an open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::error_code ec;
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(ReadFileBytes(fifo, bytes, ec));
    EXPECT_TRUE(ec);
}

TEST(Files, ReadsLargeAndEmptyFilesWhole) {
    TempDir dir;
    std::string big(200000, 'x');
    // One odd byte deep inside the file shows up blocks that are lost, repeated or out of order.
    big[123456] = 'y';
    std::error_code ec;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(dir.Write("big", big), bytes, ec));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
    // bytes still holds the 200000 bytes of the first read, so this also shows that old contents
    // are dropped.
    ASSERT_TRUE(ReadFileBytes(dir.Write("empty", ""), bytes, ec));
    EXPECT_TRUE(bytes.empty());
}

TEST(Files, ReadingAFolderFails) {
    TempDir dir;
    std::error_code ec;
    std::vector<std::uint8_t> bytes;
    // Linux lets a folder be opened read-only, so a successful open does not prove that there is
    // something to read.
    EXPECT_FALSE(ReadFileBytes(dir.Path(), bytes, ec));
    EXPECT_TRUE(ec);
}

// A sparse file over the limit is refused from its size, before any byte is read; CTextFile
// refuses it the same way.
TEST(Files, AFileOverTheLimitIsRefusedBeforeItIsRead) {
    // The message compared below is the English text.
    SetLanguage(Language::English);
    TempDir dir;
    const auto path = dir / "big.kxn";
    constexpr std::uint64_t kLimit = 64 * 1024 * 1024;
    dir.Write("big.kxn", "");
    // Growing the file writes no data, and one byte over the limit is the smallest size that must
    // be refused.
    std::filesystem::resize_file(path, kLimit + 1);
    std::error_code ec;
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(ReadFileBytes(path, bytes, kLimit, ec));
    EXPECT_EQ(ec, std::errc::file_too_large);
    EXPECT_TRUE(bytes.empty());
    CTextFile text;
    EXPECT_FALSE(text.Open(path, kLimit));
    EXPECT_EQ(text.GetOpenError(), std::errc::file_too_large);
    EXPECT_EQ(FileTooLargeMessage(path, kLimit),
              path.string() +
                  " is larger than 64 MB, more than such a file can hold: it was not "
                  "read.");

    // A size equal to the limit is accepted: 10 bytes with a limit of 10. The same CTextFile opens
    // it after its earlier refusal.
    std::filesystem::resize_file(path, 10);
    EXPECT_TRUE(ReadFileBytes(path, bytes, 10, ec));
    EXPECT_EQ(bytes.size(), 10u);
    EXPECT_TRUE(text.Open(path, 10));
}

}  // namespace
