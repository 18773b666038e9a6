/*
 * Does the shared work behind the script functions: turning Python arguments into C++ values,
 * finding pins and groups by name, keeping named port lists, and reading and driving pin values. A
 * name usually goes through LookupAlias, then FindScriptGroup or FindPinByName, and the ports
 * found are read with GetPortValue or set with SetPinValue. The Require and Check functions and
 * ReadValuesAndMasks set a Python exception themselves, so their callers just return; the Find
 * functions, ReadInt32 and ReadInt64 only report failure and leave the message to the caller.
 */
#include "scripting/vantle_routines.h"

#include <algorithm>

#include "base/strings.h"
#include "engine/probe/communicator.h"
#include "model/device.h"
#include "pin_status/port_list.h"
#include "project/project.h"
#include "scripting/script_host.h"
#include "scripting/vantle_context.h"
#include "scripting/vantle_state.h"

namespace {

constexpr const char* kNotAList = "Kelmora: Type Error. This argument must be a list.";
constexpr const char* kNameNotText = "Kelmora: Type Errpr. The argument 'name'.";

// Returns null in every case, so a caller can write 'return RaiseValueError(...)', and bool
// functions add ', false'. If the message cannot be built, the exception set by NewText stands.
PyObject* Raise(PyObject* type, const std::string& text) {
    PyRef message(NewText(text));
    if (message)
        PyErr_SetObject(type, message.Get());
    return nullptr;
}

bool Contains(const PortPtrList& ports, const std::shared_ptr<CPort>& port) {
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

// The port's setting disables its output: a Z, or a bidirectional port set to input.
bool SetToDisable(const CPort& port) {
    // For a bidirectional port the direction alone decides, whatever value it holds; other types
    // count as disabled when their value is neither low nor high.
    if (port.GetType() == kPortInOut || port.GetType() == kPortInOut3)
        return port.GetDriveDirection() == 0;
    return port.GetDriveValue() != kPinLow && port.GetDriveValue() != kPinHigh;
}

}  // namespace

PyObject* RaiseValueError(const std::string& text) {
    return Raise(PyExc_ValueError, text);
}

PyObject* RaiseRuntimeError(const std::string& text) {
    return Raise(PyExc_RuntimeError, text);
}

PyObject* ReturnNone() {
    Py_RETURN_NONE;
}

PyObject* NewText(std::string_view text) {
    // Bytes that are not valid UTF-8 become the replacement character instead of raising a
    // decoding error.
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

PyObject* NewTextList(const std::vector<std::string>& texts) {
    PyRef list(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    if (!list)
        return nullptr;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        PyObject* item = NewText(texts[i]);
        if (!item)
            return nullptr;
        // The list takes over the item. On the early return above, slots still null are skipped
        // when the list is freed.
        PyList_SET_ITEM(list.Get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.Release();
}

std::shared_ptr<CProject> RequireProject() {
    std::shared_ptr<CProject> project;
    if (IScriptHost* host = Vantle().host)
        project = host->GetProject();
    // A missing host and a host without a project end in the same RuntimeError. The shared_ptr
    // keeps the project alive while the caller works on it.
    if (!project)
        RaiseRuntimeError("Kelmora: No project is open.");
    return project;
}

std::shared_ptr<CProject> RequirePassedProject(const char* action) {
    std::shared_ptr<CProject> project;
    if (IScriptHost* host = Vantle().host)
        project = host->GetProject();
    if (!project || !project->IsConsistencyPassed()) {
        RaiseRuntimeError(std::string("Kelmora: ") + action +
                          " 'Consistency Test' must be passed.");
        return {};
    }
    return project;
}

std::shared_ptr<CDevice> RequireDevice(const CProject& project, const std::string& name) {
    auto device = project.GetBoard().FindDeviceByReference(name);
    if (!device)
        RaiseValueError("Kelmora: Specified device is not exist.");
    return device;
}

// Converts everything before the caller sets anything. names must already be known to be a list.
// On false the exception is set and the output vectors may be partly filled, so they must not be
// used.
bool ReadValuesAndMasks(PyObject* names, PyObject* values, PyObject* masks,
                        std::vector<std::int32_t>& valuesOut, std::vector<std::int32_t>& masksOut) {
    if (!IsList(values))
        return RaiseValueError("Kelmora: Type Error. The argument 'values' must be a list."), false;
    if (!IsList(masks))
        return RaiseValueError("Kelmora: Type Error. The argument 'masks' must be a list."), false;
    const Py_ssize_t n = PyList_GET_SIZE(names);
    if (PyList_GET_SIZE(values) != n || PyList_GET_SIZE(masks) != n)
        return RaiseValueError(
                   "Kelmora: Type Error. The numbers of 'names' and 'values' and 'masks' are not "
                   "equal."),
               false;
    valuesOut.assign(static_cast<std::size_t>(n), 0);
    masksOut.assign(static_cast<std::size_t>(n), 0);
    for (Py_ssize_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (!IsText(PyList_GET_ITEM(names, i)))
            return RaiseValueError(kNameNotText), false;
        if (ReadInt32(PyList_GET_ITEM(values, i), valuesOut[k]) != IntItem::Ok)
            return RaiseValueError("Kelmora: Type Errpr. The argument 'value'."), false;
        if (ReadInt32(PyList_GET_ITEM(masks, i), masksOut[k]) != IntItem::Ok)
            return RaiseValueError("Kelmora: Type Errpr. The argument 'mask'."), false;
    }
    return true;
}

bool IsList(PyObject* object) {
    return PyList_Check(object);
}

bool IsText(PyObject* object) {
    return PyUnicode_Check(object);
}

// A lone surrogate, which strict UTF-8 would refuse, is written as an escape. The length comes
// from the bytes object, so a NUL inside the text is kept. If encoding still fails, the result is
// empty and no exception stays set.
std::string TextOf(PyObject* text) {
    PyRef bytes(PyUnicode_AsEncodedString(text, "utf-8", "backslashreplace"));
    if (!bytes) {
        PyErr_Clear();
        return {};
    }
    return std::string(PyBytes_AS_STRING(bytes.Get()),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.Get())));
}

IntItem ReadInt32(PyObject* item, std::int32_t& out) {
    if (!PyLong_Check(item))
        return IntItem::NotInt;
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(item, &overflow);
    // Signed and unsigned 32-bit spellings are both accepted, so a script can give a full mask as
    // -1 or 0xFFFFFFFF; both are stored as -1. 4294967296 is out of range.
    if (overflow != 0 || value < INT32_MIN || value > static_cast<long long>(UINT32_MAX)) {
        PyErr_Clear();
        return IntItem::OutOfRange;
    }
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return IntItem::Ok;
}

IntItem ReadInt64(PyObject* item, std::uint64_t& out) {
    if (!PyLong_Check(item))
        return IntItem::NotInt;
    // Accepts 0 to 18446744073709551615. A negative or larger int makes the conversion raise, and
    // that exception is cleared so the caller can choose its own message.
    const unsigned long long value = PyLong_AsUnsignedLongLong(item);
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return IntItem::OutOfRange;
    }
    out = value;
    return IntItem::Ok;
}

std::string RemoveSpaces(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

std::vector<std::string> SplitCommaList(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // With no comma left, substr cuts the oversized length to the end of the text. Empty
        // pieces are kept: 'A,,B' gives three, and empty text gives one, so the result is never
        // empty.
        pieces.emplace_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return pieces;
}

bool SplitDevicePinName(const std::string& name, std::string& device, std::string& pin) {
    // The first dot separates, so 'U1.A.1' gives 'U1' and 'A.1'. Without a dot the outputs are
    // left as they were.
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos)
        return false;
    device = name.substr(0, dot);
    pin = name.substr(dot + 1);
    return true;
}

std::string LookupAlias(const std::string& name) {
    const auto& aliases = VantleState().aliases;
    const auto found = aliases.find(name);
    // One step only: the target is not looked up again. A name without an alias comes back
    // unchanged, so callers can pass every name through.
    return found == aliases.end() ? name : found->second;
}

std::shared_ptr<CPort> FindProjectPort(const CProject& project, const std::string& device,
                                       const std::string& pin) {
    return project.FindPortByReference(device, pin);
}

std::shared_ptr<CPort> FindPinByName(const CProject& project, const std::string& name) {
    std::string device, pin;
    if (!SplitDevicePinName(name, device, pin))
        return {};
    return FindProjectPort(project, device, pin);
}

std::shared_ptr<CGroup> FindScriptGroup(const std::string& name) {
    for (const auto& signal : VantleState().scriptGroups) {
        if (signal->GetName() == name)
            return std::dynamic_pointer_cast<CGroup>(signal);
    }
    return {};
}

// Appends the pin's port or the group's ports, each with the ports sharing its control cell. A
// group is tried before a pin. Members whose index yields no port are skipped and the group still
// counts as found. A port can end up in the list twice.
bool ResolveSignalNames(CProject& project, PortPtrList& ports, const std::string& name) {
    auto addWithPeers = [&](const std::shared_ptr<CPort>& port) {
        ports.push_back(port);
        project.CollectPortsSharingControlCell(port, ports);
    };
    if (auto group = FindScriptGroup(name)) {
        for (const CPin& member : group->GetPins()) {
            if (auto port = project.GetPortAt(member.GetPortIndex()))
                addWithPeers(port);
        }
        return true;
    }
    auto port = FindPinByName(project, name);
    if (!port)
        return false;
    addWithPeers(port);
    return true;
}

bool CheckNameList(CProject& project, PyObject* names) {
    if (!IsList(names))
        return RaiseValueError(kNotAList), false;
    const Py_ssize_t n = PyList_GET_SIZE(names);
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!IsText(PyList_GET_ITEM(names, i)))
            return RaiseValueError(kNameNotText), false;
    }
    // Resolving into a scratch list is only a test of existence. Since all names are checked here
    // first, AddNamesToList can go on without failing halfway.
    for (Py_ssize_t i = 0; i < n; ++i) {
        const std::string name = LookupAlias(TextOf(PyList_GET_ITEM(names, i)));
        PortPtrList scratch;
        if (!ResolveSignalNames(project, scratch, name))
            return RaiseValueError("Kelmora: An argument '" + name + "' is not exist."), false;
    }
    return true;
}

