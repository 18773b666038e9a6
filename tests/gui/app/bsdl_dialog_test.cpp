// The BSDL library browser and the package choice of a detection.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/app_strings.h"
#include "app/project_view.h"
#include "app_fixture.h"
#include "gui/modal.h"
#include "project/project.h"
#include "support/paths.h"

namespace {

using BsdlDialogTest = AppFixture;

// The demo's buffer with a second package: one IDCODE, two library entries.
std::string TwoPackageBuffer() {
    std::ifstream in(DemoDir() / "kbuf8.bsd");
    std::stringstream text;
    text << in.rdbuf();
    std::string bsdl = text.str();
    const std::string marker = "  attribute TAP_SCAN_IN";
    // The constant goes in ahead of the TAP attributes, next to the package the file already
    // declares. If the marker were gone, find would give npos and insert would throw
    // std::out_of_range, so a changed demo file fails the test instead of quietly testing one
    // package.
    bsdl.insert(bsdl.find(marker),
                "  constant QFN24 : PIN_MAP_STRING :=\n"
                "    \"TCK:1, TMS:2, TDI:3, TDO:4, OE_N:5, \" &\n"
                "    \"A:(6,7,8,9,10,11,12,13), Y:(14,15,16,17,18,19,20,21), \" &\n"
                "    \"VCC:22, GND:23\";\n\n");
    return bsdl;
}

TEST_F(BsdlDialogTest, SeveralFilesRegisterEachWithItsOwnResult) {
    ASSERT_TRUE(Start());
    const auto good = m_temp.Write("kbuf8q.bsd", TwoPackageBuffer());
    const auto bad = m_temp.Write("broken.bsd", "entity BROKEN is\n  generic (");
    ModalAnswers answers;
    // The answer is set up before Execute because the dialog is open only during that call; the
    // checks on its widgets have to run inside the lambda.
    answers.Then("328", [&](QDialog& d) {
        // Manage mode: OK closes, the other button is off.
        EXPECT_TRUE(d.findChild<QPushButton*>("1")->isEnabled());
        EXPECT_FALSE(d.findChild<QPushButton*>("1045")->isEnabled());
        // One string with two lines stands for a multiple selection in a single file dialog. The
        // broken file comes first, so the good one registers only if reading goes on after a
        // failure.
        AnswerFileDialogs({bad.string() + "\n" + good.string()});
        d.findChild<QPushButton*>("1009")->click();
        // The registered manufacturer is selected and its entries listed.
        auto* entries = d.findChild<QTreeWidget*>("1007");
        QStringList packages;
        // Column 0 holds the entity and column 1 the package, so an entity with two packages takes
        // two rows. QFN24 comes from the text that TwoPackageBuffer inserts.
        for (int k = 0; k < entries->topLevelItemCount(); ++k)
            if (entries->topLevelItem(k)->text(0) == "KLM_BUF8")
                packages.push_back(entries->topLevelItem(k)->text(1));
        EXPECT_TRUE(packages.contains("QFN24")) << packages.join(",").toStdString();
        d.accept();
    });
    ASSERT_TRUE(Execute(kCmdManageBSDL));
    // Both files share one message; a message box for each file would make this 2.
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    const std::string report = m_messages.Texts()[0];
    // The broken file's reader message and 2090, then the good file's entries.
    EXPECT_NE(report.find(bad.string()), std::string::npos) << report;
    EXPECT_NE(report.find("Failed to analyze BSDL file."), std::string::npos) << report;
    EXPECT_NE(report.find("Following devices have been registered.\n"), std::string::npos);
    EXPECT_NE(report.find("\n  KLM_BUF8 QFN24"), std::string::npos) << report;
    // The report keeps the order of the selection: broken file first, good file second.
    EXPECT_LT(report.find(bad.string()), report.find(good.string()));
}

TEST_F(BsdlDialogTest, DetectionAsksForThePackageOfAnIdcodeWithTwo) {
    ServeDemoBoard();
    ASSERT_TRUE(Start());
    const auto good = m_temp.Write("kbuf8q.bsd", TwoPackageBuffer());
    CBSDLFileInfoTable entries;
    // Registered through the library object rather than the browser, so the package choice is the
    // one dialog this test has to answer.
    ASSERT_TRUE(m_app->BSDL().RegisterBSDLFile(good, entries));
    ASSERT_TRUE(m_app->BSDL().SaveLibrary());
    ASSERT_TRUE(Execute(kCmdCreateNewProject));
    ModalAnswers answers;
    answers.Then("1029", [](QDialog& d) {
        EXPECT_EQ(d.findChild<QLabel*>("1036")->text().toStdString(),
                  "Select package of IDCODE=20b08b4b ");
        auto* list = d.findChild<QTreeWidget*>("1028");
        // OK stays off until a row is current. A click on a disabled QPushButton does nothing, so
        // the click below ends the dialog only if choosing the QFN24 row has enabled it.
        EXPECT_FALSE(d.findChild<QPushButton*>("1")->isEnabled());
        for (int k = 0; k < list->topLevelItemCount(); ++k)
            if (list->topLevelItem(k)->text(2) == "QFN24")
                list->setCurrentItem(list->topLevelItem(k));
        d.findChild<QPushButton*>("1")->click();
    });
    ASSERT_TRUE(Execute(kCmdConnect));
    // Three devices are found but one question is asked: a device whose IDCODE fits a single entry
    // is taken without a dialog.
    EXPECT_EQ(answers.Seen(), QStringList{"1029"});
    ASSERT_EQ(Project()->GetBoard().GetDevices().size(), 3u);
    EXPECT_EQ(Project()->GetBoard().GetDevices()[1]->GetPackage(), "QFN24");
}

// The demo's buffer declaring another boundary length than its 18 cells (line 60).
std::string BufferOfBoundaryLength(const std::string& length) {
    std::ifstream in(DemoDir() / "kbuf8.bsd");
    std::stringstream text;
    text << in.rdbuf();
    std::string bsdl = text.str();
    const std::string declared = "entity is 18;";
    // The length is pasted in as text, not as a number, so malformed values can be tried too:
    // "18abc" gives "entity is 18abc;". The replacement stays on the same line, which keeps the
    // line number in the expected message at 60.
    bsdl.replace(bsdl.find(declared), declared.size(), "entity is " + length + ";");
    return bsdl;
}

// Lists paths, not contents: comparing two results shows files added, removed or renamed, but not
// a file rewritten in place.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    // With the error_code overload a folder that does not exist gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        files.push_back(entry.path());
    // The order of directory_iterator is unspecified; without sorting, two listings of the same
    // folder could compare unequal.
    std::sort(files.begin(), files.end());
    return files;
}

