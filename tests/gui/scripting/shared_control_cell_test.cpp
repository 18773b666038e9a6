#include <QApplication>
#include <QComboBox>
#include <QTableView>
#include <QTest>

#include <map>
#include <string>
#include <vector>

#include "base/string_table.h"
#include "gui/app/app_fixture.h"
#include "pin_status/gui/pin_status_commands.h"
#include "pin_status/gui/pin_status_kind.h"
#include "pin_status/gui/port_list_frame.h"
#include "pin_status/gui/port_list_model.h"
#include "pin_status/gui/port_list_widget.h"
#include "project/project.h"
#include "run_script.h"
#include "scripting/gui/python_scripting.h"
#include "waveform/gui/wave_kinds.h"

namespace {

// The buffer's outputs U2.Y(0..7) share one control cell: Y(0..3) drive the nets ADDR0..3,
// Y(4..7) the nets DQ0..3.
constexpr const char* kBusNets[] = {"ADDR0", "ADDR1", "ADDR2", "ADDR3", "DQ0", "DQ1", "DQ2", "DQ3"};
constexpr int kZ = 2;

// Who sets the pins and runs the scans: the module's own functions, their pin status list
// variants, or the user in the pin status list window.
enum class Road { Script, ListFunctions, Window };

// pin of U2.Y(pin) -> value (0, 1, or kZ).
using Setting = std::map<int, int>;

struct Step {
    enum Kind { Set, Sample, Extest } kind;
    Setting setting;
};

Step Set(Setting setting) {
    return {Step::Set, std::move(setting)};
}
const Step kSample{Step::Sample, {}};
const Step kExtest{Step::Extest, {}};

Setting AllPins(const std::vector<int>& values) {
    Setting setting;
    for (int pin = 0; pin < 8; ++pin) setting[pin] = values[static_cast<std::size_t>(pin)];
    return setting;
}
const Setting kMixed = AllPins({0, 1, 0, 1, 1, 0, 1, 0});
const Setting kHigh = AllPins({1, 1, 1, 1, 1, 1, 1, 1});
const Setting kAllZ = AllPins({kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ});

struct BusCase {
    const char* name;
    Road road;
    std::vector<Step> steps;
    // The bus nets after the last EXTEST, ADDR0 first: the level a driver holds, '-' for a
    // net nobody drives. A released DQ net reads 1: the CPLD's disabled pins pull it up.
    // Empty: the last EXTEST is refused and the nets stay as they were.
    std::string nets;
};

std::string PinName(int pin) {
    return "'U2.Y(" + std::to_string(pin) + ")'";
}

// The demo project in the program with its probe served and connected, the pin status list
// window and scripting; the board's nets read through the simulator's control socket.
class BusDrive : public AppFixture, public testing::WithParamInterface<BusCase> {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        AddDocumentKind(MakePinStatusListKind());
        AddDocumentKind(MakeWaveformKind());
        SetScriptingPart(MakePythonScripting());
        ServeDemoBoard();
        const auto socket = m_temp.Path() / "control";
        m_sim->Server().ServeControl(socket);
        m_control = std::make_unique<ControlClient>(socket);
        m_messages.QueueAnswer(MessageAnswer::Yes);  // connect the project's probe
        ASSERT_TRUE(Start({QString::fromStdString(CopyOfDemoProject().string())}));
        ASSERT_TRUE(Project()->IsConsistencyPassed());
        m_messages.Clear();
    }
    void TearDown() override {
        m_control.reset();
        AppFixture::TearDown();
    }

    std::string RunScript(const std::string& source) {
        return RunProjectScript(*m_app, m_temp.Write("script.py", source));
    }

