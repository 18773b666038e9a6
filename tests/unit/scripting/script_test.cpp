/*
 * Tests how a script's path is split into folder and file name and given back whole.
 */
#include <gtest/gtest.h>

#include "project/script.h"

namespace {

TEST(Script, SplitsAtTheLastSeparatorAndJoinsBackUnchanged) {
    struct Case {
        const char* path;
        const char* folder;
        const char* file;
    };
    // Slash and backslash both separate, and the last of either kind decides. "/top.py" has an
    // empty folder yet must get its leading slash back.
    const Case cases[] = {
        {"/home/ann/scripts/run.py", "/home/ann/scripts", "run.py"},
        {"C:\\work\\scripts\\run.py", "C:\\work\\scripts", "run.py"},
        {"/top.py", "", "top.py"},
        {"/home/ann/", "/home/ann", ""},
        {"mixed\\dir/last.py", "mixed\\dir", "last.py"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CScript script(c.path);
        EXPECT_EQ(script.GetFolder(), c.folder);
        EXPECT_EQ(script.GetFileName(), c.file);
        EXPECT_EQ(script.GetFullPath(), c.path);
    }
}

// The folder is empty here as it is for "/top.py", so the folder and file name alone can't tell
// the two paths apart.
TEST(Script, PathWithoutFolderKeepsItsFullPathInsteadOfGainingALeadingSeparator) {
    const CScript script("run.py");
    EXPECT_EQ(script.GetFolder(), "");
    EXPECT_EQ(script.GetFileName(), "run.py");
    EXPECT_EQ(script.GetFullPath(), "run.py");
}

}  // namespace
