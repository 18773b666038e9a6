// Functions on the connection test window ("Connect Test View"): nets, cells and the
// window's own commands, sent as the user would with a row selected.
#include <algorithm>
#include <string>
#include <vector>

#include "pin_status/port_list.h"
#include "project/project.h"
#include "scripting/script_windows.h"
#include "scripting/value_text.h"
#include "scripting/vantle_context.h"
#include "scripting/vantle_functions.h"
#include "scripting/vantle_routines.h"
#include "scripting/vantle_state.h"

namespace {

using Window = IScriptWindows::Window;

// These ids go to the window through SendCommand. A row command carries no row of its own and
// works on the current selection, so SetCurSel has to come before it.
constexpr int kCmdOpenNetList = 32862;
constexpr int kCmdSaveNetList = 32864;
constexpr int kCmdConnectionTest = 32865;
constexpr int kCmdSaveResults = 32866;
constexpr int kCmdLearnExpected = 32867;
constexpr int kCmdAddNet = 32868;
constexpr int kCmdDeleteNet = 32869;
constexpr int kCmdAddOutputPattern = 32874;
constexpr int kCmdDeleteOutputPattern = 32875;
constexpr int kCmdAutoOutputPatterns = 32876;
// Column numbers for SetCellText and GetCellText. The two pin lists are written on a net's first
// row, the output and expected values on the row of their pattern.
constexpr int kColumnOutputs = 2;
constexpr int kColumnInputs = 3;
constexpr int kColumnOutputValue = 4;
constexpr int kColumnExpectedValue = 5;
// Output values come without a mask here, so FormatValueMask is given one with all 64 bits set.
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// The action ends in its own full stop, so a blank is enough between the parts: "Cannot do the
// test." and "Illegal value index." give "Kelmora: Cannot do the test. Illegal value index."
std::string Error(const char* action, const char* reason) {
    return std::string("Kelmora: ") + action + " " + reason;
}

// Null stands both for a missing window service and for a closed window, and no Python error is
// set for either. The caller has to raise one, or treat null as nothing to do, as vn_cv_close
// does.
IScriptWindows* OpenWindow() {
    IScriptWindows* windows = Vantle().windows;
    return windows && windows->IsOpen(Window::ConnectionTest) ? windows : nullptr;
}

// The window's checks of a row function: open, (a net in it), the net, the value index.
// row receives the net's first row plus the index, or -1 for net 0 where it is allowed.
struct RowCheck {
    // Callers fill this struct by position, so the order of the fields must stay. With this one
    // false, an empty window goes on to the net lookup and is reported as a missing net instead.
    bool needsNets = true;
    // Net 0 addresses the window as a whole instead of one net; with this false it is refused like
    // an unknown net.
    bool netZeroAllowed = false;
    // When false, the index is ignored and the net's first row is used.
    bool takesIndex = false;
};
// Null means that a Python error is set: RuntimeError for a closed or empty window, ValueError for
// a bad net or index. The checks run from window to net to index, so a script with several
// mistakes hears of the outermost one. netFirst and netCount are filled only for a real net, never
// for net 0.
IScriptWindows* CheckRow(const char* action, const RowCheck& check, int net, int index, int& row,
                         int* netFirst = nullptr, int* netCount = nullptr) {
    IScriptWindows* windows = OpenWindow();
    if (!windows)
        return RaiseRuntimeError(Error(action, "'The Connect Test View' is closed.")), nullptr;
    if (check.needsNets && windows->RowCount() == 0)
        return RaiseRuntimeError(Error(action, "'The Connect Test View' has no Net.")), nullptr;
    // This returns before the index is looked at, so an index passed along with net 0 has no
    // effect.
    if (net == 0 && check.netZeroAllowed) {
        row = -1;
        return windows;
    }
    int first = 0, count = 0;
    if (net == 0 || !windows->GetNetRows(net, first, count))
        return RaiseValueError(Error(action, "Specified Net is not exist.")), nullptr;
    // The index counts from 0 inside the net. With first 5 and count 3, index 2 gives row 7, while
    // index 3 is refused because row 8 lies past the net.
    if (check.takesIndex && (index < 0 || index >= count))
        return RaiseValueError(Error(action, "Illegal value index.")), nullptr;
    row = first + (check.takesIndex ? index : 0);
    if (netFirst)
        *netFirst = first;
    if (netCount)
        *netCount = count;
    return windows;
}

// The open window holding net, and the rows of the whole net.
IScriptWindows* CheckNet(const char* action, int net, int& first, int& count) {
    // The default RowCheck refuses net 0, so a non-null result means that first and count have
    // been filled.
    int row = 0;
    return CheckRow(action, {}, net, 0, row, &first, &count);
}

// The format decides how many of the two ints are read, and may hold no more than two int codes.
// Those left out stay 0, so "|ii" called without arguments means net 0, the whole window, where
// the check allows it.
PyObject* RowCommand(PyObject* args, const char* format, const char* action, RowCheck check,
                     int command) {
    int net = 0, index = 0;
    if (!PyArg_ParseTuple(args, format, &net, &index))
        return nullptr;
    int row = 0;
    IScriptWindows* windows = CheckRow(action, check, net, index, row);
    if (!windows)
        return nullptr;
    // The whole test (row -1) runs the rows that can run; a row of its own must be able to.
    if (command == kCmdConnectionTest && row >= 0 && !windows->CanRunConnectionTest(row))
        return RaiseValueError(
            "Kelmora: Cannot do the test. Either 'Output value' or 'Expected value' is not set.");
    // The command has no row parameter, so the selection is what tells it the target; for net 0
    // the selection is set to -1.
    windows->SetCurSel(row);
    windows->SendCommand(Window::ConnectionTest, command);
    return ReturnNone();
}

// A file command: the gate, the open window, nets where the file needs them.
PyObject* FileCommand(PyObject* args, const char* action, bool needsNets, int command) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    // The project gate comes before the window check, so a script that fails both gets the project
    // error.
    if (!RequirePassedProject(action))
        return nullptr;
    IScriptWindows* windows = OpenWindow();
    if (!windows)
        return RaiseRuntimeError(Error(action, "'The Connect Test View' is closed."));
    // Opening a net list passes false here because it may start from an empty window; the two save
    // commands need rows.
    if (needsNets && windows->RowCount() == 0)
        return RaiseRuntimeError(Error(action, "'The Connect Test View' has no Net."));
    windows->SendCommand(Window::ConnectionTest, command);
    return ReturnNone();
}