    std::string Nets() {
        std::string nets;
        for (const char* net : kBusNets) {
            const auto state =
                m_control->Request({{"op", "board"}, {"action", "net"}, {"net", net}});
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

    CPortListFrame& Window() {
        auto* frame = dynamic_cast<CPortListFrame*>(m_app->GetPortListDoc(false));
        EXPECT_NE(frame, nullptr);
        return *frame;
    }
    QModelIndex Cell(int row, int column) { return Window().View().Model().index(row, column); }
    void Click(int row, int column) {
        QTableView& table = Window().View().Table();
        table.scrollTo(Cell(row, column));
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                          table.visualRect(Cell(row, column)).center());
    }
    // As the user sets a row of the list (row n shows U2.Y(n)): checks it, opens its output
    // box, picks the value and presses Enter.
    void SetInWindow(int row, int value) {
        if (Cell(row, kColumnCheck).data(Qt::CheckStateRole).toInt() != Qt::Checked)
            Click(row, kColumnCheck);
        Click(row, kColumnOutput);
        auto* box =
            qobject_cast<QComboBox*>(Window().View().Table().indexWidget(Cell(row, kColumnOutput)));
        ASSERT_NE(box, nullptr) << "no output box on row " << row;
        const int entry = box->findText(value == kZ ? "Z" : QString::number(value));
        ASSERT_GE(entry, 0) << "no entry " << value << " on row " << row;
        box->setCurrentIndex(entry);
        QTest::keyClick(box, Qt::Key_Return);
        QApplication::processEvents();
    }

    // Runs one step on the road; true when it was an EXTEST that the program refused.
    bool Run(Road road, const Step& step) {
        m_messages.Clear();
        if (road == Road::Window && step.kind == Step::Set) {
            for (const auto& [pin, value] : step.setting) SetInWindow(pin, value);
            return false;
        }
        if (road == Road::Window) {
            EXPECT_TRUE(Execute(step.kind == Step::Sample ? kCmdSample : kCmdExtest));
        } else {
            const std::string console = RunScript(ScriptOf(road, step) + "\nprint('ran')\n");
            EXPECT_NE(console.find("ran"), std::string::npos) << console;
            if (console.find("refused: Kelmora: EXTEST command failed.") != std::string::npos)
                return true;
        }
        // A refused EXTEST of the window (also one a script asked for) says so in its message.
        const auto texts = m_messages.Texts();
        return std::find(texts.begin(), texts.end(), LoadString(2094)) != texts.end();
    }
    static std::string ScriptOf(Road road, const Step& step) {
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
        return "try:\n    " + prefix +
               "doextest()\nexcept ValueError as e:\n    print('refused:', e)";
    }
    // True when the last step's messages name the ports of a shared control cell.
    bool ShownSharedCellMessage() const {
        for (const std::string& text : m_messages.Texts())
            if (text.find("in the same way as") != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<ControlClient> m_control;
};

TEST_P(BusDrive, ExtestDrivesWhatWasLastSetOrRefusesAControlCellSetBothWays) {
    const BusCase& c = GetParam();
    std::string list;
    for (int pin = 0; pin < 8; ++pin) list += PinName(pin) + ",";
    const std::string opened =
        RunScript((c.road == Road::Script ? "vn_setextestlist([" + list + "])\n"
                                          : "vn_pv_open('bus')\nvn_pv_add([" + list + "])\n") +
                  "print('listed')\n");
    ASSERT_NE(opened.find("listed"), std::string::npos) << opened;

    std::string before;
    bool refused = false;
    for (const Step& step : c.steps) {
        if (step.kind == Step::Extest)
            before = Nets();
        refused = Run(c.road, step);
        ASSERT_FALSE(HasFatalFailure());
    }
    const bool shownSharedCellMessage = ShownSharedCellMessage();
    if (c.nets.empty()) {
        EXPECT_TRUE(refused);
        EXPECT_TRUE(shownSharedCellMessage) << "the control-cell message";
        EXPECT_EQ(Nets(), before) << "nothing shifted";
    } else {
        EXPECT_FALSE(refused);
        EXPECT_FALSE(shownSharedCellMessage);
        EXPECT_EQ(Nets(), c.nets);
    }
}

const BusCase kBusCases[] = {
    // The module's functions.
    {"OnePinLevelWithSampleBetween",
     Road::Script,
     {Set({{5, 0}}), kExtest, kSample, Set({{5, 0}}), kExtest},
     "00000000"},
    {"OnePinLevelAfterSample", Road::Script, {kSample, Set({{0, 0}}), kExtest}, "00000000"},
    {"OnePinLevelOnADrivenBusAfterSample",
     Road::Script,
     {Set(kHigh), kExtest, kSample, Set({{0, 0}}), kExtest},
     "01111111"},
    {"OnePinZ", Road::Script, {Set({{1, kZ}}), kExtest}, "----1111"},
    {"OnePinZThenAnotherLevel", Road::Script, {Set({{1, kZ}}), Set({{0, 0}}), kExtest}, ""},
    {"AllPinsLevelsWithSampleBetween",
     Road::Script,
     {Set(kMixed), kExtest, kSample, kExtest},
     "01011010"},
    {"AllPinsZAfterSample",
     Road::Script,
     {Set(kMixed), kExtest, kSample, Set(kAllZ), kExtest},
     "----1111"},
    {"OnePinZOnADrivenBus", Road::Script, {Set(kMixed), kExtest, Set({{3, kZ}}), kExtest}, ""},
    {"OnePinLevelOnAReleasedBusAfterSample",
     Road::Script,
     {Set(kAllZ), kExtest, kSample, Set({{0, 1}}), kExtest},
     ""},
    // Their pin status list variants.
    {"ListTwoPinsAfterSample",
     Road::ListFunctions,
     {kSample, Set({{0, 0}, {1, 1}}), kExtest},
     "01000000"},
    {"ListTwoPinsOnADrivenBusAfterSample",
     Road::ListFunctions,
     {Set(kHigh), kExtest, kSample, Set({{0, 0}, {1, 1}}), kExtest},
     "01111111"},
    {"ListAllPinsWithSampleBetween",
     Road::ListFunctions,
     {Set(kMixed), kExtest, kSample, kExtest},
     "01011010"},
    {"ListOnePinZThenAnotherLevel",
     Road::ListFunctions,
     {Set({{1, kZ}}), Set({{0, 0}}), kExtest},
     ""},
    // The window: a pin leaving or taking Z takes its partners along (they go to 0 or Z).
    {"WindowOnePinAfterSample", Road::Window, {kSample, Set({{0, 1}}), kExtest}, "10000000"},
    {"WindowOnePinWithSampleBetween",
     Road::Window,
     {Set({{0, 1}}), kExtest, kSample, kExtest},
     "10000000"},
    {"WindowAllPinsWithSampleBetween",
     Road::Window,
     {Set(kMixed), kExtest, kSample, kExtest},
     "01011010"},
    {"WindowOnePinZAfterSample",
     Road::Window,
     {Set(kMixed), kExtest, kSample, Set({{3, kZ}}), kExtest},
     "----1111"},
    {"WindowOnePinZThenAnotherLevel",
     Road::Window,
     {Set({{1, kZ}}), Set({{0, 0}}), kExtest},
     "00000000"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BusDrive, testing::ValuesIn(kBusCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
