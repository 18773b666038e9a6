#pragma once

#include <map>
#include <memory>
#include <string>

#include "gui/app/app_fixture.h"

class CPortListFrame;

// The buffer's outputs U2.Y(0..7) share one control cell: Y(0..3) drive the nets ADDR0..3,
// Y(4..7) the nets DQ0..3.
inline constexpr const char* kBusNets[] = {"ADDR0", "ADDR1", "ADDR2", "ADDR3",
                                           "DQ0",   "DQ1",   "DQ2",   "DQ3"};
inline constexpr int kZ = 2;

// Who sets the pins and runs the scans: the module's own functions, their pin status list
// variants, or the user in the pin status list window.
enum class Road { Script, ListFunctions, Window };

// pin of U2.Y(pin) -> value (0, 1, or kZ).
using Setting = std::map<int, int>;

struct Step {
    enum Kind { Set, Sample, Extest } kind;
    Setting setting;
};

inline Step Set(Setting setting) {
    return {Step::Set, std::move(setting)};
}
inline const Step kSample{Step::Sample, {}};
inline const Step kExtest{Step::Extest, {}};

// "'U2.Y(3)'".
std::string PinName(int pin);
// "['U2.Y(0)', ..., 'U2.Y(7)']".
std::string BusPinList();

// The demo board served with its control socket, the program with its pin status list and
// waveform windows and scripting; the board's nets read through the simulator's control
// socket. The test starts the program.
class BusBoard : public AppFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The program on a copy of the demo project, its probe connected.
    void StartOnDemoProject();
    std::string RunScript(const std::string& source);
    // The bus nets, ADDR0 first: the level a driver holds, 'X' for contention, '-' for a net
    // nobody drives.
    std::string Nets();

    CPortListFrame& Window();
    QModelIndex Cell(int row, int column);
    void Click(int row, int column);
    // As the user sets a row of the list (row n shows U2.Y(n)): checks it, opens its output
    // box, picks the value and presses Enter.
    void SetInWindow(int row, int value);
    // Runs one step on the road; true when it was an EXTEST that the program refused.
    bool Run(Road road, const Step& step);
    static std::string ScriptOf(Road road, const Step& step);
    // True when the last step's messages name the ports of a shared control cell.
    bool ShownSharedCellMessage() const;

    std::unique_ptr<ControlClient> m_control;
};