// A value of a list: a non-negative int.
bool ReadValueItem(PyObject* item, std::uint64_t& value) {
    // A non-int and an int out of range get the same ValueError; the difference that ReadInt64
    // reports is dropped.
    if (ReadInt64(item, value) == IntItem::Ok)
        return true;
    RaiseValueError("Kelmora: Type Errpr. The argument 'value'.");
    return false;
}
// A mask of a list: an int; a negative one stands for its two's complement bits.
bool ReadMaskItem(PyObject* item, std::uint64_t& mask) {
    if (ReadInt64(item, mask) == IntItem::Ok)
        return true;
    // This second try serves the negative ints that the first read turns down: -1 becomes a mask
    // with all 64 bits set, -2 one with all but the lowest bit.
    if (PyLong_Check(item)) {
        int overflow = 0;
        const long long signedMask = PyLong_AsLongLongAndOverflow(item, &overflow);
        // The call returns -1 both for a real -1 and on an error, so PyErr_Occurred has to tell
        // them apart. Overflow is nonzero for an int outside the signed 64-bit range, which then
        // counts as a bad mask.
        if (overflow == 0 && !PyErr_Occurred()) {
            mask = static_cast<std::uint64_t>(signedMask);
            return true;
        }
        PyErr_Clear();
    }
    RaiseValueError("Kelmora: Type Errpr. The argument 'mask'.");
    return false;
}

