// Functions on script groups and on mixed lists of pins and groups.
#include <algorithm>

#include "project/project.h"
#include "scripting/vantle_functions.h"
#include "scripting/vantle_routines.h"
#include "scripting/vantle_state.h"

namespace {

constexpr const char* kNameNotText = "Kelmora: Type Errpr. The argument 'name'.";

// Both numbers are passed as signed 32-bit ints, so a group with bit 31 set shows up negative in
// the script: 0xFFFFFFFF arrives as -1. Returns a new reference, or null with the exception set.
PyObject* NewPair(std::int32_t value, std::int32_t mask) {
    return Py_BuildValue("(ii)", value, mask);
}

// Checks the three lists of vn_setvalue (or the names alone) item by item before anything is
// read or set.
bool CheckNameItems(PyObject* names) {
    // The size and item macros do no type check, so the caller must have tested names with IsList
    // first.
    const Py_ssize_t n = PyList_GET_SIZE(names);
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!IsText(PyList_GET_ITEM(names, i)))
            return RaiseValueError(kNameNotText), false;
    }
    return true;
}

}  // namespace

// Builds the group from pins only, keeps it in the script's own list and, when local is 0, in the
// project too. Every name is resolved and the group created before either list is touched, so a
// wrong name leaves an existing group of that name as it was.
PyObject* vn_newgroup(PyObject*, PyObject* args) {
    const char* name = nullptr;
    PyObject* pinNames = nullptr;
    int local = 0;
    if (!PyArg_ParseTuple(args, "sOi", &name, &pinNames, &local))
        return nullptr;
    if (!IsList(pinNames))
        return RaiseValueError("Kelmora: Type Error. The argument 'pinNames' must be a list.");
    auto project = RequireProject();
    if (!project)
        return nullptr;
    PortPtrList members;
    const Py_ssize_t n = PyList_GET_SIZE(pinNames);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(pinNames, i);
        if (!IsText(item))
            return RaiseValueError(kNameNotText);
        // An alias is swapped for its 'device.pin' target first. The message below shows only what
        // follows the first dot: for 'U1.A5' it names 'A5'.
        const std::string pin = LookupAlias(TextOf(item));
        auto port = FindPinByName(*project, pin);
        if (!port) {
            const std::size_t dot = pin.find('.');
            return RaiseValueError("Kelmora: '" +
                                   (dot == std::string::npos ? pin : pin.substr(dot + 1)) +
                                   "' is not exist.");
        }
        members.push_back(port);
    }
    auto group = project->CreateGroup(name, members, kGroupHex);
    if (!group)  // more members than a group holds; the project has said so
        return RaiseValueError("Kelmora: Type Error. The argument 'pinNames' has too many pins.");
    // A group of the same name is replaced in place, so FindScriptGroup, which stops at the first
    // match, finds the new one.
    auto& groups = VantleState().scriptGroups;
    auto same = std::find_if(groups.begin(), groups.end(),
                             [&](const auto& g) { return g->GetName() == name; });
    if (same != groups.end())
        *same = group;
    else
        groups.push_back(group);
    if (local == 0) {
        auto& signals = project->GetSignals();
        auto entry = std::find_if(signals.begin(), signals.end(),
                                  [&](const auto& s) { return s->GetName() == name; });
        // The index keeps the replaced entry at its position in the project's signal list; a new
        // name goes through AddGroup instead.
        if (entry != signals.end())
            project->ReplaceGroup(name, members, kGroupHex,
                                  static_cast<int>(entry - signals.begin()));
        else
            project->AddGroup(name, members, kGroupHex);
        project->SetModified();
    }
    return ReturnNone();
}

PyObject* vn_getgroupmember(PyObject*, PyObject* args) {
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "s", &name))
        return nullptr;
    // Group names are not run through the alias table here, unlike in vn_getvalue.
    auto group = FindScriptGroup(name);
    if (!group)
        return RaiseValueError(std::string("Kelmora: '") + name + "' is not exist.");
    std::vector<std::string> texts;
    for (const CPin& member : group->GetPins()) texts.push_back(member.GetName());
    return NewTextList(texts);
}

