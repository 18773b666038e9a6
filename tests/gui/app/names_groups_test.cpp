// Groups, port names and reference names in the project view, with their dialogs.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <sstream>

#include "app/app_strings.h"
#include "app/make_group_dialog.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "gui/modal.h"
#include "pin_status/port_list.h"
#include "project/project.h"

namespace {

// Drives the naming and grouping commands the way a user does and then checks the project, the
// tree or the dialog's lists. Where a command acts on a device or port, the test first selects its
// tree node; it then queues a handler in m_answers and only after that calls Execute, which comes
// back once the dialog has ended. The handler works inside the open dialog and reaches its widgets
// by object name. Tests of the group dialog's lists build CMakeGroupDialog directly and feed it
// the project's ports. Each test starts from its own opened copy of the demo project.
class NamesGroupsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // A fatal failure here keeps the test body from running, which matters because the helpers
        // below use the open project without checking for it.
        ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
    }
    CProjectView& View() { return m_app->View(); }
    std::shared_ptr<CDevice> Device(int index) { return Project()->GetBoard().GetDevices()[index]; }
    // The index counts the Board node's children, which the tests take to be in the same order as
    // GetDevices(), so SelectDevice(1) goes with Device(1).
    void SelectDevice(int index) {
        View().SelectNode(View().Model().Find(TreeNodeKind::Board)->children[index].get());
    }
    void SelectPort(int device, int port) {
        const CTreeNode* node = View().Model().Find(TreeNodeKind::Board)->children[device].get();
        View().SelectNode(node->children[port].get());
    }
    // setText() replaces the whole text, so a handler can type into the same field repeatedly
    // without clearing it first.
    static void Type(QDialog& d, const char* edit, const QString& text) {
        d.findChild<QLineEdit*>(edit)->setText(text);
    }
    // click() does nothing on a disabled button, so a dialog that still lacks valid input stays
    // open after this.
    static void Ok(QDialog& d) { d.findChild<QPushButton*>("1")->click(); }
    static QStringList Rows(QListWidget* list) {
        QStringList rows;
        for (int k = 0; k < list->count(); ++k) rows.push_back(list->item(k)->text());
        return rows;
    }
    // Handlers may capture a test's locals by reference, since they run during the Execute that
    // follows while those locals still exist.
    ModalAnswers m_answers;
};

TEST_F(NamesGroupsTest, OfferedPortsAreInChainAndNaturalOrder) {
    // P01 and P1 are different names: both are offered.
    Device(1)->GetPorts()[0]->Rename("P1");
    Device(1)->GetPorts()[1]->Rename("P01");
    CMakeGroupDialog dialog;
    PortPtrList offered = Project()->GetAllPortsList()->GetPorts();
    // Fed in reverse, so the order checked below has to come from the dialog's own sorting and not
    // from the list it was given.
    std::reverse(offered.begin(), offered.end());
    dialog.SetPorts(offered);
    const QStringList rows = Rows(dialog.findChild<QListWidget*>("1018"));
    // Equal counts show that no port was dropped or merged, P1 and P01 included.
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(offered.size()));
    EXPECT_TRUE(rows.front().startsWith("U1.CLK")) << rows.front().toStdString();
    const auto at = [&](const QString& prefix) {
        for (qsizetype k = 0; k < rows.size(); ++k)
            if (rows[k].startsWith(prefix))
                return k;
        // Typed as qsizetype because the lambda's return type is deduced and both returns must
        // agree.
        return qsizetype{-1};
    };
    // Natural order compares the numbers: as plain text "IO(10)" would come before "IO(2)", since
    // '1' sorts below '2'.
    EXPECT_LT(at("U1.IO(2) "), at("U1.IO(10) "));
    EXPECT_LT(at("U1.RST_N"), at("U2."));
    EXPECT_NE(at("U2.P01 "), -1);
    // The space ending the prefix stops "U2.P1 " from matching a longer name such as P10.
    EXPECT_NE(at("U2.P1 "), -1);
    EXPECT_LT(at("U2."), at("U3."));
}

