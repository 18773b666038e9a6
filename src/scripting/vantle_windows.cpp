// Functions on the waveform display ("Wave View") and the pin status list ("Port List View").
#include "project/project.h"
#include "scripting/script_host.h"
#include "scripting/script_windows.h"
#include "scripting/vantle_context.h"
#include "scripting/vantle_functions.h"
#include "scripting/vantle_routines.h"

namespace {

using Window = IScriptWindows::Window;

// Command numbers passed unchanged to SendCommand for the port list window.
constexpr int kCmdExtest = 32788;
constexpr int kCmdSaveCsv = 32793;

// The single quotes are part of the text, because callers paste the result straight into their
// messages.
const char* ViewName(Window window) {
    return window == Window::Wave ? "'The Wave View'" : "'The Port List View'";
}

// The open window's service; raises RuntimeError "Kelmora: <action> '<view>' is closed."
IScriptWindows* RequireOpen(Window window, const std::string& action) {
    IScriptWindows* windows = Vantle().windows;
    // A missing window service counts as a closed window. On null the exception is already set, so
    // callers just return null.
    if (windows && windows->IsOpen(window))
        return windows;
    RaiseRuntimeError("Kelmora: " + action + " " + ViewName(window) + " is closed.");
    return nullptr;
}

bool IsWaveSampling() {
    IScriptWindows* windows = Vantle().windows;
    // Sampling is asked about only when the Wave View is open; without the service or the window
    // the answer is false.
    return windows && windows->IsOpen(Window::Wave) && windows->IsSampling();
}

PyObject* Open(Window window, PyObject* args) {
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "s", &name))
        return nullptr;
    const std::string action =
        window == Window::Wave ? "Cannot open the Wave View." : "Cannot open the Port List View.";
    // The gate puts its own text after the action, giving "Kelmora: Cannot open the Wave View.
    // 'Consistency Test' must be passed."
    if (!RequirePassedProject(action.c_str()))
        return nullptr;
    IScriptWindows* windows = Vantle().windows;
    if (!windows)
        return RaiseRuntimeError("Kelmora: " + action + " " + ViewName(window) + " is closed.");
    windows->OpenByName(window, name);
    return ReturnNone();
}

PyObject* Close(Window window, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    IScriptWindows* windows = Vantle().windows;
    // Closing a window that is not open is no error, and there is no gate, so a script can close
    // its windows whatever state the project is in.
    if (windows && windows->IsOpen(window))
        windows->Close(window);
    return ReturnNone();
}

// Steps shared by Add and Remove: the names, the gate, the window, sampling.
struct SignalCall {
    // The shared pointer keeps the project alive for the whole call; windows is borrowed and not
    // owned.
    std::shared_ptr<CProject> project;
    IScriptWindows* windows = nullptr;
};
// Returns false with the exception set. On true, project and windows are non-null and names is a
// list of str that all resolve; Add and Remove rely on this.
bool PrepareSignals(Window window, PyObject* names, const std::string& action, SignalCall& call) {
    // The names are checked against the open project before the gate.
    IScriptHost* host = Vantle().host;
    // Without an open project the names stay unchecked here, and the gate below then fails the
    // call. With one, a bad name is reported ahead of a consistency test that was not passed.
    if (auto open = host ? host->GetProject() : nullptr; open && !CheckNameList(*open, names))
        return false;
    call.project = RequirePassedProject(action.c_str());
    if (!call.project)
        return false;
    call.windows = RequireOpen(window, action);
    if (!call.windows)
        return false;
    // The comma operator sets the exception, discards the null result and yields false. Only the
    // Wave View refuses changes during sampling; the port list accepts them.
    if (window == Window::Wave && call.windows->IsSampling())
        return RaiseRuntimeError("Kelmora: " + action + " 'The Wave View' is sampling."), false;
    return true;
}

PyObject* Add(Window window, PyObject* args) {
    PyObject* names = nullptr;
    if (!PyArg_ParseTuple(args, "O", &names))
        return nullptr;
    SignalCall call;
    if (!PrepareSignals(window, names, "Cannot add ports or groups.", call))
        return nullptr;
    // PyList_GET_SIZE and PyList_GET_ITEM do no type check, so they depend on PrepareSignals
    // having verified the list.
    const Py_ssize_t n = PyList_GET_SIZE(names);
    for (Py_ssize_t i = 0; i < n; ++i) {
        // The alias is replaced here because ResolveSignalNames does not do it.
        const std::string name = LookupAlias(TextOf(PyList_GET_ITEM(names, i)));
        const auto group = FindScriptGroup(name);
        PortPtrList ports;
        // One name can yield several ports, since ports of the same device that share a control
        // cell come along. If a name fails here, the names before it stay added.
        if (!ResolveSignalNames(*call.project, ports, name))
            return RaiseValueError("Kelmora: An argument '" + name + "' is not exist.");
        if (window == Window::Wave) {
            call.windows->WaveAddPorts(ports);
            if (group)
                call.windows->WaveAddGroup(name, ports, kGroupHex);
        } else {
            call.windows->ListAddPorts(ports);
            if (group)
                call.windows->ListAddGroup(name, ports, kGroupHex);
        }
    }
    return ReturnNone();
}

