/*
 * Pins down how one text, given to the constructor, Rename or SetPathsFromNetList, decides a
 * connection test's name, folder and file paths. A table of texts covers construction; another
 * test walks one object through successive changes, so each step starts from the paths the last
 * one left; the remaining one watches the names sent to listeners.
 */
#include <gtest/gtest.h>

#include "conntest/connection_test.h"
#include "unit/conntest/ct_test_host.h"

namespace {

// "text" goes to the constructor and the fields after it are what the getters must return. "name"
// becomes the end of the GoogleTest name, so it must be unique and hold only letters, digits and
// underscores.
struct PathCase {
    const char* name;
    const char* text;
    const char* testName;
    const char* folder;
    const char* netList;
    const char* dataList;
    const char* results;
};

class ConnectionTestPaths : public testing::TestWithParam<PathCase> {};

// A dot in the name counts as an extension: "a.b" gets no ".kxn", and "nets.rev" gives the results
// path "/x/nets.rev" without ".csv".
TEST_P(ConnectionTestPaths, ComeFromTheConstructorsText) {
    const PathCase& c = GetParam();
    const CConnectionTest test(c.text, nullptr);
    EXPECT_EQ(test.GetName(), c.testName);
    EXPECT_EQ(test.GetFolder(), c.folder);
    EXPECT_EQ(test.GetNetListPath(), c.netList);
    EXPECT_EQ(test.GetDataListPath(), c.dataList);
    EXPECT_EQ(test.GetResultPath(), c.results);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionTestPaths,
    testing::Values(
        PathCase{"DefaultName", "test 4", "test 4", "", "test 4.kxn", "test 4.kxv", "test 4.csv"},
        PathCase{"NameWithDot", "a.b", "a.b", "", "a.b", "a.b", "a.b"},
        PathCase{"TwoExtensions", "/x/nets.rev.kxn", "nets.rev", "/x", "/x/nets.rev.kxn",
                 "/x/nets.rev.kxv", "/x/nets.rev"},
        PathCase{"StoredBackslashPath", "C:\\x\\nets.rev.kxn", "nets.rev", "C:\\x",
                 "C:\\x\\nets.rev.kxn", "C:\\x\\nets.rev.kxv", "C:\\x\\nets.rev"},
        PathCase{"SeparatorOnlyFirst", "\\nets.kxn", "\\nets.kxn", "", "\\nets.kxn", "\\nets.kxn",
                 "\\nets.kxn"},
        PathCase{"DotFileKeepsItsName", "/x/.kxn", ".kxn", "/x", "/x/.kxn", "/x/.kxn.kxv", "/x/.kxn"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectionTestPaths, SavingUnderAPathRenamesAndRenamingClearsThePaths) {
    CConnectionTest test("test 4", nullptr);
    test.SetPathsFromNetList("C:\\t\\bus.kxn");
    EXPECT_EQ(test.GetName(), "bus");
    EXPECT_EQ(test.GetDataListPath(), "C:\\t\\bus.kxv");
    test.SetResultPath("/r/out.csv");
    EXPECT_EQ(test.GetResultPath(), "C:\\t\\bus.csv") << "beside the net list, not as stored";

    // A bare name drops both the folder and the stored results path, so the net list and results
    // paths fall back to the name plus an extension.
    test.Rename("other");
    EXPECT_EQ(test.GetName(), "other");
    EXPECT_EQ(test.GetFolder(), "");
    EXPECT_EQ(test.GetNetListPath(), "other.kxn");
    EXPECT_EQ(test.GetResultPath(), "other.csv");

    test.Rename("/home/ann/board.kxn");
    EXPECT_EQ(test.GetName(), "board");
    EXPECT_EQ(test.GetNetListPath(), "/home/ann/board.kxn");
    EXPECT_EQ(test.GetDataListPath(), "/home/ann/board.kxv");

    // A net list path is kept as given: "plain" gets no ".kxn", while Rename("other") above gave
    // "other.kxn".
    test.SetPathsFromNetList("plain");
    EXPECT_EQ(test.GetName(), "plain");
    EXPECT_EQ(test.GetNetListPath(), "plain");
}

TEST(ConnectionTestPaths, RenameTellsTheNameListeners) {
    NameRecorder listener;
    CConnectionTest test("test 1", nullptr);
    test.AddChangeNameListener(&listener);
    test.Rename("/a/b.kxn");
    test.Rename("c");
    EXPECT_EQ(listener.names, (std::vector<std::string>{"b", "c"}));
    test.RemoveChangeNameListener(&listener);
}

}  // namespace
