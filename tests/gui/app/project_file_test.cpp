// Projects created, saved, closed and opened again through the main-menu commands, the tree
// they show, and the recent-file list.
#include <gtest/gtest.h>

#include <QTreeView>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app/project_tree.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "conntest/connection_test.h"
#include "pin_status/port_list.h"
#include "project/project.h"
#include "waveform/wave_view_pattern.h"

namespace {

using ProjectFileTest = AppFixture;

// The tree as text: one line per node, indented by depth, " +" on expanded nodes with
// children. Ports are counted rather than listed.
std::vector<std::string> TreeLines(CProjectView& view) {
    std::vector<std::string> lines;
    CProjectTreeModel& model = view.Model();
    // A std::function, because the lambda has to call itself by name for the children.
    std::function<void(const CTreeNode*, int)> walk = [&](const CTreeNode* node, int depth) {
        // Ports add no line of their own; their parent counts them below, each comparison adding 0
        // or 1.
        if (node->kind == TreeNodeKind::Port)
            return;
        std::string line(depth * 2, ' ');
        line += node->label.toStdString();
        std::size_t ports = 0;
        for (const auto& child : node->children) ports += child->kind == TreeNodeKind::Port;
        if (ports)
            line += " [" + std::to_string(ports) + " ports]";
        // The mark needs both children and expansion, so a collapsed device with ports ends in
        // "[18 ports]", and an empty folder never gets " +" whatever its state in the view.
        if (!node->children.empty() && view.Tree().isExpanded(model.IndexOf(node)))
            line += " +";
        lines.push_back(line);
        for (const auto& child : node->children) walk(child.get(), depth + 1);
    };
    // With no project open there is no root, and the result is empty.
    if (model.Root())
        walk(model.Root(), 0);
    return lines;
}

// The demo project with one object in every list of the project.
void FillEveryList(CProject& project, const std::filesystem::path& script) {
    // Each call adds exactly one object, which the expected tree relies on ("wave 1", "list 1",
    // "test 1"). The first device must have at least two ports for the group.
    project.NewPortList();
    project.NewWavePattern();
    project.NewConnectionTest();
    project.AddScript(script.string());
    const auto& u1 = project.GetBoard().GetDevices()[0]->GetPorts();
    project.AddGroup("BUS", {u1[0], u1[1]}, 0);
}

TEST_F(ProjectFileTest, SavedProjectOpensAgainWithEveryList) {
    ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
    FillEveryList(*Project(), m_temp.Write("blink.py", "print(1)\n"));
    const auto saved = m_temp / "board.kxs";
    // The answer is set before the command runs, because the command asks for the file name while
    // it executes.
    AnswerFileDialogs({saved.string()});
    ASSERT_TRUE(Execute(kCmdSaveProjectAs));
    ASSERT_TRUE(Execute(kCmdCloseProject));
    // Closing must leave neither project nor tree, so what is compared after the next open can
    // only come from the saved file.
    EXPECT_EQ(Project(), nullptr);
    EXPECT_EQ(m_app->View().Model().Root(), nullptr);

    AnswerFileDialogs({saved.string()});
    ASSERT_TRUE(Execute(kCmdOpenProject));
    ASSERT_NE(Project(), nullptr);
    EXPECT_FALSE(Project()->IsModified());
    EXPECT_EQ(m_app->ProjectPath(), saved.string());
    // The root reads "board" after board.kxs, not "demo", and has no " *" because the project is
    // unmodified. Folders with content come up expanded, while devices stay collapsed and show
    // just their port counts.
    EXPECT_EQ(
        TreeLines(m_app->View()),
        (std::vector<std::string>{
            "board +", "  Halyard Probe [S/N DEMO0001]: 1.04MHz: Not connected",
            "  Waveform Display +", "    wave 1", "  Pin Status List +", "    list 1",
            "  Connection Test +", "    test 1", "  Script +", "    blink.py", "  Port Group +",
            "    BUS", "  Board IR:0bit +", "    U1:KLM_CPLD24 IR:8bit [18 ports]",
            "    U2:KLM_BUF8 IR:5bit [17 ports]", "    U3:KLM_SRAM16 IR:4bit [10 ports]"}));
    // Neither saving, closing nor opening may have put up a message.
    EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{});
}

TEST_F(ProjectFileTest, NewProjectShowsEmptyFoldersCollapsed) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Execute(kCmdCreateNewProject));
    // The root has the folders as children and is expanded, hence its " +"; the folders have no
    // children and stay bare.
    EXPECT_EQ(TreeLines(m_app->View()),
              (std::vector<std::string>{"Untitled +", "  Unknown", "  Waveform Display",
                                        "  Pin Status List", "  Connection Test", "  Script",
                                        "  Port Group", "  Board IR:0bit"}));
    // A new project has no path until its first save.
    EXPECT_EQ(m_app->ProjectPath(), "");
}