PyObject* Remove(Window window, PyObject* args) {
    PyObject* names = nullptr;
    if (!PyArg_ParseTuple(args, "O", &names))
        return nullptr;
    SignalCall call;
    if (!PrepareSignals(window, names, "Cannot remove ports or groups.", call))
        return nullptr;
    // Filled only for the port list, which removes everything in one call at the end; the Wave
    // View deletes its rows inside the loop.
    PortPtrList ports;
    SignalPtrList groups;
    const Py_ssize_t n = PyList_GET_SIZE(names);
    for (Py_ssize_t i = 0; i < n; ++i) {
        const std::string name = LookupAlias(TextOf(PyList_GET_ITEM(names, i)));
        std::string shown = name;  // the signal name the window lists
        // A script group wins over a pin. A pin's text is rebuilt from the port's reference and
        // port names, so the row comparison does not depend on how the script wrote it. Unlike in
        // Add, ports that share its control cell are not included.
        if (!FindScriptGroup(name)) {
            auto port = FindPinByName(*call.project, name);
            if (!port)
                return RaiseValueError("Kelmora: An argument '" + name + "' is not exist.");
            shown = port->GetDeviceReferenceName() + "." + port->GetPortName();
        }
        if (window == Window::Wave) {
            const auto rows = call.windows->WaveSignalNames();
            // Runs backwards because deleting a row shifts the later ones. With rows A, B, B and
            // shown B, it deletes row 2, then row 1; going forwards, deleting row 1 would move the
            // second B there and the loop would pass it by. The index is signed so that it can
            // reach -1 and end the loop.
            for (int row = static_cast<int>(rows.size()) - 1; row >= 0; --row)
                if (rows[static_cast<std::size_t>(row)] == shown)
                    call.windows->WaveDeleteSignal(row);
            continue;
        }
        // Only collects matches, so the list does not change while it is walked. A name that
        // resolves but is not displayed matches nothing and is no error.
        for (const auto& signal : call.windows->ListSignals()) {
            if (signal->GetName() != shown)
                continue;
            // The group test must come first, because the cast to CPin holds only for a signal
            // that is not a group. A port index without a port is skipped.
            if (signal->IsGroup())
                groups.push_back(signal);
            else if (auto port = call.windows->ListPortByIndex(
                         static_cast<const CPin&>(*signal).GetPortIndex()))
                ports.push_back(port);
        }
    }
    // Reached only when every name was found, so an error in the loop leaves the port list as it
    // was.
    if (window == Window::PortList)
        call.windows->ListRemoveSignals(ports, groups);
    return ReturnNone();
}

// The gate and the open window of one action.
IScriptWindows* RequireWindow(Window window, const std::string& action) {
    // The gate comes first, so a missing or untested project is reported ahead of a closed window.
    if (!RequirePassedProject(action.c_str()))
        return nullptr;
    return RequireOpen(window, action);
}

}  // namespace

PyObject* vn_wv_open(PyObject*, PyObject* args) {
    return Open(Window::Wave, args);
}
PyObject* vn_wv_close(PyObject*, PyObject* args) {
    return Close(Window::Wave, args);
}
PyObject* vn_wv_add(PyObject*, PyObject* args) {
    return Add(Window::Wave, args);
}
PyObject* vn_wv_remove(PyObject*, PyObject* args) {
    return Remove(Window::Wave, args);
}

PyObject* vn_wv_setinterval(PyObject*, PyObject* args) {
    int ms = 0;
    if (!PyArg_ParseTuple(args, "i", &ms))
        return nullptr;
    IScriptWindows* windows = RequireWindow(Window::Wave, "Cannot set interval.");
    if (!windows)
        return nullptr;
    if (windows->IsSampling())
        return RaiseRuntimeError("Kelmora: Cannot set interval. 'The Wave View' is sampling.");
    // Hands the window's own result back to the script as an int, where most setters here return
    // None.
    return PyLong_FromLong(windows->WaveSetInterval(ms));
}

