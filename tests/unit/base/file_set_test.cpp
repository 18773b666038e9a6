#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/file_set.h"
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

}  // namespace