// The dialog keeps its size however it ends, and never gets smaller than it first was.
TEST_F(NamesGroupsTest, MakeGroupDialogKeepsItsSizeAndHasAMinimum) {
    struct Ending {
        const char* name;
        std::function<void(QDialog&)> end;
    };
    const std::vector<Ending> endings = {
        {"Cancel", [](QDialog& d) { d.findChild<QPushButton*>("2")->click(); }},
        {"the close box", [](QDialog& d) { d.close(); }},
    };
    // Differs in each pass, 40 and then 60, so the second ending cannot pass on the size the first
    // one left behind.
    int extra = 40;
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        QSize minimum;
        QSize squeezed;
        QSize kept;
        m_answers.Then("329", [&](QDialog& d) {
            minimum = d.minimumSize();
            // Qt bounds a resize by the minimum size, so asking for 10 x 10 must give exactly the
            // minimum.
            d.resize(10, 10);
            squeezed = d.size();
            d.resize(minimum.width() + extra, 480);
            kept = d.size();
            ending.end(d);
        });
        Execute(kCmdAddPortGroup);
        // Also fails if the handler never ran, as a default QSize is invalid and counts as empty.
        EXPECT_FALSE(minimum.isEmpty());
        EXPECT_EQ(squeezed, minimum);
        QSize reopened;
        m_answers.Then("329", [&](QDialog& d) {
            reopened = d.size();
            d.reject();
        });
        Execute(kCmdAddPortGroup);
        EXPECT_EQ(reopened, kept);
        // Shows that the larger size was really taken, so the comparison of reopened with kept
        // means something.
        EXPECT_EQ(kept, QSize(minimum.width() + extra, 480));
        extra += 20;
    }
}

TEST_F(NamesGroupsTest, GroupKeepsTheMemberOrderOfTheDialog) {
    m_answers.Then("329", [](QDialog& d) {
        auto* all = d.findChild<QListWidget*>("1018");
        auto* members = d.findChild<QListWidget*>("1012");
        for (int k = 1; k <= 3; ++k) all->item(k)->setSelected(true);  // IO(0), IO(1), IO(2)
        d.findChild<QPushButton*>("1015")->click();
        ASSERT_EQ(members->count(), 3);
        EXPECT_FALSE(d.findChild<QPushButton*>("1")->isEnabled());  // no name yet
        members->item(2)->setSelected(true);
        // The first click takes the member from row 2 to row 1, the second to row 0. It is
        // selected only once, so the selection has to move along with it.
        d.findChild<QPushButton*>("up")->click();
        d.findChild<QPushButton*>("up")->click();
        d.findChild<QPushButton*>("up")->click();  // at the top: moves no further
        Type(d, "1013", "BUS");
        EXPECT_TRUE(d.findChild<QPushButton*>("1")->isEnabled());
        Ok(d);
    });
    ASSERT_TRUE(Execute(kCmdAddPortGroup));
    ASSERT_EQ(Project()->GetSignals().size(), 1u);
    const auto* group = dynamic_cast<const CGroup*>(Project()->GetSignals()[0].get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetName(), "BUS");
    std::vector<std::string> members;
    for (const CPin& pin : group->GetPins()) members.push_back(pin.GetName());
    // IO(2) was moved up past the other two, which keep their order: 0, 1, 2 becomes 2, 0, 1.
    EXPECT_EQ(members, (std::vector<std::string>{"U1.IO(2)", "U1.IO(0)", "U1.IO(1)"}));
    EXPECT_EQ(group->GetFormat(), 1);  // hexadecimal
}

TEST_F(NamesGroupsTest, RemovedMemberReturnsToItsSortedPlace) {
    CMakeGroupDialog dialog;
    dialog.SetPorts(Project()->GetAllPortsList()->GetPorts());
    auto* all = dialog.findChild<QListWidget*>("1018");
    const QStringList before = Rows(all);
    all->item(2)->setSelected(true);
    dialog.findChild<QPushButton*>("1015")->click();
    auto* members = dialog.findChild<QListWidget*>("1012");
    members->item(0)->setSelected(true);
    dialog.findChild<QPushButton*>("delete")->click();
    EXPECT_EQ(members->count(), 0);
    // Comparing all rows catches a port put back at the end instead of at row 2, where it was
    // taken from.
    EXPECT_EQ(Rows(all), before);
}

// On the 800 x 600 screen too, both lists get the same width, also when the dialog grows, and
// every row of the widest port name is shown whole.
TEST_F(NamesGroupsTest, BothListsShareTheWidthAndShowTheirRowsWhole) {
    CMakeGroupDialog dialog;
    dialog.SetPorts(Project()->GetAllPortsList()->GetPorts());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* all = dialog.findChild<QListWidget*>("1018");
    auto* members = dialog.findChild<QListWidget*>("1012");
    for (int grow : {0, 200}) {
        SCOPED_TRACE(grow);
        dialog.resize(dialog.width() + grow, dialog.height());
        // Lets the layout settle after the resize before any width is measured.
        QApplication::processEvents();
        EXPECT_EQ(members->width(), all->width());
        // The viewport is the room rows really have, without the list's frame and scroll bar.
        for (int row = 0; row < all->count(); ++row)
            ASSERT_GE(all->viewport()->width(), all->visualItemRect(all->item(row)).width())
                << all->item(row)->text().toStdString();
    }
}

