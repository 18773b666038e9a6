// Functions on pins, pin values, port names, aliases and device reference names.

#include "model/device.h"
#include "project/project.h"
#include "scripting/readable_file.h"
#include "scripting/script_host.h"
#include "scripting/vantle_context.h"
#include "scripting/vantle_functions.h"
#include "scripting/vantle_routines.h"
#include "scripting/vantle_state.h"

namespace {

constexpr const char* kPinMissing = "Kelmora: Specified pin is not exist.";
constexpr const char* kValueRange = "Kelmora: Type Error. The argument 'value'.";

// Takes long long so that both the int of vn_setpinvalue and the int32 of a list item pass without
// narrowing.
bool IsSettableValue(long long value) {
    return value >= 0 && value <= 2;
}

// A value of a list of pin values: an int item from 0 to 2.
bool ReadPinValueItem(PyObject* item, std::int32_t& value) {
    // ReadInt32 folds 2147483648 to 4294967295 into negative numbers, so such an item passes it as
    // Ok and is then turned down by the range test: 4294967295 becomes -1. No large number can
    // wrap into 0 to 2.
    switch (ReadInt32(item, value)) {
        case IntItem::NotInt:
            RaiseValueError("Kelmora: Type Errpr. The argument 'value'.");
            return false;
        case IntItem::OutOfRange:
            RaiseValueError(kValueRange);
            return false;
        case IntItem::Ok:
            break;
    }
    if (!IsSettableValue(value))
        return RaiseValueError(kValueRange), false;
    return true;
}

}  // namespace

PyObject* vn_getpinvalue(PyObject*, PyObject* args) {
    const char* text = nullptr;
    if (!PyArg_ParseTuple(args, "s", &text))
        return nullptr;
    auto project = RequireProject();
    if (!project)
        return nullptr;
    std::vector<int> values;
    // Spaces are dropped before the split, so 'U1.A, U1.B' gives 'U1.A' and 'U1.B', and a name
    // that itself contains a space is looked up without it. Empty text still yields one empty
    // name.
    for (const std::string& piece : SplitCommaList(RemoveSpaces(text))) {
        auto port = FindPinByName(*project, LookupAlias(piece));
        if (!port)
            return RaiseValueError(kPinMissing);
        values.push_back(GetPortValue(port.get()));
    }
    // Scripts get a bare int for one name and a tuple for several; code that unpacks the result
    // depends on this.
    if (values.size() == 1)
        return PyLong_FromLong(values[0]);
    PyRef tuple(PyTuple_New(static_cast<Py_ssize_t>(values.size())));
    if (!tuple)
        return nullptr;
    for (std::size_t i = 0; i < values.size(); ++i)
        PyTuple_SET_ITEM(tuple.Get(), static_cast<Py_ssize_t>(i), PyLong_FromLong(values[i]));
    return tuple.Release();
}

PyObject* vn_getpinvaluelist(PyObject*, PyObject* args) {
    PyObject* names = nullptr;
    if (!PyArg_ParseTuple(args, "O", &names))
        return nullptr;
    if (!IsList(names))
        return RaiseValueError("Kelmora: Type Error. This argument must be a list.");
    auto project = RequireProject();
    if (!project)
        return nullptr;
    // Values are gathered first and the list is built last, so an unknown name never leaves a
    // half-filled list to release. An empty list of names gives an empty list.
    std::vector<int> values;
    const Py_ssize_t n = PyList_GET_SIZE(names);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(names, i);
        if (!IsText(item))
            return RaiseValueError("Kelmora: Type Errpr. The argument 'name'.");
        auto port = FindPinByName(*project, LookupAlias(TextOf(item)));
        if (!port)
            return RaiseValueError(kPinMissing);
        values.push_back(GetPortValue(port.get()));
    }
    PyRef list(PyList_New(n));
    if (!list)
        return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i)
        PyList_SET_ITEM(list.Get(), i, PyLong_FromLong(values[static_cast<std::size_t>(i)]));
    return list.Release();
}

PyObject* vn_setpinvalue(PyObject*, PyObject* args) {
    const char* name = nullptr;
    int value = 0;
    if (!PyArg_ParseTuple(args, "si", &name, &value))
        return nullptr;
    if (!IsSettableValue(value))
        return RaiseValueError(kValueRange);
    auto project = RequireProject();
    if (!project)
        return nullptr;
    auto port = FindPinByName(*project, LookupAlias(name));
    if (!port)
        return RaiseValueError(kPinMissing);
    // The last argument picks the value to drive, not the expected one, so SetPinValue also brings
    // along the ports that share this port's control cell.
    SetPinValue(*project, port, value, false);
    return ReturnNone();
}