// Writes output values from the row on, with Add Output Pattern between them.
bool WriteOutputs(IScriptWindows& windows, int row, PyObject* values) {
    // The PyList macros do no type check, so values must already be known to be a list; the
    // callers test it with IsList.
    const Py_ssize_t n = PyList_GET_SIZE(values);
    for (Py_ssize_t i = 0; i < n; ++i) {
        std::uint64_t value = 0;
        // Items are read one at a time between the window changes, so a bad item ends the call
        // with the rows before it already written.
        if (!ReadValueItem(PyList_GET_ITEM(values, i), value))
            return false;
        windows.SetCurSel(row);
        windows.SetCellText(row, kColumnOutputValue, FormatValueMask(value, kAllOnes));
        // No pattern is added after the last value, which would leave an empty row behind. Three
        // values starting at row 4 fill rows 4, 5 and 6 with two add commands, each new row being
        // taken to follow the selected one.
        if (i + 1 < n) {
            windows.SendCommand(Window::ConnectionTest, kCmdAddOutputPattern);
            ++row;
        }
    }
    return true;
}

// Replaces the net's output values by the values (each an int): the net's patterns deleted,
// then one written per row with Add Output Pattern between them.
bool ReplaceOutputs(IScriptWindows& windows, int first, int count, PyObject* values) {
    // The delete goes to the first row each time, since the later patterns move up as one
    // disappears. Stepping the row along would skip patterns and run into the next net.
    for (int i = 0; i < count; ++i) {
        windows.SetCurSel(first);
        windows.SendCommand(Window::ConnectionTest, kCmdDeleteOutputPattern);
    }
    // The writing starts at first again, so the code counts on the net still having that row after
    // the deletes. With an empty list nothing is written back.
    return WriteOutputs(windows, first, values);
}

// Writes expected values and masks into the net's rows, as far as both reach.
bool WriteExpected(IScriptWindows& windows, int first, int count, PyObject* values,
                   PyObject* masks) {
    // The shorter of rows and values sets the limit: three values for a net of two rows leave the
    // third unread, and one value leaves the second row as it was. The masks are not measured
    // here, so callers must first make sure both lists are equally long.
    const Py_ssize_t n = std::min<Py_ssize_t>(count, PyList_GET_SIZE(values));
    for (Py_ssize_t i = 0; i < n; ++i) {
        std::uint64_t value = 0, mask = 0;
        if (!ReadValueItem(PyList_GET_ITEM(values, i), value) ||
            !ReadMaskItem(PyList_GET_ITEM(masks, i), mask))
            return false;
        const int row = first + static_cast<int>(i);
        windows.SetCurSel(row);
        // The width is asked for row by row, so the text is formatted for the inputs of the row it
        // goes into.
        windows.SetCellText(row, kColumnExpectedValue,
                            FormatExpectedValue(value, mask, windows.InputWidth(row)));
    }
    return true;
}

// A pin list cell of the window for the names: an alias as its target, a script group as
// its members, each "reference.port" as the window reads it, joined by single blanks. A name
// that comes to no port the window finds raises ValueError naming it.
bool PinListCell(CProject& project, PyObject* names, std::string& cell) {
    std::vector<std::string> tokens;
    // A port reached twice, say by its own name and through a group, is kept once, at its first
    // place. The linear search keeps the order in which the script gave the names.
    const auto add = [&](std::string token) {
        if (std::find(tokens.begin(), tokens.end(), token) == tokens.end())
            tokens.push_back(std::move(token));
    };
    const Py_ssize_t n = PyList_GET_SIZE(names);
    for (Py_ssize_t i = 0; i < n; ++i) {
        // The alias is resolved first, so it may lead to a group as well as to a pin. A group wins
        // over a pin of the same name.
        const std::string name = LookupAlias(TextOf(PyList_GET_ITEM(names, i)));
        std::size_t found = 0;
        if (auto group = FindScriptGroup(name)) {
            for (const CPin& member : group->GetPins()) {
                const auto port = project.GetPortAt(member.GetPortIndex());
                if (!port)
                    continue;
                std::string token = port->GetDeviceReferenceName() + "." + port->GetPortName();
                // A member whose token cannot be found again by name is left out, so the cell
                // holds only names that resolve.
                if (!FindPinByName(project, token))
                    continue;
                add(std::move(token));
                ++found;
            }
        } else if (FindPinByName(project, name)) {
            add(name);
            ++found;
        }
        // found counts matches, not new tokens. A repeated name is therefore no error, while a
        // group with no usable member is.
        if (found == 0)
            return RaiseValueError("Kelmora: An argument '" + name + "' is not exist."), false;
    }
    cell.clear();
    for (const std::string& token : tokens) {
        if (!cell.empty())
            cell += ' ';
        cell += token;
    }
    return true;
}

}  // namespace