bool AddNamesToList(CProject& project, NamedPortList& target, PyObject* names) {
    if (!CheckNameList(project, names))
        return false;
    PortPtrList collected;
    const Py_ssize_t n = PyList_GET_SIZE(names);
    for (Py_ssize_t i = 0; i < n; ++i) {
        // The alias target, not the alias, is stored, so a pin added under an alias and the same
        // pin given by 'device.pin' count as one.
        const std::string name = LookupAlias(TextOf(PyList_GET_ITEM(names, i)));
        auto& held = target.names;
        if (std::find(held.begin(), held.end(), name) != held.end())
            continue;
        held.push_back(name);
        ResolveSignalNames(project, collected, name);
    }
    target.list->AddPorts(collected);
    return true;
}

bool RemoveNamesFromList(CProject& project, PyObject* names, NamedPortList& target,
                         bool resetExpected) {
    if (!IsList(names))
        return RaiseValueError(kNotAList), false;
    PortPtrList marked;
    const Py_ssize_t n = PyList_GET_SIZE(names);
    bool ok = true;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(names, i);
        if (!IsText(item)) {
            RaiseValueError(kNameNotText);
            ok = false;
            break;
        }
        const std::string name = LookupAlias(TextOf(item));
        auto& held = target.names;
        const auto found = std::find(held.begin(), held.end(), name);
        if (found == held.end())
            continue;
        // The name leaves the list before the others are resolved, so kept holds just the ports
        // that remaining names still need. With names A and B sharing port P, removing A alone
        // keeps P; removing both marks P when B, the last to need it, is handled.
        held.erase(found);
        PortPtrList removed, kept;
        ResolveSignalNames(project, removed, name);
        for (const auto& other : held) ResolveSignalNames(project, kept, other);
        for (const auto& port : removed) {
            if (Contains(kept, port) || Contains(marked, port))
                continue;
            marked.push_back(port);
            if (resetExpected)
                port->SetExpectedValue(kPinNoValue);
        }
    }
    // Names handled before a bad item have left the name list; their ports go only on success.
    if (ok)
        target.list->RemovePorts(marked);
    return ok;
}

