// The script connection test (output and input lists, expected values, one EXTEST) and
// running another script file from a script.
#include <algorithm>

#include "base/messages.h"
#include "base/string_table.h"
#include "base/strings.h"
#include "engine/jtag/jtag_manager.h"
#include "pin_status/port_list.h"
#include "project/project.h"
#include "project/script.h"
#include "scripting/readable_file.h"
#include "scripting/script_api_python.h"
#include "scripting/script_console.h"
#include "scripting/script_host.h"
#include "scripting/script_manager.h"
#include "scripting/vantle_context.h"
#include "scripting/vantle_functions.h"
#include "scripting/vantle_routines.h"
#include "scripting/vantle_state.h"

namespace {

// vn_setconnectlist and AddConnectNames both pass these names to Ensure. The lists live in
// ModuleState and so last from one script call to the next.
constexpr const char* kOutputList = "ConTestOutputs";
constexpr const char* kInputList = "ConTestInputs";
constexpr const char* kNameNotText = "Kelmora: Type Errpr. The argument 'name'.";
constexpr const char* kValueNotInt = "Kelmora: Type Errpr. The argument 'value'.";
constexpr const char* kValueRange = "Kelmora: Type Error. The argument 'value'.";
constexpr int kIdsScriptFileNotFound = 2146;

// The expected value is stored in the port itself, not in the list. It has to be reset while the
// list still holds its ports, so this runs before Clear; a list not yet created is skipped.
void ResetExpectedValues(const NamedPortList& named) {
    if (!named.list)
        return;
    for (const auto& port : named.list->GetPorts()) port->SetExpectedValue(kPinNoValue);
}

// The port is looked up by its address, so it must be the project's own port object and not a
// copy.
bool InInputList(const std::shared_ptr<CPort>& port) {
    const NamedPortList& inputs = VantleState().conInputs;
    return inputs.list && inputs.list->FindPort(port.get());
}

// Ensure comes first because the list pointers are used below without a null test. The names are
// added to what the lists already hold; vn_setconnectlist empties them beforehand.
PyObject* AddConnectNames(CProject& project, PyObject* outputs, PyObject* inputs) {
    ModuleState& state = VantleState();
    state.conOutputs.Ensure(kOutputList);
    state.conInputs.Ensure(kInputList);
    if (!AddNamesToList(project, state.conOutputs, outputs))
        return nullptr;
    if (!AddNamesToList(project, state.conInputs, inputs))
        return nullptr;
    // The check runs over the full lists, so a clash between a new name and one from an earlier
    // call is found too.
    if (!CheckRedundantNames(state.conInputs.list->GetPorts(), state.conOutputs.list->GetPorts())) {
        // The names of this call leave both lists again; the redundancy error stands.
        PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
        // The pending error is taken out so that the removals run without one set. PyErr_Clear
        // then drops whatever they raised, and PyErr_Restore puts the first error back, taking
        // over the three references.
        PyErr_Fetch(&type, &value, &traceback);
        RemoveNamesFromList(project, outputs, state.conOutputs, false);
        RemoveNamesFromList(project, inputs, state.conInputs, true);
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
        return nullptr;
    }
    return ReturnNone();
}

}  // namespace

PyObject* vn_setconnectlist(PyObject*, PyObject* args) {
    PyObject* outputs = nullptr;
    PyObject* inputs = nullptr;
    if (!PyArg_ParseTuple(args, "OO", &outputs, &inputs))
        return nullptr;
    auto project = RequireProject();
    // Both arguments are checked before anything is cleared, so a malformed name list leaves the
    // previous lists as they were.
    if (!project || !CheckNameList(*project, outputs) || !CheckNameList(*project, inputs))
        return nullptr;
    ModuleState& state = VantleState();
    state.conOutputs.Ensure(kOutputList);
    state.conInputs.Ensure(kInputList);
    // Must stay ahead of the Clear calls: afterwards the old input ports can no longer be reached
    // through the list and would keep their expected values.
    ResetExpectedValues(state.conInputs);
    state.conOutputs.Clear();
    state.conInputs.Clear();
    return AddConnectNames(*project, outputs, inputs);
}

PyObject* vn_getconnectlist(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    PyRef outputs(NewTextList(VantleState().conOutputs.names));
    PyRef inputs(NewTextList(VantleState().conInputs.names));
    if (!outputs || !inputs)
        return nullptr;
    // PyTuple_Pack takes references of its own, so the two PyRefs can still release theirs on
    // return.
    return PyTuple_Pack(2, outputs.Get(), inputs.Get());
}