PyObject* vn_cv_open(PyObject*, PyObject* args) {
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "s", &name))
        return nullptr;
    const char* action = "Cannot open the Connect Test View.";
    if (!RequirePassedProject(action))
        return nullptr;
    // OpenWindow would not do here, as it returns null for a window that is not open yet.
    IScriptWindows* windows = Vantle().windows;
    if (!windows)
        return RaiseRuntimeError(Error(action, "'The Connect Test View' is closed."));
    windows->OpenByName(Window::ConnectionTest, name);
    return ReturnNone();
}

PyObject* vn_cv_close(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    // Closing a window that is already closed is not an error.
    if (IScriptWindows* windows = OpenWindow())
        windows->Close(Window::ConnectionTest);
    return ReturnNone();
}

PyObject* vn_cv_addconnectlist(PyObject*, PyObject* args) {
    PyObject* outputs = nullptr;
    PyObject* inputs = nullptr;
    if (!PyArg_ParseTuple(args, "OO", &outputs, &inputs))
        return nullptr;
    IScriptWindows* windows = OpenWindow();
    if (!windows)
        return RaiseRuntimeError(
            "Kelmora: Cannot add a new net. 'The Connect Test View' is closed.");
    auto project = RequireProject();
    if (!project)
        return nullptr;
    // These local lists serve only to check the names and port types; the script's own connection
    // lists in ModuleState are not touched. All checks come before the first window command, so a
    // rejected call adds no net.
    NamedPortList outputList, inputList;
    outputList.Ensure("TmpConTestOutputs");
    inputList.Ensure("TmpConTestInputs");
    if (!AddNamesToList(*project, outputList, outputs) ||
        !AddNamesToList(*project, inputList, inputs) ||
        !CheckRedundantNames(outputList.list->GetPorts(), inputList.list->GetPorts()))
        return nullptr;
    // Only a pure input is refused as an output, and below only the two output types as an input,
    // so a port of another type may stand on either side.
    for (const auto& port : outputList.list->GetPorts())
        if (port->GetType() == kPortIn)
            return RaiseValueError("Kelmora: The OutputList must has no Input Pin: '" +
                                   port->GetDeviceReferenceName() + "." + port->GetPortName() +
                                   "'.");
    for (const auto& port : inputList.list->GetPorts())
        if (port->GetType() == kPortOut || port->GetType() == kPortOut3)
            return RaiseValueError("Kelmora: The InputList must has no Output Pin: '" +
                                   port->GetDeviceReferenceName() + "." + port->GetPortName() +
                                   "'.");
    std::string outputCell, inputCell;
    if (!PinListCell(*project, outputs, outputCell) || !PinListCell(*project, inputs, inputCell))
        return nullptr;
    int first = 0, count = 0;
    // Nets are numbered from 1, so NetCount is also the number of the last net. Without one, row 0
    // is selected instead.
    const bool hasNet = windows->GetNetRows(windows->NetCount(), first, count);
    windows->SetCurSel(hasNet ? first : 0);
    windows->SendCommand(Window::ConnectionTest, kCmdAddNet);
    // The rows are looked up again because the add changed the net count; the cells go to the net
    // that is now last.
    if (!windows->GetNetRows(windows->NetCount(), first, count))
        return ReturnNone();
    windows->SetCellText(first, kColumnOutputs, outputCell);
    windows->SetCellText(first, kColumnInputs, inputCell);
    return ReturnNone();
}

