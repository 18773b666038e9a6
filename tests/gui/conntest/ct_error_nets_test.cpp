#include <gtest/gtest.h>

#include <QTreeWidget>

#include "base/string_table.h"
#include "base/text.h"
#include "conntest/ct_ids.h"
#include "conntest/gui/ct_commands.h"
#include "conntest/gui/ct_list_model.h"
#include "conntest/gui/group_manager_dialog.h"
#include "ct_window_fixture.h"

namespace {

// Every cell of the window's rows from the net number on, joined as the results file joins
// them.
std::vector<std::string> WindowRows(CConnectionTestView& view, int rows) {
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int c = kColumnNetNumber; c <= kColumnResult; ++c)
            line += (c == kColumnNetNumber ? "" : ", ") + view.GetItemText(r, c).toStdString();
        out.push_back(line);
    }
    return out;
}

// A net repeating the first net's number between two good nets: it shows rows of its own
// without a verdict, in the window and in the results file, whatever the run finds. So does
// a net that becomes an error net after its run (its group deleted).
TEST_F(ConnectionTestWindowTest, AnErrorNetShowsAndSavesNoVerdict) {
    kxn = dir.Write("repeat.kxn",
                    "[GroupName]\r\nG, U1.IO(4) U1.IO(5)\r\n"
                    "[Net]\r\n1, U1.IO(0), U2.A(0)\r\n1, U1.IO(1), U2.A(1)\r\n"
                    "2, U2.Y(0) U2.Y(1) U2.Y(2) U2.Y(3) U2.Y(4) U2.Y(5) U2.Y(6) U2.Y(7), "
                    "U1.IO(2) U1.IO(3)\r\n4, G, U1.IO(6)\r\n");
    ASSERT_NO_FATAL_FAILURE(OpenNetList());
    ASSERT_EQ(Test().GetNets().GetAt(1)->m_output.GetErrorId(), kIdsRedundantNetNumber);
    ASSERT_NO_FATAL_FAILURE(LearnAndRun());
    board->SetPinStuck("U2.A(0)", 0);
    ASSERT_TRUE(window->RunCommand(kCmdCtConnectionTest));
    ASSERT_EQ(window->Document().GetRowCount(), 11);
    for (int r = 7; r < 11; ++r) ASSERT_EQ(View().GetItemText(r, kColumnResult), "OK") << r;
    window->SetDialogHookForTesting([](QDialog& dialog) {
        auto& manager = static_cast<CCTGroupManagerDialog&>(dialog);
        manager.List().setCurrentItem(manager.List().topLevelItem(0));
        manager.OnDelete();
        manager.accept();
    });
    ASSERT_TRUE(window->RunCommand(kCmdCtGroups));
    ASSERT_TRUE(Test().GetNets().GetAt(3)->m_output.IsError());
    const std::vector<std::string> rows{
        "1, U1.IO(0), U2.A(0), 0, 0, 0, OK",
        ", , , 1, 1, 0, NG",
        "2, U1.IO(1), U2.A(1), , , , ",
        "3, U2.Y(0) U2.Y(1) U2.Y(2) U2.Y(3) U2.Y(4) U2.Y(5) U2.Y(6) U2.Y(7), U1.IO(2) U1.IO(3), "
        "00000000, 00, 00, OK",
        ", , , 01010101, 01, 01, OK",
        ", , , 10101010, 10, 10, OK",
        ", , , 11111111, 11, 11, OK",
    };
    ASSERT_EQ(window->Document().GetRowCount(), 11);
    const std::vector<std::string> shown = WindowRows(View(), 11);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 7), rows);
    // The values stay; the captures and verdicts of the run before are gone.
    for (int r = 7; r < 11; ++r) {
        EXPECT_EQ(View().GetItemText(r, kColumnInputValue), "") << r;
        EXPECT_EQ(View().GetItemText(r, kColumnResult), "") << r;
        EXPECT_EQ(shown[r].substr(shown[r].size() - 4), ", , ") << shown[r];
    }
    EXPECT_EQ(View().ListModel().CellColor(2, kColumnResult), QColor(Qt::white));
    EXPECT_EQ(View().ListModel().CellToolTip(2, kColumnOutputPins).toStdString(),
              FormatString(kIdsRedundantNetNumber, 1));

    const auto csv = dir / "repeat.csv";
    host.answers.push_back(csv.string());
    ASSERT_TRUE(window->RunCommand(kCmdCtSaveResults));
    std::vector<std::string> lines;
    std::error_code ec;
    ASSERT_TRUE(ReadTextFileLines(csv, lines, ec));
    ASSERT_EQ(lines.size(), 18u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The file writes the net number in five places.
        const std::string& row = shown[i];
        const std::string expected = row[0] == ',' ? row : "    " + row;
        EXPECT_EQ(lines[7 + i], expected);
    }
}

}  // namespace