// A boundary length the cells cannot fill, no scan can carry or that is no number is refused
// with the reader's message and its reason on both roads that read a description: Manage
// BSDL, and Edit Device of a device the chain detection found, which keeps its own. Nothing
// reaches the library.
TEST_F(BsdlDialogTest, ImpossibleBoundaryLengthIsRefusedAndNothingIsRegistered) {
    ServeDemoBoard();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Execute(kCmdCreateNewProject));
    ASSERT_TRUE(Execute(kCmdConnect));
    ASSERT_EQ(Project()->GetBoard().GetDevices().size(), 3u);
    const auto device = Project()->GetBoard().GetDevices()[1];
    // State before the first case. Each case is compared with these same values, so a change that
    // slips in shows up in the case that caused it and in those after it.
    const std::string name = device->GetName();
    const std::string bsdlFile = device->GetBSDLFile();
    const std::size_t ports = device->GetPorts().size();
    CBSDLFileInfoTable known;
    const int entries = m_app->BSDL().FindByDetectedIDCode(device->GetIDCode(), known);
    const auto library = FilesIn(m_app->BSDL().GetUserFolder());
    CProjectView& view = m_app->View();
    // Edit Device works on the selected node; child 1 of the board is the device held above.
    view.SelectNode(view.Model().Find(TreeNodeKind::Board)->children[1].get());

    // 4294967295 is the largest 32-bit unsigned value, and 19 is one more than the 18 cells
    // listed. "18abc" would pass as 18 if parsing stopped at the first letter. "16#12#" is VHDL's
    // based notation for 1*16+2 = 18, the right count, yet it is refused because plain digits are
    // required. Each reason starts with a comma since it is appended directly to the length.
    const struct {
        const char* length;
        const char* reason;
    } cases[] = {
        {"4294967295", ", and at most 34704 bits are supported."},
        {"19", ", but BOUNDARY_REGISTER lists only 18 cells."},
        {"18abc", ", and it must be a positive whole number."},
        {"16#12#", ", and it must be a positive whole number."},
    };
    for (const int command : {kCmdManageBSDL, kCmdEditDevice}) {
        for (const auto& [length, reason] : cases) {
            SCOPED_TRACE(
                std::string(command == kCmdManageBSDL ? "Manage BSDL, " : "Edit Device, ") +
                length);
            const auto bad = m_temp.Write("buffer.bsd", BufferOfBoundaryLength(length));
            // Messages of start-up, connecting or the previous case would spoil the count of
            // exactly one below.
            m_messages.Clear();
            ModalAnswers answers;
            answers.Then("328", [&](QDialog& d) {
                AnswerFileDialogs({bad.string()});
                d.findChild<QPushButton*>("1009")->click();  // fills the path box
                d.findChild<QPushButton*>("1010")->click();  // Read
                // Leaving by reject means that a changed device could only come from Read itself,
                // not from confirming the dialog.
                d.reject();
            });
            Execute(command);
            EXPECT_TRUE(answers.AllUsed());
            ASSERT_EQ(m_messages.Texts().size(), 1u);
            // For "19" the middle line reads "Can't interpret the 60 line of BSDL file:
            // BOUNDARY_LENGTH is 19, but BOUNDARY_REGISTER lists only 18 cells."
            EXPECT_EQ(m_messages.Texts()[0],
                      bad.string() +
                          "\nCan't interpret the 60 line of BSDL file: BOUNDARY_LENGTH is " +
                          length + reason + "\nFailed to analyze BSDL file.");
            EXPECT_EQ(device->GetName(), name);
            EXPECT_EQ(device->GetBSDLFile(), bsdlFile);
            EXPECT_EQ(device->GetPorts().size(), ports);
            CBSDLFileInfoTable after;
            EXPECT_EQ(m_app->BSDL().FindByDetectedIDCode(device->GetIDCode(), after), entries);
            EXPECT_EQ(FilesIn(m_app->BSDL().GetUserFolder()), library);
        }
    }
}