PyObject* vn_getgroupvalue(PyObject*, PyObject* args) {
    const char* text = nullptr;
    if (!PyArg_ParseTuple(args, "s", &text))
        return nullptr;
    std::vector<std::shared_ptr<CGroup>> groups;
    // All names are resolved before any value is read. Empty text still yields one empty piece,
    // which is looked up as a group name like any other.
    for (const std::string& piece : SplitCommaList(RemoveSpaces(text))) {
        auto group = FindScriptGroup(piece);
        if (!group)
            return RaiseValueError("Kelmora: '" + piece + "' is not exist.");
        groups.push_back(group);
    }
    auto project = RequireProject();
    if (!project)
        return nullptr;
    std::vector<PyRef> pairs;
    for (const auto& group : groups) {
        std::int32_t value = 0, mask = 0;
        GetGroupValue(*project, *group, value, mask);
        pairs.emplace_back(NewPair(value, mask));
        if (!pairs.back())
            return nullptr;
    }
    // A single pair is handed over as it is: 'A' may give (5, 7) while 'A,B' gives ((5, 7), (1,
    // 1)).
    if (pairs.size() == 1)
        return pairs[0].Release();
    PyRef tuple(PyTuple_New(static_cast<Py_ssize_t>(pairs.size())));
    if (!tuple)
        return nullptr;
    // PyTuple_SET_ITEM takes over the reference, so the pair has to be released from its PyRef
    // first.
    for (std::size_t i = 0; i < pairs.size(); ++i)
        PyTuple_SET_ITEM(tuple.Get(), static_cast<Py_ssize_t>(i), pairs[i].Release());
    return tuple.Release();
}

PyObject* vn_setgroupvalue(PyObject*, PyObject* args) {
    const char* name = nullptr;
    int value = 0, mask = 0;
    // The 'i' format takes signed ints only: 0xFFFFFFFF raises OverflowError here, and -1 is the
    // way to set all 32 bits. vn_setvalue accepts both.
    if (!PyArg_ParseTuple(args, "sii", &name, &value, &mask))
        return nullptr;
    auto group = FindScriptGroup(name);
    if (!group)
        return RaiseValueError("Kelmora: Specified group is not exist.");
    auto project = RequireProject();
    if (!project)
        return nullptr;
    SetGroupValue(*project, *group, value, mask, false);
    return ReturnNone();
}

PyObject* vn_getvalue(PyObject*, PyObject* args) {
    PyObject* names = nullptr;
    if (!PyArg_ParseTuple(args, "O", &names))
        return nullptr;
    if (!IsList(names))
        return RaiseValueError("Kelmora: Type Error. The argument 'names' must be a list.");
    if (!CheckNameItems(names))
        return nullptr;
    auto project = RequireProject();
    if (!project)
        return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(names);
    PyRef list(PyList_New(n));
    if (!list)
        return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const std::string name = LookupAlias(TextOf(PyList_GET_ITEM(names, i)));
        std::int32_t value = 0, mask = 0;
        if (auto group = FindScriptGroup(name)) {
            GetGroupValue(*project, *group, value, mask);
        } else if (auto port = FindPinByName(*project, name)) {
            // A pin's value is given raw with mask 1, even when it is neither low nor high; a
            // group shows such a member as a 0 in its mask instead.
            value = GetPortValue(port.get());
            mask = 1;
        } else {
            return RaiseValueError("Kelmora: An argument '" + name + "' is not exist.");
        }
        PyObject* pair = NewPair(value, mask);
        if (!pair)
            return nullptr;
        PyList_SET_ITEM(list.Get(), i, pair);
    }
    return list.Release();
}

PyObject* vn_setvalue(PyObject*, PyObject* args) {
    PyObject* names = nullptr;
    PyObject* values = nullptr;
    PyObject* masks = nullptr;
    if (!PyArg_ParseTuple(args, "OOO", &names, &values, &masks))
        return nullptr;
    if (!IsList(names))
        return RaiseValueError("Kelmora: Type Error. The argument 'names' must be a list.");
    std::vector<std::int32_t> numbers, bits;
    // Must follow the IsList test, since it reads the size of names unchecked. Values and masks
    // are all converted here, so a wrong type anywhere stops the call before a single value is
    // set.
    if (!ReadValuesAndMasks(names, values, masks, numbers, bits))
        return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(names);
    auto project = RequireProject();
    if (!project)
        return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const std::string name = LookupAlias(TextOf(PyList_GET_ITEM(names, i)));
        if (auto group = FindScriptGroup(name)) {
            SetGroupValue(*project, *group, numbers[k], bits[k], false);
            continue;
        }
        // Tested only for pins, because a group takes any 32-bit value as member bits. This and
        // the lookup below run item by item, so names before a failing one keep their new values.
        if (numbers[k] < 0 || numbers[k] > 2)
            return RaiseValueError("Kelmora: Type Error. The argument 'value'.");
        auto port = FindPinByName(*project, name);
        if (!port)
            return RaiseValueError("Kelmora: An argument '" + name + "' is not exist.");
        SetPinValue(*project, port, numbers[k], false);
    }
    return ReturnNone();
}