PyObject* vn_addconnectlist(PyObject*, PyObject* args) {
    PyObject* outputs = nullptr;
    PyObject* inputs = nullptr;
    if (!PyArg_ParseTuple(args, "OO", &outputs, &inputs))
        return nullptr;
    auto project = RequireProject();
    if (!project)
        return nullptr;
    return AddConnectNames(*project, outputs, inputs);
}

PyObject* vn_removeconnectlist(PyObject*, PyObject* args) {
    PyObject* outputs = nullptr;
    PyObject* inputs = nullptr;
    if (!PyArg_ParseTuple(args, "OO", &outputs, &inputs))
        return nullptr;
    ModuleState& state = VantleState();
    // If either list is missing or empty, the call does nothing at all, even for names in the
    // other list, and the arguments are not checked.
    if (!state.conOutputs.Exists() || !state.conInputs.Exists() ||
        state.conOutputs.list->GetPortCount() == 0 || state.conInputs.list->GetPortCount() == 0)
        return ReturnNone();
    auto project = RequireProject();
    // Outputs go first; if that fails, the inputs are not touched.
    if (!project || !RemoveNamesFromList(*project, outputs, state.conOutputs, false) ||
        !RemoveNamesFromList(*project, inputs, state.conInputs, true))
        return nullptr;
    return ReturnNone();
}

PyObject* vn_clearconnectlist(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    ModuleState& state = VantleState();
    state.conOutputs.Clear();
    // Expected values are set on input ports only, so the output list needs no such reset.
    if (state.conInputs.Exists()) {
        ResetExpectedValues(state.conInputs);
        state.conInputs.Clear();
    }
    return ReturnNone();
}

PyObject* vn_setexpectedpinvalue(PyObject*, PyObject* args) {
    PyObject* names = nullptr;
    PyObject* values = nullptr;
    if (!PyArg_ParseTuple(args, "OO", &names, &values))
        return nullptr;
    auto project = RequireProject();
    if (!project || !CheckNameList(*project, names))
        return nullptr;
    if (!IsList(values))
        return RaiseValueError("Kelmora: Type Error. The argument 'values' must be a list.");
    const Py_ssize_t n = PyList_GET_SIZE(names);
    if (PyList_GET_SIZE(values) != n)
        return RaiseValueError(
            "Kelmora: Type Error. The numbers of 'names' and 'values' are not equal.");
    // The first loop checks the types and levels of all items before the second sets a pin. With
    // the values 1, 0 and 5 the 5 is refused and no pin changes.
    std::vector<std::int32_t> levels(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!IsText(PyList_GET_ITEM(names, i)))
            return RaiseValueError(kNameNotText);
        auto& level = levels[static_cast<std::size_t>(i)];
        switch (ReadInt32(PyList_GET_ITEM(values, i), level)) {
            case IntItem::NotInt:
                return RaiseValueError(kValueNotInt);
            case IntItem::OutOfRange:
                return RaiseValueError(kValueRange);
            case IntItem::Ok:
                if (level < 0 || level > 2)
                    return RaiseValueError(kValueRange);
        }
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        const std::string name = LookupAlias(TextOf(PyList_GET_ITEM(names, i)));
        auto port = FindPinByName(*project, name);
        // Names are resolved only in this second loop, so an unknown pin, or one outside the input
        // list, ends the call with the pins before it already set.
        if (!port)
            return RaiseValueError("Kelmora: An argument '" + name + "' is not exist.");
        if (!InInputList(port))
            return RaiseValueError("Kelmora: An argument '" + name +
                                   "' does not belong to 'Input Pins'.");
        ApplyPinValue(*port, levels[static_cast<std::size_t>(i)], true);
    }
    return ReturnNone();
}

PyObject* vn_setexpectedvalue(PyObject*, PyObject* args) {
    PyObject* names = nullptr;
    PyObject* values = nullptr;
    PyObject* masks = nullptr;
    if (!PyArg_ParseTuple(args, "OOO", &names, &values, &masks))
        return nullptr;
    auto project = RequireProject();
    if (!project || !CheckNameList(*project, names))
        return nullptr;
    std::vector<std::int32_t> numbers, bits;
    if (!ReadValuesAndMasks(names, values, masks, numbers, bits))
        return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(names);
    const ModuleState& state = VantleState();
    for (Py_ssize_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const std::string name = LookupAlias(TextOf(PyList_GET_ITEM(names, i)));
        if (auto group = FindScriptGroup(name)) {
            const auto& inputNames = state.conInputs.names;
            // A group counts as listed only if its own name is among the names of the input list;
            // having its pins added one by one is not enough. Case is ignored in the comparison.
            const bool listed = std::any_of(inputNames.begin(), inputNames.end(),
                                            [&](const auto& t) { return EqualsNoCase(t, name); });
            if (!listed)
                return RaiseValueError("Kelmora: An argument '" + name +
                                       "' does not belong to 'Input Groups'.");
            // The range test below is for single pins. A group takes its number and mask as they
            // are and lets SetGroupValue spread them over its members.
            SetGroupValue(*project, *group, numbers[k], bits[k], true);
            continue;
        }
        // A single pin takes 0, 1 or 2, and its mask entry is not used. Names are handled in turn,
        // so an error here leaves the earlier ones set.
        if (numbers[k] < 0 || numbers[k] > 2)
            return RaiseValueError(kValueRange);
        auto port = FindPinByName(*project, name);
        if (!port)
            return RaiseValueError("Kelmora: An argument '" + name + "' is not exist.");
        // Without this test a script that never set up an input list would be told that the pin
        // does not belong to it.
        if (!state.conInputs.Exists())
            return RaiseValueError(
                "Kelmora: Cannot set the expected value. No pin is set to 'Input Pins'.");
        if (!InInputList(port))
            return RaiseValueError("Kelmora: An argument '" + name +
                                   "' does not belong to 'Input Pins'.");
        ApplyPinValue(*port, numbers[k], true);
    }
    return ReturnNone();
}