// Enter in the path box registers the path as Read does, and the dialog stays open: in Edit
// Device a failed path neither closes it nor takes the chosen row.
TEST_F(BsdlDialogTest, EnterInThePathBoxReadsAndKeepsTheDialogOpen) {
    // The devices come from the project file here, so no board has to be served.
    ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
    CProjectView& view = m_app->View();
    view.SelectNode(view.Model().Find(TreeNodeKind::Board)->children[1].get());
    const auto missing = (m_temp / "missing.bsd").string();
    const auto good = m_temp.Write("kbuf8q.bsd", TwoPackageBuffer());
    bool openAfterFailure = false;
    bool openAfterSuccess = false;
    QString keptPath;
    QString pathAfterSuccess;
    ModalAnswers answers;
    answers.Then("328", [&](QDialog& d) {
        auto* entries = d.findChild<QTreeWidget*>("1007");
        auto* manufacturers = d.findChild<QListWidget*>("1006");
        manufacturers->setCurrentRow(0);
        // A row is chosen on purpose: if Enter also reached the dialog's OK, there would be an
        // entry to take over and the device's name could change. With no row chosen that mistake
        // could go unnoticed.
        entries->setCurrentItem(entries->topLevelItem(0));
        auto* path = d.findChild<QLineEdit*>("1008");
        path->setFocus();
        path->setText(QString::fromStdString(missing));
        QTest::keyClick(path, Qt::Key_Return);
        // Both halves are needed: result() is 0 before the dialog ends but also after a reject,
        // while isVisible() turns false whichever way it closes.
        openAfterFailure = d.isVisible() && d.result() == 0;
        keptPath = path->text();
        path->setText(QString::fromStdString(good.string()));
        QTest::keyClick(path, Qt::Key_Enter, Qt::KeypadModifier);  // the keypad's Enter
        openAfterSuccess = d.isVisible() && d.result() == 0;
        // The box tells the outcomes apart: a failed path stays for correction, a registered one
        // is cleared.
        pathAfterSuccess = path->text();
        d.reject();
    });
    const std::string before = Project()->GetBoard().GetDevices()[1]->GetName();
    Execute(kCmdEditDevice);
    EXPECT_TRUE(answers.AllUsed());
    EXPECT_TRUE(openAfterFailure);
    EXPECT_EQ(keptPath.toStdString(), missing);
    EXPECT_TRUE(openAfterSuccess);
    EXPECT_TRUE(pathAfterSuccess.isEmpty());
    EXPECT_EQ(m_messages.Texts().size(), 2u) << "one report for each Enter";
    EXPECT_EQ(Project()->GetBoard().GetDevices()[1]->GetName(), before);
}