TEST_F(NamesGroupsTest, ReferenceNamesAreUniqueWithoutRegardToCase) {
    SelectDevice(1);
    m_answers.Then("349", [this](QDialog& d) {
        // Device 0 is "U1", so "u1" clashes with it only if letter case is ignored.
        Type(d, "1054", "u1");
        Ok(d);
        EXPECT_TRUE(d.isVisible());  // refused: the dialog stays
        EXPECT_EQ(m_messages.Texts().back(), "The device reference name is redundant.");
        Type(d, "1054", "");
        EXPECT_FALSE(d.findChild<QPushButton*>("1")->isEnabled());
        Type(d, "1054", "BUF");
        Ok(d);
    });
    ASSERT_TRUE(Execute(kCmdSetDeviceReferenceName));
    EXPECT_EQ(Device(1)->GetReferenceName(), "BUF");
    EXPECT_EQ(View().Model().Find(TreeNodeKind::Board)->children[1]->label.toStdString(),
              "BUF:KLM_BUF8 IR:5bit");
    EXPECT_TRUE(Project()->IsModified());
}

// Two acceptable changes go in together with one bad name. None may be applied, so the dialog's
// input has to be checked as a whole before the device is touched.
TEST_F(NamesGroupsTest, RefusedPropertiesChangeNothing) {
    SelectDevice(1);
    const int irLength = Device(1)->GetIRLength();
    m_answers.Then("332", [](QDialog& d) {
        Type(d, "1019", "12");
        d.findChild<QCheckBox*>("1042")->setChecked(true);
        Type(d, "1055", "U1");  // another device's name
        Ok(d);
        EXPECT_TRUE(d.isVisible());
        // The refused OK left the dialog open, so it has to be ended here for Execute to return.
        d.reject();
    });
    ASSERT_TRUE(Execute(kCmdDeviceProperties));
    EXPECT_EQ(Device(1)->GetIRLength(), irLength);
    EXPECT_FALSE(Device(1)->GetIgnoreIDCodeComparison());
    EXPECT_EQ(Device(1)->GetReferenceName(), "U2");
    EXPECT_FALSE(Project()->IsModified());

    // The same length is accepted without the clashing name, which shows that the name caused the
    // refusal above.
    m_answers.Then("332", [](QDialog& d) {
        Type(d, "1019", "12");
        Ok(d);
    });
    ASSERT_TRUE(Execute(kCmdDeviceProperties));
    EXPECT_EQ(Device(1)->GetIRLength(), 12);
    EXPECT_TRUE(Project()->IsModified());
}

TEST_F(NamesGroupsTest, PortNamesAreSavedToAFileAndReadBack) {
    // A port renamed to another port's pin name is refused.
    SelectPort(0, 2);
    const std::string otherPin = Device(0)->GetPorts()[3]->GetPinName();
    m_answers.Then("347", [&](QDialog& d) {
        // Lower case, so the clash has to be found without regard to case.
        Type(d, "1049", QString::fromStdString(otherPin).toLower());
        Ok(d);
    });
    ASSERT_TRUE(Execute(kCmdChangePortName));
    EXPECT_EQ(m_messages.Texts().back(), "There is same the pin name or the port name, already.");
    EXPECT_FALSE(Device(0)->GetPorts()[2]->IsRenamed());

    SelectPort(0, 2);
    m_answers.Then("347", [](QDialog& d) {
        Type(d, "1049", "DATA");
        Ok(d);
    });
    ASSERT_TRUE(Execute(kCmdChangePortName));
    ASSERT_EQ(Device(0)->GetPorts()[2]->GetPortName(), "DATA");

    const auto file = m_temp / "u1-names.txt";
    SelectDevice(0);
    m_answers.Then("346", [&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Save Modified Port Name");
        Type(d, "1046", QString::fromStdString(file.string()));
        Ok(d);
    });
    ASSERT_TRUE(Execute(kCmdSaveChangedPortNames));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // rfind() from position 0 can match only at the very start, so this tests that the file begins
    // with the section name.
    EXPECT_EQ(text.str().rfind("[PortName]", 0), 0u) << text.str();
    EXPECT_NE(text.str().find(" , DATA"), std::string::npos) << text.str();

    SelectDevice(0);
    // Clears the names in the project, so the "DATA" found at the end can only have come from the
    // file.
    ASSERT_TRUE(Execute(kCmdResetPortName));
    EXPECT_FALSE(Device(0)->HasRenamedPorts());

    SelectDevice(0);
    // With a device selected instead of a port, kCmdChangePortName asks for a names file, and its
    // field already holds the path used for saving.
    m_answers.Then("346", [&](QDialog& d) {
        EXPECT_EQ(d.findChild<QLineEdit*>("1046")->text().toStdString(), file.string());
        Ok(d);
    });
    ASSERT_TRUE(Execute(kCmdChangePortName));
    EXPECT_EQ(Device(0)->GetPorts()[2]->GetPortName(), "DATA");
    EXPECT_TRUE(Device(0)->IsPortNameFileUsed());
    // A handler that never ran would skip its own expectations silently; this makes sure each
    // queued one was used.
    EXPECT_TRUE(m_answers.AllUsed());
}

}  // namespace
