// The connection test window in the program: opened from the main menu on the demo project
// with its probe connected, and driven by command ids through the registry, as scripts do.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "app/app_strings.h"
#include "app/command_registry.h"
#include "app/main_frame.h"
#include "app/tarvis_app.h"
#include "conntest/connection_test.h"
#include "conntest/gui/ct_commands.h"
#include "conntest/gui/ct_frame.h"
#include "conntest/gui/ct_view.h"
#include "gui/conntest/ct_program_fixture.h"
#include "project/project.h"

namespace {

// The steps build on one another: open the window, load a net list, create patterns, learn from
// the board, then compare with what was learned. ASSERT stops at the first step that fails, as the
// later ones would have nothing to work on.
TEST_F(ConnectionTestInTheProgram, CommandIdsReachTheWindowThroughTheRegistry) {
    ASSERT_TRUE(StartOnDemo());
    ASSERT_TRUE(Project() && Project()->IsConsistencyPassed());
    ASSERT_TRUE(Execute(kCmdOpenConnectionTest));
    auto* frame = dynamic_cast<CConnectionTestFrame*>(
        m_app->GetDocument(DocumentKindId::ConnectionTest, false));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->windowTitle().startsWith("Connection Test - "));
    // The loop takes the ids as one run of numbers, so a command numbered outside these two ends
    // is not covered; 32863 lies inside them and is passed over.
    for (int id = kCmdCtOpenNetList; id <= kCmdCtCreatePatterns; ++id) {
        if (id != 32863) {
            EXPECT_TRUE(m_app->Commands().Has(id)) << id;
        }
    }

    const auto kxn =
        m_temp.Write("demo.kxn", "[Net]\r\n1, Dev0.IO(0) Dev0.IO(1), Dev1.A(0) Dev1.A(1)\r\n");
    // Queued before the command runs, since the command takes its file name from the queue.
    AnswerFileDialogs({kxn.string()});
    ASSERT_TRUE(Execute(kCmdCtOpenNetList));
    CConnectionTestWindow& window = frame->Window();
    ASSERT_EQ(window.Document().GetRowCount(), 1);
    window.View().SetCurSel(-1);
    ASSERT_TRUE(Execute(kCmdCtCreatePatterns));
    ASSERT_TRUE(Execute(kCmdCtLearnExpectedValues));
    ASSERT_TRUE(Execute(kCmdCtConnectionTest));
    // Two output pins give 2 x 2 = 4 patterns, one row each: 00, 01, 10, 11. Row 2 drives 10, and
    // the inputs read the same back, hence the "10" below.
    ASSERT_EQ(window.Document().GetRowCount(), 4);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(window.View().GetItemText(row, kColumnResult), "OK") << row;
    EXPECT_EQ(window.View().GetItemText(2, kColumnExpectedValue), "10");
    EXPECT_TRUE(Project()->IsModified());
}

// The command ids of a menu's entries (separators and submenus left out).
std::vector<int> EntryIds(const QMenu& menu) {
    std::vector<int> ids;
    // An entry whose action carries no number comes out as 0, so it still shows up in a
    // comparison.
    for (const QAction* action : menu.actions())
        if (!action->isSeparator() && !action->menu())
            ids.push_back(action->data().toInt());
    return ids;
}

TEST_F(ConnectionTestInTheProgram, ItsMenuBarHoldsTheSavesAndTheRunCommands) {
    ASSERT_TRUE(StartOnDemo());
    ASSERT_TRUE(Execute(kCmdOpenConnectionTest));
    ASSERT_TRUE(m_app->GetDocument(DocumentKindId::ConnectionTest, false));
    const std::vector<QMenu*> menus = m_app->GetMainFrame()->CurrentMenus();
    ASSERT_GE(menus.size(), 3u);
    EXPECT_EQ(menus[2]->title(), "&Connection Test");
    EXPECT_EQ(EntryIds(*menus[2]),
              (std::vector<int>{kCmdCtLearnExpectedValues, kCmdCtConnectionTest}));
    const std::vector<int> file = EntryIds(*menus[0]);
    const auto netList = std::find(file.begin(), file.end(), kCmdOpenNetList);
    // The entry itself and the two after it make 3. If it is missing, the distance is 0 and the
    // test stops before netList + 3 runs past the end.
    ASSERT_GE(std::distance(netList, file.end()), 3);
    EXPECT_EQ(std::vector<int>(netList + 1, netList + 3),
              (std::vector<int>{kCmdCtSaveNetList, kCmdCtSaveResults}));
}

}  // namespace
