// The project tree's node kinds: context menus, label editing, deleting and double clicks.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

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

// Starts each test with a copy of the demo project that has one object in every list, so that each
// node kind the tests look for exists. The helpers select a node by kind and read the context menu
// built for that selection.
class ProjectTreeTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // project without checking it for null.
        ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
        CProject& project = *Project();
        project.NewPortList();
        project.NewWavePattern();
        project.NewConnectionTest();
        project.AddScript(m_temp.Write("blink.py", "print(1)\n").string());
        const auto& u1 = project.GetBoard().GetDevices()[0]->GetPorts();
        project.AddGroup("BUS", {u1[0], u1[1]}, 0);
        // The objects were added to the project directly, so the tree is rebuilt here to give them
        // nodes.
        View().RefreshTree();
    }

    CProjectView& View() { return m_app->View(); }
    // The first node of the kind, selected.
    const CTreeNode* Select(TreeNodeKind kind) {
        // The pointer belongs to the current tree. After anything that rebuilds the tree, the node
        // has to be selected or found again.
        const CTreeNode* node = View().Model().Find(kind);
        View().SelectNode(node);
        return node;
    }
    // The context menu's entries: command id and whether it is enabled.
    std::vector<std::pair<int, bool>> MenuOf(TreeNodeKind kind) {
        // The menu is built for the selected node, so the selection has to come first.
        Select(kind);
        // Built without a parent, the menu has no Qt owner to delete it, hence the unique_ptr. A
        // null menu gives an empty list, the same as a menu without entries.
        std::unique_ptr<QMenu> menu(View().BuildContextMenu(nullptr));
        std::vector<std::pair<int, bool>> entries;
        if (menu)
            for (QAction* a : menu->actions())
                entries.emplace_back(a->data().toInt(), a->isEnabled());
        return entries;
    }
    // Drops the enabled flags but keeps the order, so a comparison checks which entries there are
    // and their sequence.
    static std::vector<int> Ids(const std::vector<std::pair<int, bool>>& entries) {
        std::vector<int> ids;
        for (const auto& e : entries) ids.push_back(e.first);
        return ids;
    }
};