bool CheckRedundantNames(const PortPtrList& a, const PortPtrList& b) {
    for (const auto& port : a) {
        if (Contains(b, port)) {
            RaiseValueError("Kelmora: A redundancy argument: '" + port->GetDeviceReferenceName() +
                            "." + port->GetPinName() + "'.");
            return false;
        }
    }
    return true;
}

PortPtrList PortsOutsideBypass(const NamedPortList& named) {
    PortPtrList ports;
    if (!named.list)
        return ports;
    for (const auto& port : named.list->GetPorts()) {
        const auto device = port->LockDevice();
        // A port whose device no longer exists is kept, as only a live device can report bypass.
        if (device && device->IsBypass())
            continue;
        ports.push_back(port);
    }
    return ports;
}

int GetPortValue(const CPort* port) {
    if (!port)
        return kPinNoValue;
    switch (port->GetType()) {
        case kPortIn:
            return port->GetInputValue();
        case kPortOut:
        case kPortOut3:
            return port->IsChecked() ? port->GetOutputValue() : kPinHighZ;
        case kPortInOut:
        case kPortInOut3:
            // A bidirectional port gives its output value only while it is checked and its
            // direction is 1; otherwise its input value counts.
            if (port->IsChecked() && port->GetDirection() == 1)
                return port->GetOutputValue();
            return port->GetInputValue();
        default:
            return kPinNoValue;
    }
}