PyObject* vn_wv_getinterval(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    IScriptWindows* windows = RequireWindow(Window::Wave, "Cannot get interval.");
    if (!windows)
        return nullptr;
    return PyLong_FromLong(windows->WaveGetInterval());
}

PyObject* vn_wv_start(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    IScriptWindows* windows = RequireWindow(Window::Wave, "Cannot start sampling.");
    if (!windows)
        return nullptr;
    // Starting while sampling already runs does nothing and returns None; the test for an empty
    // view applies only to a real start.
    if (!windows->IsSampling()) {
        if (windows->WaveSignalNames().empty())
            return RaiseRuntimeError("Kelmora: Cannot start sampling. No pin is added.");
        windows->WaveStartSampling();
    }
    return ReturnNone();
}

PyObject* vn_wv_stop(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    IScriptWindows* windows = RequireWindow(Window::Wave, "Cannot stop sampling.");
    if (!windows)
        return nullptr;
    // Stopping an idle view is no error, but a closed one has already raised above, unlike in
    // vn_wv_close.
    if (windows->IsSampling())
        windows->WaveStopSampling();
    return ReturnNone();
}

PyObject* vn_pv_open(PyObject*, PyObject* args) {
    return Open(Window::PortList, args);
}
PyObject* vn_pv_close(PyObject*, PyObject* args) {
    return Close(Window::PortList, args);
}
PyObject* vn_pv_add(PyObject*, PyObject* args) {
    return Add(Window::PortList, args);
}
PyObject* vn_pv_remove(PyObject*, PyObject* args) {
    return Remove(Window::PortList, args);
}

PyObject* vn_pv_setpinvalue(PyObject* self, PyObject* args) {
    // Asks only for the open window, without the gate that vn_pv_setpinvaluelist applies. It runs
    // before the arguments are parsed, so a closed window is reported ahead of a wrong argument.
    IScriptWindows* windows = RequireOpen(Window::PortList, "Cannot set value.");
    if (!windows)
        return nullptr;
    PyObject* result = vn_setpinvalue(self, args);
    // On null the exception from vn_setpinvalue passes through and the display is not refreshed;
    // otherwise its result goes to the caller unchanged.
    if (result)
        windows->ListRefreshValues();
    return result;
}

PyObject* vn_pv_setpinvaluelist(PyObject* self, PyObject* args) {
    IScriptWindows* windows = RequireWindow(Window::PortList, "Cannot set value.");
    if (!windows)
        return nullptr;
    // vn_setpinvaluelist parses the arguments and sets the values; the window is refreshed once
    // for the whole list, and only on success.
    PyObject* result = vn_setpinvaluelist(self, args);
    if (result)
        windows->ListRefreshValues();
    return result;
}

// The next three take no arguments and ignore any given.
PyObject* vn_pv_dosample(PyObject*, PyObject*) {
    IScriptWindows* windows = RequireWindow(Window::PortList, "Cannot do SAMPLE.");
    if (!windows)
        return nullptr;
    // The signals displayed in the window count here, not the module's EXTEST list.
    if (windows->ListSignals().empty())
        return RaiseRuntimeError("Kelmora: Cannot do SAMPLE. No pin is added.");
    windows->ListExecuteSample();
    return ReturnNone();
}

PyObject* vn_pv_doextest(PyObject*, PyObject*) {
    IScriptWindows* windows = RequireWindow(Window::PortList, "Cannot do EXTEST.");
    if (!windows)
        return nullptr;
    if (windows->ListSignals().empty())
        return RaiseRuntimeError("Kelmora: Cannot do EXTEST. No pin is added.");
    // Tested last, so a closed or empty port list is reported first; vn_doextest tests for
    // sampling before anything else.
    if (IsWaveSampling())
        return RaiseRuntimeError("Kelmora: Cannot do EXTEST. The Wave View is sampling.");
    // Goes through the window's command and not through vn_doextest, so the ports set by
    // vn_setextestlist are not consulted here. None tells the script that the command was sent,
    // not how the EXTEST ended.
    windows->SendCommand(Window::PortList, kCmdExtest);
    return ReturnNone();
}

PyObject* vn_pv_savecsv(PyObject*, PyObject*) {
    IScriptWindows* windows = RequireWindow(Window::PortList, "Cannot save a CSV file.");
    if (!windows)
        return nullptr;
    // Passes no file name, and unlike the two functions above does not require a displayed signal.
    windows->SendCommand(Window::PortList, kCmdSaveCsv);
    return ReturnNone();
}