TEST_F(ProjectTreeTest, EachNodeKindHasItsContextMenu) {
    struct Case {
        const char* name;
        TreeNodeKind kind;
        std::vector<int> entries;
    };
    // The lists are compared in order and in full. A separator would count as well: it is an
    // action too, and its empty data reads as id 0.
    const Case cases[] = {
        {"project", TreeNodeKind::Project, {}},
        {"probe", TreeNodeKind::Probe, {kCmdConnect, kCmdDisconnect, kCmdSetJTAGClock}},
        {"waveform folder", TreeNodeKind::WaveformFolder, {kCmdOpenWaveformWindow}},
        {"pin status list folder", TreeNodeKind::PinStatusListFolder, {kCmdOpenPinStatusList}},
        {"connection test folder",
         TreeNodeKind::ConnectionTestFolder,
         {kCmdOpenConnectionTest, kCmdOpenNetList}},
        {"script folder", TreeNodeKind::ScriptFolder, {kCmdAddScriptFile}},
        {"port group folder", TreeNodeKind::PortGroupFolder, {kCmdAddPortGroup}},
        {"board", TreeNodeKind::Board, {kCmdAddDevice, kCmdConsistencyTest}},
        {"waveform pattern",
         TreeNodeKind::WavePattern,
         {kCmdOpenWaveformWindow, kCmdChangeName, kCmdDelete}},
        {"pin status list",
         TreeNodeKind::PinStatusList,
         {kCmdOpenPinStatusList, kCmdChangeName, kCmdDelete}},
        {"connection test",
         TreeNodeKind::ConnectionTest,
         {kCmdOpenConnectionTest, kCmdChangeName, kCmdDelete}},
        {"script", TreeNodeKind::Script, {kCmdExecuteScript, kCmdDelete, kCmdStartEditor}},
        {"port group", TreeNodeKind::PortGroup, {kCmdEditGroup, kCmdDelete}},
        {"device with ports",
         TreeNodeKind::Device,
         {kCmdEditDevice, kCmdDeleteDevice, kCmdMoveDeviceUp, kCmdMoveDeviceDown,
          kCmdSetDeviceReferenceName, kCmdResetDeviceReferenceName, kCmdDeviceProperties,
          kCmdChangePortName, kCmdSaveChangedPortNames, kCmdResetPortName}},
        {"port", TreeNodeKind::Port, {kCmdChangePortName, kCmdResetPortName}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT, so one wrong menu does not hide the kinds after it; the trace
        // names the failing one.
        EXPECT_EQ(Ids(MenuOf(c.kind)), c.entries);
    }
}

TEST_F(ProjectTreeTest, DeviceWithoutPortsHasNoPortNameEntries) {
    Project()->AddDevice();
    View().RefreshTree();
    const CTreeNode* board = View().Model().Find(TreeNodeKind::Board);
    // The new device is the last child of the board. Select(TreeNodeKind::Device) would pick the
    // first device, which has ports.
    View().SelectNode(board->children.back().get());
    std::unique_ptr<QMenu> menu(View().BuildContextMenu(nullptr));
    std::vector<int> ids;
    for (QAction* a : menu->actions()) ids.push_back(a->data().toInt());
    // The seven device entries remain; the three port-name entries that a device with ports adds
    // are gone.
    EXPECT_EQ(ids, (std::vector<int>{kCmdEditDevice, kCmdDeleteDevice, kCmdMoveDeviceUp,
                                     kCmdMoveDeviceDown, kCmdSetDeviceReferenceName,
                                     kCmdResetDeviceReferenceName, kCmdDeviceProperties}));
}

TEST_F(ProjectTreeTest, PortNameEntriesFollowRenamedPorts) {
    // A missing entry is reported as a failure instead of just returning false, as otherwise
    // EXPECT_FALSE would pass for an entry that is not there at all.
    auto enabled = [](const std::vector<std::pair<int, bool>>& entries, int id) {
        for (const auto& e : entries)
            if (e.first == id)
                return e.second;
        ADD_FAILURE() << "no entry " << id;
        return false;
    };
    auto device = MenuOf(TreeNodeKind::Device);
    EXPECT_FALSE(enabled(device, kCmdSaveChangedPortNames));
    EXPECT_FALSE(enabled(device, kCmdResetPortName));

    Project()->GetBoard().GetDevices()[0]->GetPorts()[0]->SetPortName("RENAMED");
    // The flags are fixed when the menu is built, so a new menu is needed after the rename. The
    // tree is not rebuilt, so the menu must look at the ports themselves.
    device = MenuOf(TreeNodeKind::Device);
    EXPECT_TRUE(enabled(device, kCmdSaveChangedPortNames));
    EXPECT_TRUE(enabled(device, kCmdResetPortName));
    // The first port node is the renamed one; the port's own menu follows that port.
    EXPECT_TRUE(enabled(MenuOf(TreeNodeKind::Port), kCmdResetPortName));
}

TEST_F(ProjectTreeTest, OnlyListsPatternsAndTestsTakeANewName) {
    CProjectTreeModel& model = View().Model();
    for (TreeNodeKind kind : {TreeNodeKind::Project, TreeNodeKind::Probe, TreeNodeKind::Board,
                              TreeNodeKind::Device, TreeNodeKind::Port, TreeNodeKind::Script,
                              TreeNodeKind::PortGroup, TreeNodeKind::WaveformFolder}) {
        const CTreeNode* node = Select(kind);
        // The model has to refuse the edit itself by returning false; the number of the kind is
        // printed because the loop has no trace.
        EXPECT_FALSE(model.setData(model.IndexOf(node), "new", Qt::EditRole))
            << static_cast<int>(kind);
    }
    const CTreeNode* list = Select(TreeNodeKind::PinStatusList);
    // An empty name is accepted, and it must reach the list in the project, not just the label in
    // the tree.
    ASSERT_TRUE(model.setData(model.IndexOf(list), "", Qt::EditRole));
    EXPECT_EQ(Project()->GetPortLists()[0]->GetName(), "");
    EXPECT_EQ(model.Root()->label.toStdString(), "demo *");
}

TEST_F(ProjectTreeTest, EditedLabelCommitsWithEnterAndCancelsWithEscape) {
    // The label editor needs a visible window to open in and take the keyboard focus.
    m_app->GetMainFrame()->show();
    const CTreeNode* list = Select(TreeNodeKind::PinStatusList);
    const QModelIndex at = View().Model().IndexOf(list);
    // Escape has to come first: it leaves "list 1", from which the Enter round makes "list 1x".
    // The other way round, Escape would leave "list 1x" and miss its expected "list 1".
    for (const auto& [key, expected] :
         {std::pair{Qt::Key_Escape, "list 1"}, std::pair{Qt::Key_Return, "list 1x"}}) {
        View().Tree().setCurrentIndex(at);
        ASSERT_TRUE(Execute(kCmdChangeName));
        // If the view reports no editor for the index, the widget with the focus gets the keys.
        QWidget* editor = View().Tree().indexWidget(at);
        if (!editor)
            editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        // An editor may open with the whole name selected, and typing would then replace it. End
        // clears the selection and moves the cursor behind the text, so "x" is appended.
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, "x");
        QTest::keyClick(editor, key);
        // Qt's delegate commits on Enter through a queued call, so the name is right only after
        // the pending events have run.
        QApplication::processEvents();
        EXPECT_EQ(Project()->GetPortLists()[0]->GetName(), expected);
    }
}