PyObject* vn_doconnecttest(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    // This gate comes before the host pointer is dereferenced below.
    if (!RequirePassedProject("Cannot do Connect Test."))
        return nullptr;
    IScriptHost& host = *Vantle().host;
    if (host.IsWaveSampling())
        return RaiseRuntimeError("Kelmora: Cannot do EXTEST. 'The Wave View' is sampling.");
    const ModuleState& state = VantleState();
    const PortPtrList inputs = PortsOutsideBypass(state.conInputs);
    const PortPtrList outputs = PortsOutsideBypass(state.conOutputs);
    // Only inputs are required, as they are what gets compared; the output list may be empty. The
    // test is made after the ports in bypass are left out, so a list made up of such ports counts
    // as empty.
    if (inputs.empty())
        return RaiseRuntimeError("Kelmora: Cannot do Connect Test. No pin is set to 'Input Pins'.");
    // Each input must have an expected value before EXTEST runs, so an incomplete setup is
    // reported without driving the pins.
    for (const auto& port : inputs) {
        if (port->GetExpectedValue() == kPinNoValue)
            return RaiseRuntimeError("Kelmora: '" + port->GetDeviceReferenceName() + "." +
                                     port->GetPortName() + "' is not set the 'Expected Value'.");
    }
    if (!host.GetJTAGManager().ExecuteEXTEST(outputs, inputs))
        return RaiseRuntimeError("Kelmora: EXTEST command failed.");
    // One differing input is enough to fail the test, but the loop goes on to collect them all. If
    // U1.A expects 1 and reads 1 while U1.B expects 0 and reads 1, the script gets 0 and a list
    // naming U1.B.
    int result = 1;
    std::vector<std::string> mismatches;
    for (const auto& port : inputs) {
        if (port->GetInputValue() == port->GetExpectedValue())
            continue;
        result = 0;
        mismatches.push_back(port->GetDeviceReferenceName() + "." + port->GetPortName());
    }
    // On a pass the list still gets one entry, so a script should judge by the number and not by
    // the list's length.
    if (result == 1)
        mismatches.push_back("");
    PyRef list(NewTextList(mismatches));
    if (!list)
        return nullptr;
    // The "O" code adds a reference, which leaves the PyRef free to drop its own.
    return Py_BuildValue("(iO)", result, list.Get());
}

PyObject* vn_runthefile(PyObject*, PyObject* args) {
    const char* argument = nullptr;
    if (!PyArg_ParseTuple(args, "|s", &argument))
        return nullptr;
    VantleContext& context = Vantle();
    std::string path;
    // Without an argument the path comes from the console, if there is one. If that gives nothing
    // either, the call ends quietly.
    if (argument)
        path = argument;
    else if (context.console)
        path = context.console->GetScriptPath();
    if (path.empty())
        return ReturnNone();
    CScriptManager* manager = context.manager;
    const std::string resolved = manager ? manager->ResolveScriptPath(path) : path;
    // The resolved path is the one tested and run, while SetScript below gets the path as it was
    // given. A missing file brings up a message and returns None, so the calling script carries
    // on.
    if (!OpensAsRegularFile(resolved)) {
        ShowError(LoadString(kIdsScriptFileNotFound));
        return ReturnNone();
    }
    if (manager)
        manager->SetScript(std::make_shared<CScript>(path));
    // The manager hears of the run only when RunPythonFile returns 0; another result still returns
    // None to the caller.
    if (context.binding && context.binding->RunPythonFile(resolved) == 0 && manager)
        manager->OnScriptRan();
    return ReturnNone();
}
