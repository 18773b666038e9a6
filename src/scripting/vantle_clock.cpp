// The probe's JTAG clock (TCK frequency).
#include <cctype>
#include <cmath>
#include <locale>
#include <sstream>

#include "base/string_table.h"
#include "base/strings.h"
#include "engine/probe/communicator.h"
#include "scripting/script_host.h"
#include "scripting/vantle_context.h"
#include "scripting/vantle_functions.h"
#include "scripting/vantle_routines.h"

namespace {

constexpr int kIdsLowSpeedClock = 2026;
constexpr int kIdsAutoClock = 2027;
// From this frequency on a clock is set as it is; below it through the low-speed choice.
constexpr double kFixedClockFrom = 1040000.0;
constexpr std::uint32_t kMinLowSpeedKhz = 2;
constexpr std::uint32_t kMaxLowSpeedKhz = 624;

// The table's entry of a kind (the probe numbers the automatic and the low-speed choice
// with fixed indexes, wherever it lists them); null when it has none.
const CTypeItemDW2* EntryOfKind(const ClockState& clock, std::uint32_t kind) {
    for (const CTypeItemDW2& entry : clock.table)
        if (entry.mode == kind)
            return &entry;
    return nullptr;
}

// The connected probe link; raises RuntimeError without one.
CQUORCommunicator* RequireProbe() {
    IScriptHost* host = Vantle().host;
    if (host && host->GetProbeLink().IsConnected())
        return &host->GetProbeLink();
    RaiseRuntimeError(
        "Kelmora: Cannot get the 'Frequency list'. Project must be connected to an Halyard "
        "Probe.");
    return nullptr;
}

// The clock in force as an int, or a RuntimeError when the probe cannot say.
PyObject* ReadClockBack(CQUORCommunicator& link) {
    std::uint32_t hz = 0;
    if (link.GetJtagClock(&hz) != 0)
        return RaiseRuntimeError("Kelmora: Cannot get the frequency from the Halyard Probe.");
    return PyLong_FromUnsignedLong(hz);
}

// The number of a frequency text with an optional unit ("5 MHz", "500k", "1.04M"); false
// for a letter other than the unit, or for no positive number.
bool ParseFrequency(const std::string& text, double& hz) {
    std::string u = ToUpperAscii(text);
    if (const auto at = u.find("HZ"); at != std::string::npos)
        u.resize(at);
    double multiplier = 1.0;
    if (const auto k = u.find('K'); k != std::string::npos) {
        multiplier = 1000.0;
        u.resize(k);
    } else if (const auto m = u.find('M'); m != std::string::npos) {
        multiplier = 1000000.0;
        u.resize(m);
    }
    for (unsigned char c : u) {
        if (std::isalpha(c))
            return false;
    }
    std::istringstream in(u);
    in.imbue(std::locale::classic());
    double number = 0.0;
    if (!(in >> number) || !(number > 0.0))
        return false;
    hz = number * multiplier;
    return true;
}

}  // namespace

PyObject* vn_getfrequencylist(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    CQUORCommunicator* link = RequireProbe();
    if (!link)
        return nullptr;
    std::vector<std::string> names;
    for (const CTypeItemDW2& entry : link->Clock().table) {
        if (entry.name == LoadString(kIdsAutoClock))
            names.push_back("Auto");
        else if (entry.name == LoadString(kIdsLowSpeedClock))
            names.push_back("[2...624]kHz");
        else
            names.push_back(entry.name);
    }
    return NewTextList(names);
}

PyObject* vn_setfrequency(PyObject*, PyObject* args) {
    const char* argument = nullptr;
    if (!PyArg_ParseTuple(args, "s", &argument))
        return nullptr;
    CQUORCommunicator* link = RequireProbe();
    if (!link)
        return nullptr;
    const std::string text = argument;
    ClockState& clock = link->Clock();
    bool chosen = false;
    if (EqualsNoCase(text, "auto")) {
        const CTypeItemDW2* automatic = EntryOfKind(clock, kClockModeAuto);
        clock.mode = kClockModeAuto;
        if (automatic)
            clock.value = automatic->value;
        if (link->ApplyClock(false) != 0)
            return RaiseValueError("Kelmora: Setting frequency failed: Auto");
        chosen = true;
    }
    for (std::size_t i = 0; !chosen && i < clock.table.size(); ++i) {
        const std::string name = clock.table[i].name;
        if (EqualsNoCase(text, name)) {
            link->SetClockByName(name, false);
            chosen = true;
            break;
        }
        const auto hzAt = name.find("Hz");
        const std::string stem = hzAt == std::string::npos ? "" : name.substr(0, hzAt);
        if (EqualsNoCase(text, stem)) {
            link->SetClockByName(stem + "Hz", false);
            chosen = true;
        }
    }
    if (!chosen) {
        double hz = 0.0;
        if (!ParseFrequency(text, hz))
            return RaiseValueError("Kelmora: Format Error: Frequency.");
        if (hz >= kFixedClockFrom) {
            const auto fixed = static_cast<std::uint32_t>(std::min(std::trunc(hz), 4294967295.0));
            link->SetJtagClock(&fixed);
        } else {
            // The low-speed choice runs from 2 to 624 kHz; outside that it cannot be set.
            const auto khz = static_cast<std::uint32_t>(std::trunc(hz)) / 1000;
            if (khz < kMinLowSpeedKhz || khz > kMaxLowSpeedKhz)
                return RaiseValueError("Kelmora: Setting frequency failed: Slow");
            clock.mode = kClockModeLowSpeed;
            clock.lowSpeedKhz = khz;
            if (link->ApplyClock(false) != 0)
                return RaiseValueError("Kelmora: Setting frequency failed: Slow");
        }
    }
    ApplyProbeClockToProject(*link);
    return ReadClockBack(*link);
}

PyObject* vn_getfrequency(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    CQUORCommunicator* link = RequireProbe();
    if (!link)
        return nullptr;
    return ReadClockBack(*link);
}