TEST_F(ProjectTreeTest, DeletingWhatAWindowShowsIsRefused) {
    // Without a passed consistency test the list window would not open, and there would be nothing
    // to block the deletion.
    Project()->SetConsistencyPassed(true);
    Select(TreeNodeKind::PinStatusList);
    ASSERT_TRUE(Execute(kCmdOpenPinStatusList));
    ASSERT_NE(Frame(DocumentKindId::PinStatusList), nullptr);
    EXPECT_EQ(Frame(DocumentKindId::PinStatusList)->list, Project()->GetPortLists()[0]);

    Select(TreeNodeKind::PinStatusList);
    // Execute returns true even though the deletion is refused, so the message and the unchanged
    // list count are what prove the refusal.
    ASSERT_TRUE(Execute(kCmdDelete));
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    // rfind with position 0 can match only at the start, so this checks the beginning of the
    // message and leaves the rest open.
    EXPECT_EQ(m_messages.Texts()[0].rfind("The selected list is being used in the Pin Status", 0),
              0u);
    EXPECT_EQ(Project()->GetPortLists().size(), 1u);

    // Scripts and groups go without a question.
    m_messages.Clear();
    // Each round selects anew, because the deletion before it took away the selected node.
    for (TreeNodeKind kind : {TreeNodeKind::Script, TreeNodeKind::PortGroup}) {
        Select(kind);
        ASSERT_TRUE(Execute(kCmdDelete));
    }
    EXPECT_TRUE(Project()->GetScripts().empty());
    EXPECT_TRUE(Project()->GetSignals().empty());
    EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{});
}

TEST_F(ProjectTreeTest, DoubleClickOpensAListOnlyAfterTheConsistencyTest) {
    CProjectTreeModel& model = View().Model();
    const QModelIndex list = model.IndexOf(Select(TreeNodeKind::PinStatusList));
    // Emitting the signal directly runs the same handler as a mouse double click, without a shown
    // window or pixel positions.
    Q_EMIT View().Tree().doubleClicked(list);
    EXPECT_EQ(Frame(DocumentKindId::PinStatusList), nullptr);

    Project()->SetConsistencyPassed(true);
    // The index is taken afresh instead of reusing the earlier one, which would be stale if the
    // tree had been rebuilt.
    Q_EMIT View().Tree().doubleClicked(model.IndexOf(Select(TreeNodeKind::PinStatusList)));
    ASSERT_NE(Frame(DocumentKindId::PinStatusList), nullptr);
    EXPECT_EQ(Frame(DocumentKindId::PinStatusList)->list, Project()->GetPortLists()[0]);
}

