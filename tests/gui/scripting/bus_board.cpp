/*
 * Carries out bus steps on the demo board by three roads and reads the result from the simulator
 * instead of from the program under test. Run turns a Step into script text or into window actions
 * and reports a refused EXTEST, while Nets asks the control socket for the state of each net.
 * SetUp registers the document kinds and scripting and serves the board before a test calls
 * StartOnDemoProject.
 */
#include "bus_board.h"

#include <QApplication>
#include <QComboBox>
#include <QTableView>
#include <QTest>

#include <algorithm>

#include "base/string_table.h"
#include "pin_status/gui/pin_status_commands.h"
#include "pin_status/gui/pin_status_kind.h"
#include "pin_status/gui/port_list_frame.h"
#include "pin_status/gui/port_list_model.h"
#include "pin_status/gui/port_list_widget.h"
#include "project/project.h"
#include "run_script.h"
#include "scripting/gui/python_scripting.h"
#include "waveform/gui/wave_kinds.h"

std::string PinName(int pin) {
    return "'U2.Y(" + std::to_string(pin) + ")'";
}

std::string BusPinList() {
    std::string list;
    // The comma left after the last name is legal in a Python list, so the loop needs no special
    // case for the end.
    for (int pin = 0; pin < 8; ++pin) list += PinName(pin) + ",";
    return "[" + list + "]";
}

void BusBoard::SetUp() {
    AppFixture::SetUp();
    AddDocumentKind(MakePinStatusListKind());
    AddDocumentKind(MakeWaveformKind());
    SetScriptingPart(MakePythonScripting());
    ServeDemoBoard();
    // The simulator serves the socket before the client is made on the same path, which lies in
    // the test's temporary folder.
    const auto socket = m_temp.Path() / "control";
    m_sim->Server().ServeControl(socket);
    m_control = std::make_unique<ControlClient>(socket);
}

void BusBoard::TearDown() {
    // The client goes before the base fixture takes down the rest, in the reverse order of SetUp.
    m_control.reset();
    AppFixture::TearDown();
}

void BusBoard::StartOnDemoProject() {
    m_messages.QueueAnswer(MessageAnswer::Yes);  // connect the project's probe
    ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
    ASSERT_TRUE(Project()->IsConsistencyPassed());
    // Drops the messages of the start, so that later checks see only those of the test's own
    // steps.
    m_messages.Clear();
}

std::string BusBoard::RunScript(const std::string& source) {
    return RunProjectScript(*m_app, m_temp.Write("script.py", source));
}

// Returns one character for each entry of kBusNets, in that order. Contention is checked before
// driven, so a net reported as both shows as X. With Y(0..3) driving 1 and Y(4..7) released the
// result is "1111----".
std::string BusBoard::Nets() {
    std::string nets;
    for (const char* net : kBusNets) {
        const auto state = m_control->Request({{"op", "board"}, {"action", "net"}, {"net", net}});
        EXPECT_TRUE(state["ok"]) << state.dump();
        if (state["contention"].get<bool>())
            nets += 'X';
        else if (state["driven"].get<bool>())
            nets += static_cast<char>('0' + state["level"].get<int>());
        else
            nets += '-';
    }
    return nets;
}

CPortListFrame& BusBoard::Window() {
    auto* frame = dynamic_cast<CPortListFrame*>(m_app->GetPortListDoc(false));
    EXPECT_NE(frame, nullptr);
    return *frame;
}

QModelIndex BusBoard::Cell(int row, int column) {
    return Window().View().Model().index(row, column);
}

void BusBoard::Click(int row, int column) {
    QTableView& table = Window().View().Table();
    // Scrolls first, since the click needs the cell's rectangle to lie inside the viewport.
    table.scrollTo(Cell(row, column));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                      table.visualRect(Cell(row, column)).center());
}

void BusBoard::SetInWindow(int row, int value) {
    if (Cell(row, kColumnCheck).data(Qt::CheckStateRole).toInt() != Qt::Checked)
        Click(row, kColumnCheck);
    // The click opens the cell's editor, which indexWidget then finds. It returns null if no
    // editor was opened.
    Click(row, kColumnOutput);
    auto* box =
        qobject_cast<QComboBox*>(Window().View().Table().indexWidget(Cell(row, kColumnOutput)));
    ASSERT_NE(box, nullptr) << "no output box on row " << row;
    // The values 0 and 1 are looked up by their digit, and kZ, which is 2, by the entry Z.
    const int entry = box->findText(value == kZ ? "Z" : QString::number(value));
    ASSERT_GE(entry, 0) << "no entry " << value << " on row " << row;
    box->setCurrentIndex(entry);
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
}

bool BusBoard::Run(Road road, const Step& step) {
    // Cleared at the start so that a refusal found at the end belongs to this step and not to an
    // earlier one.
    m_messages.Clear();
    // Setting pins in the window starts no scan, so there is no refusal to look for.
    if (road == Road::Window && step.kind == Step::Set) {
        for (const auto& [pin, value] : step.setting) SetInWindow(pin, value);
        return false;
    }
    if (road == Road::Window) {
        EXPECT_TRUE(Execute(step.kind == Step::Sample ? kCmdSample : kCmdExtest));
    } else {
        // The added print tells a script that ran to its end from one stopped by an uncaught
        // error. A refused EXTEST still reaches it, because ScriptOf catches the ValueError.
        const std::string console = RunScript(ScriptOf(road, step) + "\nprint('ran')\n");
        EXPECT_NE(console.find("ran"), std::string::npos) << console;
        if (console.find("refused: Kelmora: EXTEST command failed.") != std::string::npos)
            return true;
    }
    // A refused EXTEST of the window (also one a script asked for) says so in its message.
    const auto texts = m_messages.Texts();
    return std::find(texts.begin(), texts.end(), LoadString(2094)) != texts.end();
}

// Setting pin 0 to 1 and pin 4 to kZ by ListFunctions gives
// vn_pv_setpinvaluelist(['U2.Y(0)','U2.Y(4)',], [1,2,]). Names and values stay paired because one
// loop over the map appends to both.
std::string BusBoard::ScriptOf(Road road, const Step& step) {
    const std::string prefix = road == Road::ListFunctions ? "vn_pv_" : "vn_";
    switch (step.kind) {
        case Step::Set: {
            std::string names, values;
            for (const auto& [pin, value] : step.setting) {
                names += PinName(pin) + ",";
                values += std::to_string(value) + ",";
            }
            return prefix + "setpinvaluelist([" + names + "], [" + values + "])";
        }
        case Step::Sample:
            return prefix + "dosample()";
        case Step::Extest:
            break;
    }
    // The refusal is printed behind the word that Run searches for, so this text and the one in
    // Run must change together.
    return "try:\n    " + prefix + "doextest()\nexcept ValueError as e:\n    print('refused:', e)";
}

bool BusBoard::ShownSharedCellMessage() const {
    for (const std::string& text : m_messages.Texts())
        if (text.find("Please set at the same time the") != std::string::npos)
            return true;
    return false;
}