TEST_F(ProjectFileTest, DeviceKeepsItsExpansionAcrossARebuild) {
    ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
    CProjectView& view = m_app->View();
    const CTreeNode* board = view.Model().Find(TreeNodeKind::Board);
    // Just the first device is expanded; the second one stays collapsed as the control, so a
    // rebuild that expands everything would fail too.
    view.Tree().expand(view.Model().IndexOf(board->children[0].get()));
    view.RefreshTree();
    // The board is looked up again, because node pointers taken before RefreshTree may not outlive
    // the rebuild.
    board = view.Model().Find(TreeNodeKind::Board);
    EXPECT_TRUE(view.Tree().isExpanded(view.Model().IndexOf(board->children[0].get())));
    EXPECT_FALSE(view.Tree().isExpanded(view.Model().IndexOf(board->children[1].get())));
    // A modified project shows its mark after every rebuild.
    Project()->SetModified();
    view.RefreshTree();
    EXPECT_EQ(view.Model().Root()->label.toStdString(), "demo *");
}

TEST_F(ProjectFileTest, SaveOfANeverSavedProjectAsksForAName) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Execute(kCmdCreateNewProject));
    const auto chosen = m_temp / "first.txt";
    AnswerFileDialogs({chosen.string()});
    ASSERT_TRUE(Execute(kCmdSaveProject));
    // A name without .kxs gets it appended; the project is named before the old extension.
    EXPECT_TRUE(std::filesystem::exists(m_temp / "first.txt.kxs"));
    EXPECT_EQ(Project()->GetName(), "first");
    EXPECT_EQ(m_app->ProjectPath(), (m_temp / "first.txt.kxs").string());
    // The recent list takes the path with .kxs appended, not the name given in the dialog.
    EXPECT_EQ(m_app->RecentFiles(), QStringList{QString::fromStdString(m_app->ProjectPath())});
}

TEST_F(ProjectFileTest, RecentFilesKeepFourMostRecentFirst) {
    ASSERT_TRUE(Start());
    std::vector<std::filesystem::path> files;
    for (const char* name : {"a.kxs", "b.kxs", "c.kxs", "d.kxs", "e.kxs"})
        files.push_back(CopyOfDemoProject(name));
    // Five files go into a list of four: after a, b, c, d and e it holds e, d, c, b, and a has
    // dropped out.
    for (const auto& file : files) {
        AnswerFileDialogs({file.string()});
        ASSERT_TRUE(Execute(kCmdOpenProject));
    }
    auto q = [](const std::filesystem::path& p) { return QString::fromStdString(p.string()); };
    EXPECT_EQ(m_app->RecentFiles(),
              (QStringList{q(files[4]), q(files[3]), q(files[2]), q(files[1])}));
    // Choosing an entry moves it to the front.
    ASSERT_TRUE(Execute(kCmdRecentFileFirst + 2));
    // The command id is the first recent-file id plus the position in the list: position 2 of e,
    // d, c, b is c, which is files[2].
    EXPECT_EQ(m_app->ProjectPath(), files[2].string());
    EXPECT_EQ(m_app->RecentFiles().front(), q(files[2]));
}

TEST_F(ProjectFileTest, MissingRecentFileIsRemovedWhenChosen) {
    ASSERT_TRUE(Start());
    const auto kept = CopyOfDemoProject("kept.kxs");
    const auto gone = CopyOfDemoProject("gone.kxs");
    // The file that will vanish is opened last, so it stands at the front and kCmdRecentFileFirst
    // chooses it.
    for (const auto& file : {kept, gone}) {
        AnswerFileDialogs({file.string()});
        ASSERT_TRUE(Execute(kCmdOpenProject));
    }
    // With the project closed first, an empty path at the end shows that the failed open left
    // nothing behind.
    ASSERT_TRUE(Execute(kCmdCloseProject));
    std::filesystem::remove(gone);
    // Messages from the steps before are dropped, so the exact comparison below sees just the one
    // about the missing file.
    m_messages.Clear();
    ASSERT_TRUE(Execute(kCmdRecentFileFirst));
    EXPECT_EQ(m_messages.Texts(),
              std::vector<std::string>{gone.string() + "\nCould not open project file."});
    // Only the entry that could not be opened leaves the list; the other one stays.
    EXPECT_EQ(m_app->RecentFiles(), QStringList{QString::fromStdString(kept.string())});
    EXPECT_EQ(m_app->ProjectPath(), "");
}

}  // namespace