TEST_F(ProjectTreeTest, WaveformCommandOpensTheSelectedPatternOrMakesOne) {
    Project()->SetConsistencyPassed(true);
    Select(TreeNodeKind::WavePattern);
    ASSERT_TRUE(Execute(kCmdOpenWaveformWindow));
    ASSERT_NE(Frame(DocumentKindId::Waveform), nullptr);
    EXPECT_EQ(Frame(DocumentKindId::Waveform)->pattern, Project()->GetWavePatterns()[0]);
    // The count is still one: the selected pattern was opened and no new one made.
    EXPECT_EQ(Project()->GetWavePatterns().size(), 1u);

    // The board is not a pattern, so the same command now makes one, named by the next number, and
    // shows it.
    Select(TreeNodeKind::Board);
    ASSERT_TRUE(Execute(kCmdOpenWaveformWindow));
    ASSERT_EQ(Project()->GetWavePatterns().size(), 2u);
    EXPECT_EQ(Project()->GetWavePatterns()[1]->GetName(), "wave 2");
    // The window that showed "wave 1" now has to show the new pattern.
    EXPECT_EQ(Frame(DocumentKindId::Waveform)->pattern, Project()->GetWavePatterns()[1]);
    // Still one window; the rebuilt tree shows the new pattern.
    EXPECT_EQ(m_app->FramesOf(DocumentKindId::Waveform).size(), 1u);
    EXPECT_EQ(View().Model().Find(TreeNodeKind::WaveformFolder)->children.size(), 2u);
}

TEST_F(ProjectTreeTest, OpeningByNameFindsWithoutCaseOrMakesOne) {
    CProject& project = *Project();
    // The three names differ from "wave 1", "list 1" and "test 1" only in case, so the existing
    // objects must open. Unlike the double click, opening by name needs no passed consistency
    // test.
    View().OpenWaveformByName("WAVE 1");
    EXPECT_EQ(Frame(DocumentKindId::Waveform)->pattern, project.GetWavePatterns()[0]);
    View().OpenPinStatusListByName("List 1");
    EXPECT_EQ(Frame(DocumentKindId::PinStatusList)->list, project.GetPortLists()[0]);
    View().OpenConnectionTestByName("TEST 1");
    EXPECT_EQ(Frame(DocumentKindId::ConnectionTest)->test, project.GetConnectionTests()[0]);

    // No object has these names, so each call adds one under exactly the given name.
    View().OpenWaveformByName("Clocks");
    View().OpenPinStatusListByName("Inputs");
    View().OpenConnectionTestByName("Bus");
    // Two means one from SetUp and one from the unknown name, which also proves that the lookups
    // in other case added nothing.
    ASSERT_EQ(project.GetWavePatterns().size(), 2u);
    EXPECT_EQ(project.GetWavePatterns()[1]->GetName(), "Clocks");
    ASSERT_EQ(project.GetPortLists().size(), 2u);
    EXPECT_EQ(project.GetPortLists()[1]->GetName(), "Inputs");
    ASSERT_EQ(project.GetConnectionTests().size(), 2u);
    EXPECT_EQ(project.GetConnectionTests()[1]->GetName(), "Bus");
    // The window that was showing "test 1" has switched to the new test.
    EXPECT_EQ(Frame(DocumentKindId::ConnectionTest)->test, project.GetConnectionTests()[1]);
    // One window of each kind throughout.
    for (DocumentKindId kind :
         {DocumentKindId::Waveform, DocumentKindId::PinStatusList, DocumentKindId::ConnectionTest})
        EXPECT_EQ(m_app->FramesOf(kind).size(), 1u);
}

}  // namespace