PyObject* vn_cv_removenet(PyObject*, PyObject* args) {
    // With needsNets off, an empty window is reported as a net that does not exist. Net 0 is
    // refused, so one call cannot remove all nets.
    return RowCommand(args, "i", "Cannot remove the Net.", {false, false, false}, kCmdDeleteNet);
}

PyObject* vn_cv_autovalue(PyObject*, PyObject* args) {
    // Without an argument the command is sent for the whole window; with a net, for that net's
    // first row.
    return RowCommand(args, "|i", "Cannot set output values.", {true, true, false},
                      kCmdAutoOutputPatterns);
}

PyObject* vn_cv_learnexpected(PyObject*, PyObject* args) {
    return RowCommand(args, "|ii", "Cannot set expected values.", {true, true, true},
                      kCmdLearnExpected);
}

PyObject* vn_cv_dotest(PyObject*, PyObject* args) {
    // A call with a net but no index tests the net's first pattern, since the index stays 0.
    return RowCommand(args, "|ii", "Cannot do the test.", {true, true, true}, kCmdConnectionTest);
}

PyObject* vn_cv_removeoutput(PyObject*, PyObject* args) {
    return RowCommand(args, "ii", "Cannot remove an output value.", {true, false, true},
                      kCmdDeleteOutputPattern);
}

PyObject* vn_cv_opennetlist(PyObject*, PyObject* args) {
    return FileCommand(args, "Cannot open a Net List file.", false, kCmdOpenNetList);
}

PyObject* vn_cv_savenetlist(PyObject*, PyObject* args) {
    return FileCommand(args, "Cannot save a Net List file.", true, kCmdSaveNetList);
}

PyObject* vn_cv_saveresult(PyObject*, PyObject* args) {
    return FileCommand(args, "Cannot save the Connect Test Result.", true, kCmdSaveResults);
}

PyObject* vn_cv_setoutput(PyObject*, PyObject* args) {
    int net = 0;
    PyObject* values = nullptr;
    if (!PyArg_ParseTuple(args, "iO", &net, &values))
        return nullptr;
    if (!IsList(values))
        return RaiseValueError("Kelmora: Type Error. This argument must be a list.");
    int first = 0, count = 0;
    // The list type is checked before this point, so a wrong argument type is reported even when
    // the window is closed.
    IScriptWindows* windows = CheckNet("Cannot set output values.", net, first, count);
    if (!windows || !ReplaceOutputs(*windows, first, count, values))
        return nullptr;
    return ReturnNone();
}

PyObject* vn_cv_addoutput(PyObject*, PyObject* args) {
    int net = 0;
    PyObject* values = nullptr;
    if (!PyArg_ParseTuple(args, "iO", &net, &values))
        return nullptr;
    if (!IsList(values))
        return RaiseValueError("Kelmora: Type Error. This argument must be a list.");
    int first = 0, count = 0;
    IScriptWindows* windows = CheckNet("Cannot set output values.", net, first, count);
    if (!windows)
        return nullptr;
    // Adding starts at the net's last row: first 4 and count 2 give row 5. If its output cell is
    // still empty, the first new value goes there; otherwise a pattern is added and writing starts
    // at row 6.
    int row = first + count - 1;
    windows->SetCurSel(row);
    if (!windows->GetCellText(row, kColumnOutputValue).empty()) {
        windows->SendCommand(Window::ConnectionTest, kCmdAddOutputPattern);
        ++row;
    }
    if (!WriteOutputs(*windows, row, values))
        return nullptr;
    return ReturnNone();
}

PyObject* vn_cv_editoutput(PyObject*, PyObject* args) {
    int net = 0, index = 0;
    long long value = 0;
    if (!PyArg_ParseTuple(args, "iiL", &net, &index, &value))
        return nullptr;
    int row = 0;
    IScriptWindows* windows =
        CheckRow("Cannot set an output value.", {true, false, true}, net, index, row);
    if (!windows)
        return nullptr;
    // The cell takes an unsigned value, and the cast below would turn -1 into a number with all 64
    // bits set.
    if (value < 0)
        return RaiseValueError("Kelmora: Type Errpr. The argument 'value'.");
    windows->SetCurSel(row);
    windows->SetCellText(row, kColumnOutputValue,
                         FormatValueMask(static_cast<std::uint64_t>(value), kAllOnes));
    return ReturnNone();
}

