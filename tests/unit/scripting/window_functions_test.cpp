/*
 * Runs the Python window functions against a fake of the three windows and checks what reached the
 * fake or what exception came back. The fixture puts the fake into the shared module state, each
 * test sets the fake's flags and contents, and script text then runs through the one interpreter
 * of the harness. Commands sent to the fake also change its nets, because the functions that write
 * cells need the rows those commands make. One test stands apart and checks the text form of
 * values and masks without any script.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "conntest/connection_test.h"
#include "scripting/script_windows.h"
#include "scripting/value_text.h"
#include "scripting/vantle_context.h"
#include "unit/scripting/model_fixture.h"
#include "unit/scripting/scripting_harness.h"

namespace {

using Window = IScriptWindows::Window;

// The three windows as the functions see them: open flags, the signals added, the commands
// sent, and a connection test of nets made of rows of cells.
class FakeWindows final : public IScriptWindows {
public:
    // The enum's integer value is the index, so open[0] is the Wave View, open[1] the Port List
    // View and open[2] the Connect Test View.
    bool IsOpen(Window w) override { return open[static_cast<int>(w)]; }
    void OpenByName(Window w, const std::string& name) override {
        open[static_cast<int>(w)] = true;
        opened.push_back(name);
    }
    void Close(Window w) override { open[static_cast<int>(w)] = false; }
    void SendCommand(Window, int command) override;
    bool IsSampling() override { return sampling; }
    void WaveAddPorts(const PortPtrList& ports) override {
        for (const auto& p : ports)
            wave.push_back(p->GetDeviceReferenceName() + "." + p->GetPortName());
    }
    void WaveAddGroup(const std::string& name, const PortPtrList& members, int format) override {
        wave.push_back(name + "/" + std::to_string(members.size()) + "/" + std::to_string(format));
    }
    std::vector<std::string> WaveSignalNames() override { return wave; }
    void WaveDeleteSignal(int row) override { wave.erase(wave.begin() + row); }
    // Stores and returns the interval really used, with 10 as the floor: asking for 5 gives 10.
    int WaveSetInterval(int ms) override { return interval = std::max(ms, 10); }
    int WaveGetInterval() override { return interval; }
    void WaveStartSampling() override { sampling = true; }
    void WaveStopSampling() override { sampling = false; }
    void ListAddPorts(const PortPtrList& ports) override {
        listPorts.insert(listPorts.end(), ports.begin(), ports.end());
    }
    void ListAddGroup(const std::string&, const PortPtrList&, int) override {}
    SignalPtrList ListSignals() override { return listSignals; }
    std::shared_ptr<CPort> ListPortByIndex(int) override { return {}; }
    void ListRemoveSignals(const PortPtrList&, const SignalPtrList&) override {}
    void ListRefreshValues() override { ++refreshes; }
    // The sample is noted as command 0 in the same list as the sent commands, so a test can check
    // their order in one comparison.
    void ListExecuteSample() override { commands.push_back(0); }
    int RowCount() override;
    int NetCount() override { return static_cast<int>(nets.size()); }
    bool GetNetRows(int position, int& first, int& count) override;
    void SetCurSel(int row) override { selected = row; }
    // Columns 2 to 5 lie at indexes 0 to 3, so column 4 is Row(row)[2].
    std::string GetCellText(int row, int column) override { return Row(row)[column - 2]; }
    void SetCellText(int row, int column, const std::string& text) override {
        Row(row)[column - 2] = text;
    }
    bool CanRunConnectionTest(int) override { return runnable; }
    int InputWidth(int) override { return 4; }

    using Cells = std::array<std::string, 4>;  // columns 2 to 5
    std::array<bool, 3> open{};
    std::vector<std::string> opened;
    bool sampling = false;
    int interval = 100;
    std::vector<std::string> wave;
    PortPtrList listPorts;
    SignalPtrList listSignals;
    int refreshes = 0;
    std::vector<int> commands;
    std::vector<std::vector<Cells>> nets;
    // Starts at a value that is neither a row nor the -1 some functions select, so a selection
    // that was never made can be told apart.
    int selected = -2;
    bool runnable = true;

private:
    // Returns a reference into the nested vectors; adding or erasing rows or nets can leave it
    // dangling.
    Cells& Row(int row);
};

int FakeWindows::RowCount() {
    int rows = 0;
    for (const auto& net : nets) rows += static_cast<int>(net.size());
    return rows;
}

// Positions count from 1, rows from 0 over all nets together. With nets of two and one rows,
// position 2 gives first 2 and count 1. For a position outside the nets it returns false and
// leaves both outputs as they were.
bool FakeWindows::GetNetRows(int position, int& first, int& count) {
    if (position < 1 || position > NetCount())
        return false;
    first = 0;
    for (int i = 0; i < position - 1; ++i) first += static_cast<int>(nets[i].size());
    count = static_cast<int>(nets[position - 1].size());
    return true;
}

// Walks the nets and takes off each net's size until the row falls inside one. With nets of two
// and one rows, row 2 is not below 2, becomes 0 and is the first row of the second net. A row past
// the end throws.
FakeWindows::Cells& FakeWindows::Row(int row) {
    for (auto& net : nets) {
        if (row < static_cast<int>(net.size()))
            return net[row];
        row -= static_cast<int>(net.size());
    }
    throw std::out_of_range("row");
}

// Records each command and plays out the three that change nets; other numbers are only recorded.
// The two that work on a pattern need a selected row, so the caller has to call SetCurSel first.
void FakeWindows::SendCommand(Window, int command) {
    commands.push_back(command);
    // The selected row's net and place in it.
    auto at = [this](int row, std::size_t& net) {
        // Leaves the net's index in the reference argument and returns the row's place inside that
        // net, or -1 when the row is past the last net.
        for (net = 0; net < nets.size(); ++net) {
            if (row < static_cast<int>(nets[net].size()))
                return row;
            row -= static_cast<int>(nets[net].size());
        }
        return -1;
    };
    std::size_t net = 0;
    const int place = selected >= 0 ? at(selected, net) : -1;
    if (command == 32868) {  // Add Net
        // A new net starts with one empty row, which gives the caller cells to write the pin lists
        // into.
        nets.push_back({Cells{}});
    } else if (command == 32874 && place >= 0) {  // Add Output Pattern after the row
        // The new row is complete before the insertion, which may move the net's rows in memory.
        // It takes over only the first cell of the net's first row.
        Cells row{};
        row[0] = nets[net][0][0];
        nets[net].insert(nets[net].begin() + place + 1, row);
    } else if (command == 32875 && place >= 0) {  // Delete Output Pattern; one row stays
        // The last row loses only its third and fourth cells, the output and expected values; the
        // pin lists in the first two stay.
        if (nets[net].size() > 1)
            nets[net].erase(nets[net].begin() + place);
        else
            nets[net][0][2] = nets[net][0][3] = "";
    }
}

// Gives each test a fresh model project and fake windows, connected to the interpreter that all
// tests share.
class WindowFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: the reset drops the host's project and clears the module state, so it
        // would undo the lines below.
        ResetScripting();
        TheScripting().host.project = model.project;
        model.project->SetConsistencyPassed(true);
        Vantle().windows = &windows;
    }
    // The fake dies with the fixture while the module state lives on, so the pointer has to be
    // taken back after each test.
    void TearDown() override { Vantle().windows = nullptr; }
    // Runs the Python lines; the test fails with the console when they raise.
    void Py(const std::string& source) {
        EXPECT_EQ(RunScriptSource(source), 0) << TheScripting().console.output;
    }
    // The message of the exception the call raises ("" when it raises none).
    std::string Raised(const std::string& call) {
        // Drops earlier output, so the text returned comes from this call alone.
        TheScripting().console.output.clear();
        // The call stands on one indented line of a try block, so several statements have to be
        // joined with semicolons. The exception is caught and printed, so Py still sees result 0,
        // and end='' keeps a newline out of the compared text.
        Py("try:\n    " + call +
           "\nexcept Exception as e:\n    print(type(e).__name__ + ': ' + str(e), end='')\n");
        return TheScripting().console.output;
    }

    ModelProject model;
    FakeWindows windows;
};

TEST_F(WindowFunctions, ChecksComeInTheirOrder) {
    struct Case {
        const char* name;
        bool passed;
        bool open;
        const char* call;
        const char* raised;
    };
    // Each row leaves one or more conditions unmet, and the message shows which check speaks
    // first. In the first row the argument is no list and the consistency test has not passed, yet
    // the list error is the one expected. Closing windows that are closed raises nothing.
    const Case cases[] = {
        {"list shape before the gate", false, true, "vn_wv_add('U1.OUT')",
         "ValueError: Kelmora: Type Error. This argument must be a list."},
        {"gate", false, true, "vn_wv_add(['U1.OUT'])",
         "RuntimeError: Kelmora: Cannot add ports or groups. 'Consistency Test' must be passed."},
        {"closed", true, false, "vn_pv_remove(['U1.OUT'])",
         "RuntimeError: Kelmora: Cannot remove ports or groups. 'The Port List View' is closed."},
        {"interval while closed", true, false, "vn_wv_getinterval()",
         "RuntimeError: Kelmora: Cannot get interval. 'The Wave View' is closed."},
        {"close when closed", false, false, "vn_wv_close(); vn_pv_close(); vn_cv_close()", ""},
        {"set value closed", false, false, "vn_pv_setpinvalue('U1.OUT', 1)",
         "RuntimeError: Kelmora: Cannot set value. 'The Port List View' is closed."},
        {"no pin to sample", true, true, "vn_pv_dosample()",
         "RuntimeError: Kelmora: Cannot do SAMPLE. No pin is added."},
        {"net list gate", false, true, "vn_cv_savenetlist()",
         "RuntimeError: Kelmora: Cannot save a Net List file. 'Consistency Test' must be passed."},
        {"no net", true, true, "vn_cv_savenetlist()",
         "RuntimeError: Kelmora: Cannot save a Net List file. 'The Connect Test View' has no Net."},
        {"add net closed", true, false, "vn_cv_addconnectlist(['U1.OUT'], ['U1.IN'])",
         "RuntimeError: Kelmora: Cannot add a new net. 'The Connect Test View' is closed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.project->SetConsistencyPassed(c.passed);
        // The rows call functions of all three windows, so all three flags are set alike.
        windows.open = {c.open, c.open, c.open};
        EXPECT_EQ(Raised(c.call), c.raised);
    }
    // One of the rows tried to set U1.OUT while the list was closed; the refusal must come before
    // the pin is touched.
    EXPECT_FALSE(model.Port(0, "OUT")->IsChecked()) << "the closed window changed no pin";
}

TEST_F(WindowFunctions, AddingAPinBringsItsControlCellPeersAndAGroupComesLast) {
    windows.open[0] = true;
    Py("vn_newgroup('pair', ['U1.OUT', 'U1.Y2'], 1)\nvn_wv_add(['u1.y0', 'pair'])\n");
    // The name u1.y0 is found whatever its case and brings Y1 and Y2 along, which makes three
    // entries. The group follows with OUT, Y2 and Y2's peers Y0 and Y1, and then its own entry:
    // four members, format 1.
    EXPECT_EQ(windows.wave, (std::vector<std::string>{"U1.Y0", "U1.Y1", "U1.Y2", "U1.OUT", "U1.Y2",
                                                      "U1.Y0", "U1.Y1", "pair/4/1"}));
    windows.sampling = true;
    EXPECT_EQ(Raised("vn_wv_add(['U1.IN'])"),
              "RuntimeError: Kelmora: Cannot add ports or groups. 'The Wave View' is sampling.");
}

TEST_F(WindowFunctions, RemovingMatchesTheNameTheWindowShows) {
    windows.open[0] = true;
    windows.wave = {"U1.Y0", "pair", "U1.OUT", "pair"};
    Py("vn_newgroup('pair', ['U1.OUT'], 1)\nvn_setalias('U1.P2', 'out')\nvn_wv_remove(['out', "
       "'pair'])\n");
    // The name out, an alias set through U1.P2, takes away the entry shown as U1.OUT, and pair
    // takes away both of its entries.
    EXPECT_EQ(windows.wave, std::vector<std::string>{"U1.Y0"});
    EXPECT_EQ(Raised("vn_wv_remove(['U1.Y0', 'U1.none'])"),
              "ValueError: Kelmora: An argument 'U1.none' is not exist.");
}

TEST_F(WindowFunctions, SamplingIsStartedStoppedAndTimedOnlyWhenItMay) {
    windows.open[0] = true;
    EXPECT_EQ(Raised("vn_wv_start()"),
              "RuntimeError: Kelmora: Cannot start sampling. No pin is added.");
    windows.wave = {"U1.IN"};
    // The interval of 5 comes back as the 10 the window settled on, not as the number asked for. A
    // second start while sampling must pass without an error, as must the second stop further
    // down.
    Py("assert vn_wv_setinterval(5) == 10\nassert vn_wv_getinterval() == "
       "10\nvn_wv_start()\nvn_wv_start()\n");
    EXPECT_TRUE(windows.sampling);
    EXPECT_EQ(Raised("vn_wv_setinterval(50)"),
              "RuntimeError: Kelmora: Cannot set interval. 'The Wave View' is sampling.");
    Py("vn_wv_stop()\nvn_wv_stop()\n");
    EXPECT_FALSE(windows.sampling);
}

TEST_F(WindowFunctions, ThePinStatusListsCommandsGoToItsFrame) {
    windows.open = {true, true, false};
    // With an empty list vn_pv_dosample would be refused for having no pin.
    windows.listSignals = {std::make_shared<CPin>("U1.OUT", 1)};
    windows.sampling = true;
    EXPECT_EQ(Raised("vn_pv_doextest()"),
              "RuntimeError: Kelmora: Cannot do EXTEST. The Wave View is sampling.");
    // A refused EXTEST must not have reached the window at all.
    EXPECT_TRUE(windows.commands.empty());
    windows.sampling = false;
    Py("vn_pv_doextest('ignored')\nvn_pv_savecsv()\nvn_pv_dosample()\nvn_pv_setpinvaluelist(['U1."
       "OUT'], [1])\n");
    // EXTEST and the CSV command arrive as numbers sent to the frame; the 0 is the fake's mark for
    // ListExecuteSample.
    EXPECT_EQ(windows.commands, (std::vector<int>{32788, 32793, 0}));
    EXPECT_EQ(windows.refreshes, 1);
    // Setting a value with the list open leaves the pin checked, unlike the refused call on a
    // closed window.
    EXPECT_TRUE(model.Port(0, "OUT")->IsChecked());
}

// Checks the two text forms that cells use: binary digits, with x for a bit whose mask bit is 0.
TEST(ValueText, CellsShowValuesAndDontCares) {
    constexpr std::uint64_t all = ~std::uint64_t{0};
    EXPECT_EQ(FormatValueMask(5, all), "101");
    // 5 is 101 and mask 6 is 110, so bit 0 becomes x. The text is as wide as the value's highest
    // set bit: 12 with mask 3 gives the four characters xx00.
    EXPECT_EQ(FormatValueMask(5, 6), "10x");
    EXPECT_EQ(FormatValueMask(0, 0), "0");
    EXPECT_EQ(FormatValueMask(12, 3), "xx00");
    // Expected values keep the don't-care bits above the value's highest set bit.
    EXPECT_EQ(FormatExpectedValue(0, 0, 4), "xxxx");
    // At width 4, bit 3 lies above the value 101 and is masked out, so it shows as a leading x; at
    // width 3 there is no such bit.
    EXPECT_EQ(FormatExpectedValue(5, 6, 4), "x10x");
    EXPECT_EQ(FormatExpectedValue(5, 6, 3), "10x");
    // Leading zeros that the mask does care about are left out, so 1 under a full mask is 1 and
    // not 0001.
    EXPECT_EQ(FormatExpectedValue(1, all, 4), "1");
    EXPECT_EQ(FormatExpectedValue(0, all, 4), "0");
}

TEST_F(WindowFunctions, RowCommandsSelectTheirRowAndTellWhyNot) {
    windows.open[2] = true;
    EXPECT_EQ(
        Raised("vn_cv_learnexpected()"),
        "RuntimeError: Kelmora: Cannot set expected values. 'The Connect Test View' has no Net.");
    // Net 1 has rows 0 and 1, net 2 has row 2. Nets are numbered from 1 in the calls, while value
    // indexes start at 0.
    windows.nets = {{{}, {}}, {{}}};
    struct Case {
        const char* call;
        int selected;
        int command;
        const char* raised;
    };
    // Without a net, or with net 0 for vn_cv_autovalue, the functions select row -1. Net 2 selects
    // its first row, 2, and value 1 of net 1 selects row 1. Index 2 is one past the end of net 1
    // and is refused. Command 0 marks the calls that must send nothing.
    const Case cases[] = {
        {"vn_cv_learnexpected()", -1, 32867, ""},
        {"vn_cv_learnexpected(2)", 2, 32867, ""},
        {"vn_cv_dotest(1, 1)", 1, 32865, ""},
        {"vn_cv_autovalue(0)", -1, 32876, ""},
        {"vn_cv_dotest(1, 2)", 0, 0,
         "ValueError: Kelmora: Cannot do the test. Illegal value index."},
        {"vn_cv_removeoutput(3, 0)", 0, 0,
         "ValueError: Kelmora: Cannot remove an output value. Specified Net is not exist."},
        {"vn_cv_removenet(0)", 0, 0,
         "ValueError: Kelmora: Cannot remove the Net. Specified Net is not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        windows.commands.clear();
        // Set back before each call, so a selection left by the row before cannot pass for this
        // one's.
        windows.selected = -2;
        EXPECT_EQ(Raised(c.call), c.raised);
        if (c.command) {
            EXPECT_EQ(windows.selected, c.selected);
            EXPECT_EQ(windows.commands, std::vector<int>{c.command});
        } else {
            EXPECT_TRUE(windows.commands.empty());
        }
    }
    // Net and value index are valid here, so only the window's own answer can stop the test.
    windows.runnable = false;
    EXPECT_EQ(Raised("vn_cv_dotest(1, 0)"),
              "ValueError: Kelmora: Cannot do the test. Either 'Output value' or 'Expected value' "
              "is not set.");
}

TEST_F(WindowFunctions, CellsAreWrittenRowByRow) {
    windows.open[2] = true;
    windows.nets = {{{}}};
    Py("vn_cv_addoutput(1, [5])\n");  // the last row has no value: it takes the first
    ASSERT_EQ(windows.nets[0].size(), 1u);
    EXPECT_EQ(windows.nets[0][0][2], "101");
    Py("vn_cv_addoutput(1, [1, 2])\n");
    // The one row already has a value, so both new values get rows of their own behind it and the
    // 2 lands in row 2 as binary 10.
    ASSERT_EQ(windows.nets[0].size(), 3u);
    EXPECT_EQ(windows.nets[0][2][2], "10");
    Py("vn_cv_setexpectedlist(1, [1, 0, 3, 7], [-1, 0, 1, 15])\n");  // four for three rows
    // Each value goes with the mask at the same place, at the fake's input width of 4. Mask -1
    // cares about each bit and gives 1, mask 0 gives xxxx, and 3 with mask 1 keeps only the lowest
    // bit: xxx1. The fourth pair finds no row.
    EXPECT_EQ(windows.nets[0][0][3], "1");
    EXPECT_EQ(windows.nets[0][1][3], "xxxx");
    EXPECT_EQ(windows.nets[0][2][3], "xxx1");
    Py("vn_cv_setvalue(1, [6, 7], [6, 7], [15, 15])\n");
    // Two values for a net of three rows also bring the number of rows down to two.
    ASSERT_EQ(windows.nets[0].size(), 2u);
    EXPECT_EQ(windows.nets[0][0][2], "110");
    EXPECT_EQ(windows.nets[0][1][3], "111");
    EXPECT_EQ(Raised("vn_cv_setexpectedlist(1, [1], [1, 2])"),
              "ValueError: Kelmora: Size of 'Values' and 'Masks' must be same.");
    EXPECT_EQ(Raised("vn_cv_setoutput(1, [1, 'x'])"),
              "ValueError: Kelmora: Type Errpr. The argument 'value'.");
}

TEST_F(WindowFunctions, ANewNetGetsItsPinListsAndRefusesWrongDirections) {
    windows.open[2] = true;
    windows.nets = {{{}}};
    Py("vn_cv_addconnectlist(['U1.OUT', 'U1.BIO'], ['U1.IN'])\n");
    ASSERT_EQ(windows.nets.size(), 2u);
    // The new net stands behind the existing one. Its first cell holds the outputs and its second
    // the inputs, with one space between names; BIO is accepted as an output.
    EXPECT_EQ(windows.nets[1][0][0], "U1.OUT U1.BIO");
    EXPECT_EQ(windows.nets[1][0][1], "U1.IN");
    EXPECT_EQ(Raised("vn_cv_addconnectlist(['U1.IN'], [])"),
              "ValueError: Kelmora: The OutputList must has no Input Pin: 'U1.IN'.");
    EXPECT_EQ(Raised("vn_cv_addconnectlist([], ['U1.OUT'])"),
              "ValueError: Kelmora: The InputList must has no Output Pin: 'U1.OUT'.");
    // Both refused calls must leave no half-made net behind.
    EXPECT_EQ(windows.nets.size(), 2u);
}

TEST_F(WindowFunctions, AliasesAndScriptGroupsReachTheCellsAsPortsTheWindowFinds) {
    windows.open[2] = true;
    Py("vn_setalias('U1.OUT', 'drv')\n"
       "vn_newgroup('bus', ['U1.Y0', 'U1.Y1'], 1)\n"
       "vn_cv_addconnectlist(['drv', 'bus', 'Dev1.Q', 'U1.OUT'], ['U1.IN'])\n");
    ASSERT_EQ(windows.nets.size(), 1u);
    // The alias turns into its port and the group into its members, in the order given. U1.OUT
    // comes in twice, once through drv and once by name, but is written once.
    EXPECT_EQ(windows.nets[0][0][0], "U1.OUT U1.Y0 U1.Y1 Dev1.Q");
    EXPECT_EQ(windows.nets[0][0][1], "U1.IN");
    // A group that stands for no port is named, and no net is added.
    Py("vn_newgroup('empty', [], 1)\n");
    EXPECT_EQ(Raised("vn_cv_addconnectlist(['drv'], ['empty'])"),
              "ValueError: Kelmora: An argument 'empty' is not exist.");
    EXPECT_EQ(windows.nets.size(), 1u);
}

// A port a script renames is renamed in the project's connection tests too.
TEST_F(WindowFunctions, APortRenamedByAScriptIsRenamedInTheConnectionTests) {
    const auto test = model.project->NewConnectionTest();
    auto net = test->GetNets().AddNet(-1, 1);
    net->m_output.SetText("U1.OUT");
    net->m_input.SetText("U1.IN");
    test->Rebuild();
    // The net has to be free of errors before the rename, or the check after it would prove
    // nothing.
    ASSERT_FALSE(net->m_output.IsError());
    Py("vn_setpinname('U1', 'OUT', 'DRIVE')\n");
    EXPECT_EQ(net->m_output.GetText(), "U1.DRIVE");
    EXPECT_FALSE(net->m_output.IsError());
}

}  // namespace