void ApplyPinValue(CPort& port, int value, bool expected) {
    const auto level = static_cast<PINVALUE>(value);
    if (expected) {
        port.SetExpectedValue(level);
        return;
    }
    // Anything other than low or high means not driven. A kPortOut port is then unchecked and
    // keeps its old output value, a bidirectional port turns to input, and a kPortOut3 port stays
    // checked with the value as given. An input port ignores the call.
    const bool driven = value == kPinLow || value == kPinHigh;
    switch (port.GetType()) {
        case kPortOut:
            port.SetChecked(driven);
            if (driven)
                port.SetOutputValue(level);
            break;
        case kPortInOut:
        case kPortInOut3:
            port.SetChecked(true);
            port.SetDirection(driven ? 1 : 0);
            port.SetOutputValue(level);
            break;
        case kPortOut3:
            port.SetChecked(true);
            port.SetOutputValue(level);
            break;
        default:
            break;
    }
}

void SyncControlCellPeers(CProject& project, const std::shared_ptr<CPort>& port) {
    PortPtrList peers{port};
    if (!project.CollectPortsSharingControlCell(port, peers))
        return;
    // A peer not driven yet joins in the port's use of the control cell; a peer set already
    // keeps its setting (the engine refuses settings that drive the cell both ways).
    const bool disables = SetToDisable(*port);
    for (std::size_t i = 1; i < peers.size(); ++i) {
        CPort& peer = *peers[i];
        if (port->IsChecked() && !peer.IsChecked())
            ApplyPinValue(peer, disables ? kPinHighZ : kPinLow, false);
        else if (!port->IsChecked() && peer.IsChecked())
            ApplyPinValue(peer, kPinHighZ, false);
    }
}

void SetPinValue(CProject& project, const std::shared_ptr<CPort>& port, int value, bool expected) {
    // The port must be set first, because the peers are adjusted to its new state. An expected
    // value drives nothing, so it leaves them alone.
    ApplyPinValue(*port, value, expected);
    if (!expected)
        SyncControlCellPeers(project, port);
}

void GetGroupValue(CProject& project, const CSignal& signal, std::int32_t& value,
                   std::int32_t& mask) {
    const auto* group = dynamic_cast<const CGroup*>(&signal);
    if (!group)
        return;
    // Each member shifts the earlier ones up, so the last member is bit 0. The sums continue from
    // what the caller passes in, so value and mask must start at 0. High, Z, low gives value 4
    // (binary 100) and mask 5 (binary 101). In unsigned arithmetic, members before the last 32
    // fall off the top without overflow.
    auto bits = static_cast<std::uint32_t>(value);
    auto defined = static_cast<std::uint32_t>(mask);
    for (const CPin& member : group->GetPins()) {
        const auto port = project.GetPortAt(member.GetPortIndex());
        const int v = GetPortValue(port.get());
        const bool known = v == kPinLow || v == kPinHigh;
        bits = bits * 2 + (known ? static_cast<std::uint32_t>(v) : 0);
        defined = defined * 2 + (known ? 1 : 0);
    }
    value = static_cast<std::int32_t>(bits);
    mask = static_cast<std::int32_t>(defined);
}

void SetGroupValue(CProject& project, const CSignal& signal, std::int32_t value, std::int32_t mask,
                   bool expected) {
    const auto* group = dynamic_cast<const CGroup*>(&signal);
    if (!group)
        return;
    const auto& members = group->GetPins();
    // Runs backwards because the last member is bit 0, matching GetGroupValue. For three members,
    // value 4 and mask 5 set the last low, the middle Z and the first high.
    for (auto member = members.rbegin(); member != members.rend(); ++member) {
        const int v = (mask & 1) ? (value & 1) : kPinHighZ;
        if (auto port = project.GetPortAt(member->GetPortIndex()))
            SetPinValue(project, port, v, expected);
        value >>= 1;  // arithmetic: members before the 32nd from the end take bit 31 again
        mask >>= 1;
    }
}

void ApplyProbeClockToProject(CQUORCommunicator& link) {
    IScriptHost* host = Vantle().host;
    auto project = host ? host->GetProject() : nullptr;
    // Having no host or project is no error here: the clock is then not recorded, and no Python
    // exception is set.
    if (!project)
        return;
    project->SetProbeClockText(link.GetClockName());
    project->SetModified();
}