PyObject* vn_setpinvaluelist(PyObject*, PyObject* args) {
    PyObject* names = nullptr;
    PyObject* values = nullptr;
    if (!PyArg_ParseTuple(args, "OO", &names, &values))
        return nullptr;
    if (!IsList(names))
        return RaiseValueError("Kelmora: Type Error. The argument 'names' must be a list.");
    if (!IsList(values))
        return RaiseValueError("Kelmora: Type Error. The argument 'values' must be a list.");
    // The loop indexes both lists by one counter with unchecked macros, so the lengths must match
    // beforehand.
    if (PyList_GET_SIZE(names) != PyList_GET_SIZE(values))
        return RaiseValueError(
            "Kelmora: Type Error. The numbers of 'names' and 'values' are not equal.");
    auto project = RequireProject();
    if (!project)
        return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(names);
    // Each pair is checked and set before the next is looked at. With a bad third item the first
    // two pins already have their new values when the error is raised.
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(names, i);
        if (!IsText(item))
            return RaiseValueError("Kelmora: Type Errpr. The argument 'name'.");
        const std::string name = LookupAlias(TextOf(item));
        auto port = FindPinByName(*project, name);
        if (!port) {
            const std::size_t dot = name.find('.');
            const std::string shown = dot == std::string::npos ? name : name.substr(dot + 1);
            return RaiseValueError("Kelmora: '" + shown + "' is not exist.");
        }
        std::int32_t value = 0;
        if (!ReadPinValueItem(PyList_GET_ITEM(values, i), value))
            return nullptr;
        SetPinValue(*project, port, value, false);
    }
    return ReturnNone();
}

PyObject* vn_setpinname(PyObject*, PyObject* args) {
    const char* device = nullptr;
    const char* pin = nullptr;
    const char* newName = nullptr;
    if (!PyArg_ParseTuple(args, "sss", &device, &pin, &newName))
        return nullptr;
    auto project = RequireProject();
    if (!project)
        return nullptr;
    // Device and pin come as separate arguments here, so the alias table is not consulted.
    auto port = FindProjectPort(*project, device, pin);
    if (!port)
        return RaiseValueError(kPinMissing);
    // Read before Rename, since the alias loop below has to match targets still written with the
    // old port name.
    const std::string oldName = port->GetPortName();
    // When Rename returns false, the project is not marked modified, no alias changes and the
    // script still gets None.
    if (port->Rename(newName)) {
        project->SetModified();
        project->RefreshConnectionTestTexts();
        // Only aliases of this device follow: another device's port of the same name keeps
        // its aliases.
        const auto owner = port->LockDevice();
        for (auto& [alias, target] : VantleState().aliases) {
            std::string targetDevice, targetPin;
            // Targets are compared by text: after 'U1.PA0' is renamed to LED, an alias for
            // 'U1.PA0' points to 'U1.LED', while one written with a different pin part stays as it
            // is.
            if (!SplitDevicePinName(target, targetDevice, targetPin) || targetPin != oldName)
                continue;
            // Without an owner device the name match alone decides.
            if (owner && project->GetBoard().FindDeviceByReference(targetDevice) != owner)
                continue;
            target = targetDevice + "." + newName;
        }
    }
    return ReturnNone();
}

PyObject* vn_setpinnamefile(PyObject*, PyObject* args) {
    const char* deviceName = nullptr;
    const char* fileName = nullptr;
    if (!PyArg_ParseTuple(args, "ss", &deviceName, &fileName))
        return nullptr;
    if (!OpensAsRegularFile(fileName))
        return RaiseValueError("Kelmora: Specified file could not be found.");
    auto project = RequireProject();
    if (!project)
        return nullptr;
    auto device = RequireDevice(*project, deviceName);
    if (!device)
        return nullptr;
    const bool applied = project->LoadPortAliasFile(device, fileName, false, nullptr);
    // The tree is refreshed before the result is looked at, so it happens on failure too. The
    // project is marked modified only on success.
    if (IScriptHost* host = Vantle().host)
        host->RefreshTree();
    if (!applied)
        return RaiseValueError(
            "Kelmora: Specified port is not exist or specified name is already used.");
    project->SetModified();
    return ReturnNone();
}

PyObject* vn_setalias(PyObject*, PyObject* args) {
    const char* target = nullptr;
    const char* alias = nullptr;
    if (!PyArg_ParseTuple(args, "ss", &target, &alias))
        return nullptr;
    auto project = RequireProject();
    if (!project)
        return nullptr;
    // The target is checked as it is, not through LookupAlias, so what gets stored is itself a
    // 'device.pin' name and one lookup is enough later. Setting the same alias again replaces its
    // target.
    if (!FindPinByName(*project, target))
        return RaiseValueError(kPinMissing);
    VantleState().aliases[alias] = target;
    return ReturnNone();
}

PyObject* vn_setdevicereference(PyObject*, PyObject* args) {
    const char* deviceName = nullptr;
    const char* newName = nullptr;
    if (!PyArg_ParseTuple(args, "ss", &deviceName, &newName))
        return nullptr;
    auto project = RequireProject();
    if (!project)
        return nullptr;
    auto device = RequireDevice(*project, deviceName);
    if (!device)
        return nullptr;
    // Copied before the change, because the targets to rewrite still carry the old name: after U1
    // becomes CPU, 'U1.PA0' turns into 'CPU.PA0'. Targets that name the device in another form are
    // left alone.
    const std::string oldName = device->GetUserReferenceName();
    if (!project->SetDeviceReferenceName(device, newName))
        return RaiseValueError("Kelmora: Specified name is already used.");
    project->SetModified();
    for (auto& [alias, target] : VantleState().aliases) {
        std::string targetDevice, targetPin;
        if (SplitDevicePinName(target, targetDevice, targetPin) && targetDevice == oldName)
            target = std::string(newName) + "." + targetPin;
    }
    return ReturnNone();
}