PyObject* vn_cv_setexpected(PyObject*, PyObject* args) {
    int net = 0, index = 0;
    long long value = 0, mask = 0;
    if (!PyArg_ParseTuple(args, "iiLL", &net, &index, &value, &mask))
        return nullptr;
    int row = 0;
    IScriptWindows* windows =
        CheckRow("Cannot set an expected value.", {true, false, true}, net, index, row);
    if (!windows)
        return nullptr;
    if (value < 0)
        return RaiseValueError("Kelmora: Type Errpr. The argument 'value'.");
    windows->SetCurSel(row);
    // Unlike the value, a negative mask is accepted: the cast keeps its two's complement bits, so
    // -1 selects all of them, as in ReadMaskItem.
    windows->SetCellText(
        row, kColumnExpectedValue,
        FormatExpectedValue(static_cast<std::uint64_t>(value), static_cast<std::uint64_t>(mask),
                            windows->InputWidth(row)));
    return ReturnNone();
}

PyObject* vn_cv_setexpectedlist(PyObject*, PyObject* args) {
    int net = 0;
    PyObject* values = nullptr;
    PyObject* masks = nullptr;
    if (!PyArg_ParseTuple(args, "iOO", &net, &values, &masks))
        return nullptr;
    if (!IsList(values))
        return RaiseValueError("Kelmora: Type Error. 'Values' argument must be a list.");
    if (!IsList(masks))
        return RaiseValueError("Kelmora: Type Error. 'Masks' argument must be a list.");
    int first = 0, count = 0;
    IScriptWindows* windows = CheckNet("Cannot set an expected value.", net, first, count);
    if (!windows)
        return nullptr;
    // WriteExpected indexes both lists by the same position without checking the masks' length, so
    // this test must come before it.
    if (PyList_GET_SIZE(values) != PyList_GET_SIZE(masks))
        return RaiseValueError("Kelmora: Size of 'Values' and 'Masks' must be same.");
    if (!WriteExpected(*windows, first, count, values, masks))
        return nullptr;
    return ReturnNone();
}

PyObject* vn_cv_setvalue(PyObject*, PyObject* args) {
    int net = 0;
    PyObject* outputs = nullptr;
    PyObject* expects = nullptr;
    PyObject* masks = nullptr;
    if (!PyArg_ParseTuple(args, "iOOO", &net, &outputs, &expects, &masks))
        return nullptr;
    if (!IsList(outputs))
        return RaiseValueError("Kelmora: Type Error. 'Outputs' argument must be a list.");
    if (!IsList(expects))
        return RaiseValueError("Kelmora: Type Error. 'Expects' argument must be a list.");
    if (!IsList(masks))
        return RaiseValueError("Kelmora: Type Error. 'Masks' argument must be a list.");
    int first = 0, count = 0;
    IScriptWindows* windows = CheckNet("Cannot set an expected value.", net, first, count);
    if (!windows)
        return nullptr;
    // Tested before ReplaceOutputs, so lists of unequal length leave the old patterns in place.
    if (PyList_GET_SIZE(expects) != PyList_GET_SIZE(masks))
        return RaiseValueError("Kelmora: Size of 'Expects' and 'Masks' must be same.");
    if (!ReplaceOutputs(*windows, first, count, outputs))
        return nullptr;
    // Replacing the outputs changes the number of rows, so the old count no longer holds. A net of
    // one row given three outputs now has three rows, and with the old count only the first
    // expected value would be written.
    if (!windows->GetNetRows(net, first, count))
        return ReturnNone();
    if (!WriteExpected(*windows, first, count, expects, masks))
        return nullptr;
    return ReturnNone();
}
