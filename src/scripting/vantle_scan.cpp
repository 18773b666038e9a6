// SAMPLE, the EXTEST list and EXTEST, and the devices' BYPASS setting and properties.
#include "base/strings.h"
#include "engine/jtag/jtag_manager.h"
#include "pin_status/port_list.h"
#include "project/project.h"
#include "scripting/script_host.h"
#include "scripting/vantle_context.h"
#include "scripting/vantle_functions.h"
#include "scripting/vantle_routines.h"
#include "scripting/vantle_state.h"

namespace {

// Names the list when Ensure creates it; once the list exists, Ensure ignores its argument.
constexpr const char* kExtestList = "ExtestPorts";

}  // namespace

PyObject* vn_dosample(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    if (!RequirePassedProject("Cannot do SAMPLE."))
        return nullptr;
    // A failed scan raises ValueError while the gate above raises RuntimeError, so a script can
    // tell the two apart.
    if (!Vantle().host->RunTimedSample())
        return RaiseValueError("Kelmora: SAMPLE command failed.");
    return ReturnNone();
}

PyObject* vn_setextestlist(PyObject*, PyObject* args) {
    PyObject* names = nullptr;
    if (!PyArg_ParseTuple(args, "O", &names))
        return nullptr;
    auto project = RequireProject();
    // The names are checked before Clear, so a wrong type or an unknown name raises with the
    // previous list still in place.
    if (!project || !CheckNameList(*project, names))
        return nullptr;
    NamedPortList& extest = VantleState().extest;
    extest.Ensure(kExtestList);
    extest.Clear();
    if (!AddNamesToList(*project, extest, names))
        return nullptr;
    return ReturnNone();
}

PyObject* vn_getextestlist(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    // Returns the names and not the ports: a group is one entry, and an alias added for "U1.5"
    // reads back as "U1.5". Before the first set or add the result is an empty list.
    return NewTextList(VantleState().extest.names);
}

PyObject* vn_addextestlist(PyObject*, PyObject* args) {
    PyObject* names = nullptr;
    if (!PyArg_ParseTuple(args, "O", &names))
        return nullptr;
    auto project = RequireProject();
    if (!project)
        return nullptr;
    NamedPortList& extest = VantleState().extest;
    extest.Ensure(kExtestList);
    // Needs no check of its own first, as vn_setextestlist does, because nothing is cleared here
    // and AddNamesToList checks every name before it adds one.
    if (!AddNamesToList(*project, extest, names))
        return nullptr;
    return ReturnNone();
}

PyObject* vn_removeextestlist(PyObject*, PyObject* args) {
    PyObject* names = nullptr;
    if (!PyArg_ParseTuple(args, "O", &names))
        return nullptr;
    NamedPortList& extest = VantleState().extest;
    // With no list yet there is nothing to remove, so this succeeds without an open project and
    // without looking at the names.
    if (!extest.Exists())
        return ReturnNone();
    auto project = RequireProject();
    // The false keeps the expected values of the removed ports. A port also stays when a remaining
    // name stands for it: removing "U1.5" while a listed group contains that pin drops only the
    // name.
    if (!project || !RemoveNamesFromList(*project, names, extest, false))
        return nullptr;
    return ReturnNone();
}

PyObject* vn_clearextestlist(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    VantleState().extest.Clear();
    return ReturnNone();
}

PyObject* vn_doextest(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    IScriptHost* host = Vantle().host;
    // Asked before the gate, so during sampling a script gets this error whatever the state of the
    // project.
    if (host && host->IsWaveSampling())
        return RaiseRuntimeError("Kelmora: Cannot do EXTEST. 'The Wave View' is sampling.");
    if (!RequirePassedProject("Cannot do EXTEST."))
        return nullptr;
    const NamedPortList& extest = VantleState().extest;
    // Both tests are needed: the list is null until the first set or add, and after
    // vn_clearextestlist it still exists but holds no ports.
    if (!extest.Exists() || extest.list->GetPortCount() == 0)
        return RaiseRuntimeError("Kelmora: Cannot do EXTEST. No pin is set.");
    // BYPASS is filtered at each run and not when names are added, so a vn_setbypass call takes
    // effect at the next EXTEST without rebuilding the list.
    const PortPtrList ports = PortsOutsideBypass(extest);
    if (!host->GetJTAGManager().ExecuteEXTEST(ports, ports))
        return RaiseValueError("Kelmora: EXTEST command failed.");
    return ReturnNone();
}

PyObject* vn_setbypass(PyObject*, PyObject* args) {
    const char* name = nullptr;
    int onoff = 0;
    if (!PyArg_ParseTuple(args, "si", &name, &onoff))
        return nullptr;
    auto project = RequireProject();
    if (!project)
        return nullptr;
    auto device = RequireDevice(*project, name);
    if (!device)
        return nullptr;
    // Refused before anything changes, so the project is not marked as modified by a failed call.
    if (!device->IsBypassAllowed())
        return RaiseValueError("Kelmora: Specified device can't change it's Bypass setting.");
    device->SetBypass(onoff != 0);
    project->SetModified();
    return ReturnNone();
}

PyObject* vn_getdeviceproperty(PyObject*, PyObject* args) {
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "s", &name))
        return nullptr;
    auto project = RequireProject();
    if (!project)
        return nullptr;
    auto device = RequireDevice(*project, name);
    if (!device)
        return nullptr;
    PyRef dict(PyDict_New());
    if (!dict)
        return nullptr;
    // Takes over the new reference in value. PyDict_SetItemString adds its own reference, so owned
    // must drop the first one or each entry would leak. A null value, from a failed creation,
    // gives false with the Python exception already set.
    auto put = [&](const char* key, PyObject* value) {
        PyRef owned(value);
        return owned && PyDict_SetItemString(dict.Get(), key, owned.Get()) == 0;
    };
    // The && chain stops at the first failure, so no further Python call runs with an exception
    // pending. readid is padded to eight hex digits, 0x1234 giving "00001234", and bypass is the
    // text "true" or "false", not a Python bool.
    const bool ok = put("ref", NewText(device->GetUserReferenceName())) &&
                    put("device", NewText(device->GetName())) &&
                    put("package", NewText(device->GetPackage())) &&
                    put("chain", PyLong_FromLong(device->GetChainIndex())) &&
                    put("bsdlid", NewText(device->GetBSDLIDCodeText())) &&
                    put("readid", NewText(Format("%08X", device->GetIDCode()))) &&
                    put("brlen", PyLong_FromLong(device->GetBRLength())) &&
                    put("bsdlir", PyLong_FromLong(device->GetBSDLIRLength())) &&
                    put("readir", PyLong_FromLong(device->GetIRLength())) &&
                    put("bypass", NewText(device->IsBypass() ? "true" : "false"));
    // Release hands the dictionary's reference to the caller; on failure the PyRef frees the
    // partly filled dictionary.
    return ok ? dict.Release() : nullptr;
}
