// Recent files in the File menu: files of one name in several folders can be told apart.
#include <gtest/gtest.h>

#include "app/recent_file_label.h"

namespace {

TEST(RecentFileLabel, ShowsThePathShortenedAndEscaped) {
    struct Case {
        const char* name;
        int k;
        const char* path;
        const char* label;
    };
    const QString home = "/home/ann";
    // The position is zero-based and the label shows it plus one. The home folder becomes ~ just
    // where a whole folder name matches, so /home/anna stays as it is. In the last case the path
    // comes out at 60 characters: 42 from the front, three dots, then the slash and file name in
    // 15.
    const Case cases[] = {
        {"under home", 0, "/home/ann/boards/demo.kxs", "&1 ~/boards/demo.kxs"},
        {"another folder", 1, "/srv/lab/demo.kxs", "&2 /srv/lab/demo.kxs"},
        {"a folder only starting like home", 2, "/home/anna/demo.kxs", "&3 /home/anna/demo.kxs"},
        {"ampersand", 3, "/srv/R&D/demo.kxs", "&4 /srv/R&&D/demo.kxs"},
        {"long path keeps the file name", 0,
         "/srv/projects/customer-boards/2026/rev-c/bring-up/jtag/chain/main-board.kxs",
         "&1 /srv/projects/customer-boards/2026/rev-c/b.../main-board.kxs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecentFileLabel(c.k, c.path, home).toStdString(), c.label);
    }
}

}  // namespace
