/*
 * Works the pin list dialog and the group manager as a user would and checks the order of their
 * members, the place and size they keep, and what they write into the connection test. The first
 * tests hold a dialog directly and call its methods. The others run a window command with a hook
 * set beforehand: the hook receives the dialog that the command opens, works it and closes it, and
 * only then does the command return. A dialog opened from within another reaches the same hook,
 * which tells them apart by object name.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "conntest/gui/ct_commands.h"
#include "conntest/gui/group_manager_dialog.h"
#include "conntest/gui/pin_list_dialog.h"
#include "ct_window_fixture.h"

namespace {

// Each call makes new pins, so two lists with equal names share no objects; a test can tell by
// pointer which list a signal came from.
SignalPtrList Named(const std::vector<std::string>& names) {
    SignalPtrList signals;
    for (const auto& name : names) signals.push_back(std::make_shared<CPin>(name, -1));
    return signals;
}

std::vector<std::string> Texts(const QListWidget& list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.count(); ++i) texts.push_back(list.item(i)->text().toStdString());
    return texts;
}

TEST(EditPinListDialog, OffersInNaturalOrderAndGivesBackTheChosenOrder) {
    const SignalPtrList offered =
        Named({"U1.P10 (10)", "U1.P2 (2)", "BUS", "U1.P01 (1)", "U1.P1 (1)", "u1.p3 (3)"});
    // The first member differs from the offered U1.P10 only in case and appears in the offered
    // spelling; NOSUCH matches no candidate and is dropped.
    CEditPinListDialog dialog(Named({"u1.p10 (10)", "NOSUCH"}));
    dialog.SetCandidateSignals(offered);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(Texts(dialog.ChosenList()), std::vector<std::string>{"U1.P10 (10)"});
    // Digits compare as numbers, so P2 stands before u1.p3 and P01 next to P1. The chosen U1.P10
    // is left out here: a signal is in one list or the other.
    EXPECT_EQ(
        Texts(dialog.CandidateList()),
        (std::vector<std::string>{"BUS", "U1.P01 (1)", "U1.P1 (1)", "U1.P2 (2)", "u1.p3 (3)"}));
    auto* ok = dialog.findChild<QPushButton*>("1");
    EXPECT_TRUE(ok->isEnabled());
    // Two candidates at once go below the members, in list order.
    dialog.CandidateList().item(3)->setSelected(true);
    // Row 3 (U1.P2) is selected before row 0 (BUS), yet BUS is added first: the order of the
    // clicks does not count.
    dialog.CandidateList().item(0)->setSelected(true);
    dialog.AddSelected();
    EXPECT_EQ(Texts(dialog.ChosenList()),
              (std::vector<std::string>{"U1.P10 (10)", "BUS", "U1.P2 (2)"}));
    // Deleted members go back to their natural places: P2 before P10, lower case after.
    dialog.ChosenList().item(0)->setSelected(true);
    // Rows 0 and 2 are U1.P10 and U1.P2, which leaves BUS alone among the members.
    dialog.ChosenList().item(2)->setSelected(true);
    dialog.DeleteSelected();
    EXPECT_EQ(Texts(dialog.CandidateList()),
              (std::vector<std::string>{"U1.P01 (1)", "U1.P1 (1)", "U1.P2 (2)", "U1.P10 (10)",
                                        "u1.p3 (3)"}));
    EXPECT_EQ(Texts(dialog.ChosenList()), std::vector<std::string>{"BUS"});
    // Row 2 is now U1.P2, so the members become BUS, U1.P2.
    dialog.CandidateList().item(2)->setSelected(true);
    dialog.AddSelected();
    dialog.findChild<QRadioButton*>("1060")->setChecked(true);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(dialog.GetChosenSignals().size(), 2u);
    // Compares pointers: the dialog hands back the offered pins themselves, not new ones of the
    // same name. Index 2 is BUS and index 1 is U1.P2.
    EXPECT_EQ(dialog.GetChosenSignals()[0], offered[2]);
    EXPECT_EQ(dialog.GetChosenSignals()[1], offered[1]);
    EXPECT_EQ(dialog.NamePriority(), 1);
}

TEST(EditPinListDialog, OkNeedsAMemberAndThePlaceAndSizeSurvive) {
    QRect kept;
    {
        // The inner scope destroys the first dialog before the second is made, so the place must
        // be kept outside the dialog object.
        CEditPinListDialog dialog({});
        dialog.SetCandidateSignals(Named({"A"}));
        dialog.show();
        QApplication::processEvents();
        EXPECT_FALSE(dialog.findChild<QPushButton*>("1")->isEnabled());
        dialog.setGeometry(QRect(QPoint(130, 90), dialog.size() + QSize(140, 60)));
        QApplication::processEvents();
        // Read after the events have run, so that it holds what the window really got and not
        // merely what was asked for.
        kept = dialog.geometry();
        // The place is kept even when the dialog is cancelled.
        dialog.reject();
    }
    CEditPinListDialog again({});
    again.SetCandidateSignals(Named({"A"}));
    again.show();
    QApplication::processEvents();
    EXPECT_EQ(again.geometry().size(), kept.size());
    EXPECT_EQ(again.geometry().topLeft(), kept.topLeft());
    again.resize(100, 100);
    EXPECT_GE(again.width(), again.minimumWidth());
    EXPECT_GT(again.minimumWidth(), 100) << "not smaller than it opens";
}

TEST_F(ConnectionTestWindowTest, TheGroupManagerKeepsItsPlaceAndSize) {
    QRect kept;
    {
        // This dialog is neither accepted nor rejected, only destroyed at the end of the scope;
        // its place must survive that too.
        CCTGroupManagerDialog dialog(Test().GetGroupDefinitions(), *host.project);
        dialog.show();
        QApplication::processEvents();
        dialog.setGeometry(QRect(QPoint(70, 60), dialog.size() + QSize(80, 40)));
        QApplication::processEvents();
        kept = dialog.geometry();
    }
    CCTGroupManagerDialog again(Test().GetGroupDefinitions(), *host.project);
    again.show();
    QApplication::processEvents();
    EXPECT_EQ(again.geometry(), kept);
}

TEST_F(ConnectionTestWindowTest, TheEditPinListCommandWritesTheChosenSignals) {
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    View().SetCurSel(0);
    std::vector<std::string> opened;
    // Set before the command, which does not return until the dialog is closed. The cast is
    // unchecked, so it relies on this command opening a pin list dialog and no other.
    window->SetDialogHookForTesting([&](QDialog& dialog) {
        auto& pins = static_cast<CEditPinListDialog&>(dialog);
        opened = Texts(pins.ChosenList());
        pins.ChosenList().selectAll();
        pins.MoveSelected(false);
        pins.ChosenList().clearSelection();
        pins.ChosenList().item(1)->setSelected(true);
        pins.MoveSelected(true);
        pins.findChild<QRadioButton*>("1060")->setChecked(true);
        pins.accept();
    });
    ASSERT_TRUE(window->RunCommand(kCmdCtEditOutputPinList));
    ASSERT_EQ(opened.size(), 2u);
    const std::string text = Test().GetNets().GetAt(0)->m_output.GetText();
    EXPECT_EQ(text.substr(0, 3), "U1.");
    // A blank parts the pins, so finding one shows that more than one name was written.
    EXPECT_NE(text.find(' '), std::string::npos);
    EXPECT_FALSE(Test().GetNets().GetAt(0)->m_output.IsError()) << text;
    EXPECT_EQ(Test().GetNets().GetAt(0)->m_output.m_displayMode, 1);
    // The count runs from the start of the test, so it takes in the opening of the net list as
    // well as the edit.
    EXPECT_EQ(host.marks, 2);
}

// Make and Edit choose the members in the program's Create Group dialog, in the user's order.
TEST_F(ConnectionTestWindowTest, GroupManagerEditsKeepTheMemberOrderAndMarkTheProject) {
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    // Opening the net list may have marked the project; from here only the marks of the group
    // manager count.
    host.marks = 0;
    int step = 0;
    std::vector<std::string> editedMembers;
    // Runs nested: OnMake and OnEdit open dialog 329 while the call for the manager is still under
    // way. step tells the two apart, 0 for Make and 1 for Edit.
    window->SetDialogHookForTesting([&](QDialog& dialog) {
        if (dialog.objectName() == "329") {
            auto* members = dialog.findChild<QListWidget*>("1012");
            if (step == 0) {
                auto* all = dialog.findChild<QListWidget*>("1018");
                ASSERT_GT(all->count(), 0);
                EXPECT_TRUE(all->item(0)->text().startsWith("U1.")) << "ports with their device";
                // One click per port, IO(2) first, so the members end up against their natural
                // order. Selecting both at once would add them in list order and prove nothing.
                for (const char* port : {"U1.IO(2) ", "U1.IO(0) "}) {
                    all->clearSelection();
                    for (int k = 0; k < all->count(); ++k)
                        if (all->item(k)->text().startsWith(port))
                            all->item(k)->setSelected(true);
                    dialog.findChild<QPushButton*>("1015")->click();
                }
                // Differs only in case: YBUS's members are replaced.
                dialog.findChild<QLineEdit*>("1013")->setText("ybus");
                dialog.findChild<QRadioButton*>("1059")->setChecked(true);
            } else {
                editedMembers = Texts(*members);
            }
            dialog.accept();
            return;
        }
        auto& manager = static_cast<CCTGroupManagerDialog&>(dialog);
        EXPECT_EQ(manager.List().topLevelItemCount(), 1);
        manager.OnMake();
        EXPECT_EQ(manager.List().topLevelItem(0)->text(0), "YBUS");
        EXPECT_EQ(manager.List().topLevelItem(0)->text(1), "U1.IO(2) U1.IO(0)");
        // Edit works on the current item, so the group is made current before OnEdit.
        manager.List().setCurrentItem(manager.List().topLevelItem(0));
        EXPECT_TRUE(manager.findChild<QPushButton*>("1066")->isEnabled());
        step = 1;
        manager.OnEdit();
        EXPECT_EQ(manager.List().topLevelItem(0)->text(1), "U1.IO(2) U1.IO(0)")
            << "an Edit confirmed as it opened changes nothing";
        manager.accept();
    });
    ASSERT_TRUE(window->RunCommand(kCmdCtGroups));
    EXPECT_EQ(step, 1);
    ASSERT_EQ(editedMembers.size(), 2u);
    // rfind from position 0 finds the text only at the very start, which makes it a prefix test;
    // the entries carry more text after the port name.
    EXPECT_EQ(editedMembers[0].rfind("U1.IO(2)", 0), 0u) << editedMembers[0];
    EXPECT_EQ(editedMembers[1].rfind("U1.IO(0)", 0), 0u) << editedMembers[1];
    // Make and Edit together mark the project once.
    EXPECT_EQ(host.marks, 1);
    EXPECT_TRUE(Test().IsDataUpdated());
    EXPECT_EQ(Test().GetGroupDefinitions().GetAt(0)->GetMembers(), "U1.IO(2) U1.IO(0)");
}

// Moving a member of a group up changes what the bits of its net's values mean: the net's
// learned values and verdicts go, and the next run on the good board finds no NG.
TEST_F(ConnectionTestWindowTest, ReorderingAGroupDropsTheValuesItsNetLearned) {
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    ASSERT_NO_FATAL_FAILURE(LearnAndRun());
    ASSERT_EQ(Results(), std::vector<std::string>(8, "OK"));
    // Cleared after the run, so that the flag found set below can only come from the reordering.
    Test().SetDataUpdated(false);
    window->SetDialogHookForTesting([&](QDialog& dialog) {
        if (dialog.objectName() == "329") {
            auto* members = dialog.findChild<QListWidget*>("1012");
            ASSERT_EQ(members->count(), 8);
            members->clearSelection();
            // Y(7) is the last of eight members; one step up puts it at row 6, above Y(6).
            members->item(7)->setSelected(true);
            members->setCurrentRow(7);
            dialog.findChild<QPushButton*>("up")->click();
            ASSERT_TRUE(members->item(6)->text().startsWith("U2.Y(7)")) << Texts(*members)[6];
            dialog.accept();
            return;
        }
        auto& manager = static_cast<CCTGroupManagerDialog&>(dialog);
        manager.List().setCurrentItem(manager.List().topLevelItem(0));
        manager.OnEdit();
        manager.accept();
    });
    ASSERT_TRUE(window->RunCommand(kCmdCtGroups));
    ASSERT_NE(Test().GetGroupDefinitions().GetAt(0)->GetMembers().find("U2.Y(7) U2.Y(6)"),
              std::string::npos);
    EXPECT_TRUE(Test().IsDataUpdated());
    // Rows 0 to 3 are the first net's patterns and rows 4 to 7 those of the net that uses the
    // group.
    for (int r = 4; r < 8; ++r) {
        EXPECT_EQ(View().GetItemText(r, kColumnExpectedValue), "") << r;
        EXPECT_EQ(View().GetItemText(r, kColumnResult), "") << r;
    }
    View().SetCurSel(-1);
    window->RunCommand(kCmdCtConnectionTest);
    const std::vector<std::string> results = Results();
    // Counts NG instead of asking for OK in all rows, since the second net has no expected values
    // left to be judged by.
    EXPECT_EQ(std::count(results.begin(), results.end(), "NG"), 0);
    EXPECT_EQ(std::vector<std::string>(results.begin(), results.begin() + 4),
              std::vector<std::string>(4, "OK"))
        << "the other net keeps its values";
}

}  // namespace