// The supplied library groups its descriptions by the makers of manufacturer.lst: the demo
// parts under theirs, a description without IDCODE under "Unknown".
TEST_F(BsdlDialogTest, SuppliedDescriptionsAreGroupedByMaker) {
    ASSERT_TRUE(Start());
    std::map<QString, QStringList> byMaker;
    ModalAnswers answers;
    answers.Then("328", [&](QDialog& d) {
        auto* manufacturers = d.findChild<QListWidget*>("1006");
        auto* entries = d.findChild<QTreeWidget*>("1007");
        for (int row = 0; row < manufacturers->count(); ++row) {
            // Selecting a manufacturer refills the entry list, so the rows must be read after this
            // call and before the next selection.
            manufacturers->setCurrentRow(row);
            QStringList& devices = byMaker[manufacturers->item(row)->text()];
            for (int k = 0; k < entries->topLevelItemCount(); ++k)
                devices << entries->topLevelItem(k)->text(0);
        }
        d.accept();
    });
    ASSERT_TRUE(Execute(kCmdManageBSDL));
    // The demo maker's list is compared whole, order included, while "Unknown" is only searched
    // because it may hold other descriptions. A maker that is absent gives an empty list through
    // operator[], so the check fails rather than throws.
    EXPECT_EQ(byMaker["Kelmora simulated board"], (QStringList{"KLM_BUF8", "KLM_CPLD24"}));
    EXPECT_TRUE(byMaker["Unknown"].contains("KLM_SRAM16"));
    // The vendor files are optional: with the variable unset or the file absent these checks are
    // skipped. The null test has to come first, as a path cannot be built from a null pointer.
    if (const char* vendor = std::getenv("KELMORA_VENDOR_BSDL_DIR");
        vendor && std::filesystem::exists(std::filesystem::path(vendor) / "XC95108.bsdl")) {
        EXPECT_TRUE(byMaker["Xilinx, Inc."].contains("XC95108"));
        EXPECT_TRUE(byMaker["Texas Instruments Incorporated"].contains("AM1808"));
        EXPECT_FALSE(byMaker["Unknown"].contains("XC95108"));
    }
}

}  // namespace
