// The drag lists that a selection in the tree fills, and the JTAG clock dialog.
#include <gtest/gtest.h>

#include <QDialog>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>

#include "app/app_strings.h"
#include "app/project_tree.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "gui/modal.h"
#include "project/project.h"

namespace {

using DragClockTest = AppFixture;

// Selects tree nodes as a user would and checks how BeginDragSignals sorts their ports into the
// drag lists that the application object holds.
TEST_F(DragClockTest, SelectionFillsTheDragLists) {
    ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
    CProject& project = *Project();
    const auto& u1 = project.GetBoard().GetDevices()[0]->GetPorts();
    // Two ports of the first device form a group, so the tree has a PortGroup node to select. The
    // tree must be rebuilt afterwards, or the Find for that node below would not see the new
    // group.
    project.AddGroup("PAIR", {u1[0], u1[1]}, 0);
    CProjectView& view = m_app->View();
    view.RefreshTree();
    CProjectTreeModel& model = view.Model();
    const CTreeNode* board = model.Find(TreeNodeKind::Board);
    const CTreeNode* u3 = board->children[2].get();  // 10 ports
    const CTreeNode* u2port = board->children[1]->children[0].get();
    const CTreeNode* group = model.Find(TreeNodeKind::PortGroup);
    struct Case {
        const char* name;
        std::vector<const CTreeNode*> selected;
        std::size_t ports, singlePorts, groups;
        bool drags;
    };
    // In the first case the device brings its 10 ports and the other port makes 11. Only the port
    // selected by itself counts as single, so singlePorts is 1. The group brings 2 ports but no
    // single one, and counts as 1 group.
    const Case cases[] = {
        {"device and a port of another", {u3, u2port}, 11, 1, 0, true},
        {"a group of two", {group}, 2, 0, 1, true},
        {"folders only", {model.Find(TreeNodeKind::ScriptFolder)}, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists live in the application and outlast a case, so they are emptied first;
        // otherwise ports of the previous case could satisfy the counts.
        m_app->SetDragPorts({});
        QItemSelectionModel* selection = view.Tree().selectionModel();
        selection->clearSelection();
        for (const CTreeNode* node : c.selected)
            selection->select(model.IndexOf(node), QItemSelectionModel::Select);
        EXPECT_EQ(view.BeginDragSignals(), c.drags);
        if (!c.drags)
            continue;
        EXPECT_EQ(m_app->GetDragPorts().size(), c.ports);
        EXPECT_EQ(m_app->GetDragSinglePorts().size(), c.singlePorts);
        EXPECT_EQ(m_app->GetDragGroups().size(), c.groups);
    }
}

TEST_F(DragClockTest, ClockChosenInTheDialogReachesTheProbeNode) {
    ASSERT_TRUE(StartOnDemo());
    ASSERT_TRUE(m_app->ProbeLink().IsConnected());
    std::string chosen;
    ModalAnswers answers;
    // The handler runs while Execute is still blocked in the dialog, so it must press a button
    // itself for the command to return.
    answers.Then("jtagClock", [&](QDialog& d) {
        auto* list = d.findChild<QListWidget*>("1030");
        // The row is found by its text, so the test does not depend on the order of the clock
        // choices. With no match the current row stays, and the check of the chosen text fails.
        for (int k = 0; k < list->count(); ++k)
            if (list->item(k)->text() == "5.00MHz")
                list->setCurrentRow(k);
        chosen = list->currentItem()->text().toStdString();
        d.findChild<QPushButton*>("1")->click();
    });
    ASSERT_TRUE(Execute(kCmdSetJTAGClock));
    EXPECT_EQ(answers.Seen(), QStringList{"jtagClock"});
    EXPECT_EQ(chosen, "5.00MHz");
    EXPECT_EQ(Project()->GetProbe().GetClockText(), "5.00MHz");
    // The label is read without a RefreshTree here, so the command itself has to bring the probe
    // node up to date.
    const auto label = m_app->View().Model().Find(TreeNodeKind::Probe)->label.toStdString();
    EXPECT_EQ(label, "Halyard Probe [S/N DEMO0001]: 5.00MHz");
}

}  // namespace
