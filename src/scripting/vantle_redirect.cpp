// The console redirection helpers the stream catchers call.
#include <string>

#include "scripting/script_console.h"
#include "scripting/vantle_context.h"
#include "scripting/vantle_functions.h"
#include "scripting/vantle_routines.h"

namespace {

// Runs a statement in the main module; false (the error cleared) when it raised.
bool RunQuietly(const char* statement) {
    // Both pointers are borrowed from the interpreter, so neither goes into a PyRef. One dict
    // serves as globals and locals, so what one statement imports the next one sees.
    PyObject* main = PyImport_AddModule("__main__");
    PyObject* dict = main ? PyModule_GetDict(main) : nullptr;
    PyRef result(dict ? PyRun_String(statement, Py_file_input, dict, dict) : nullptr);
    if (result)
        return true;
    PyErr_Clear();
    return false;
}

}  // namespace

PyObject* outputredirect(PyObject*, PyObject* args) {
    PyObject* text = nullptr;
    if (!PyArg_ParseTuple(args, "U", &text))
        return nullptr;
    // Any text is shown: lone surrogates are written as escapes instead of failing.
    const std::string utf8 = TextOf(text);
    // Each '\n' is sent to the console as '\r\n', so 'a\nb' becomes 'a\r\nb'. With no console the
    // text is dropped and the call still succeeds, so a script that prints keeps running.
    std::string out;
    out.reserve(utf8.size() + 16);
    for (char c : utf8) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    if (IScriptConsole* console = Vantle().console)
        console->AppendText(out);
    return ReturnNone();
}

PyObject* inputredirect(PyObject*, PyObject*) {
    IScriptConsole* console = Vantle().console;
    // Stays false when no console is installed, so that case ends in the same error as a cancelled
    // input.
    bool ok = false;
    const std::string line = console ? console->WaitForInput(ok) : std::string();
    if (!ok)
        return RaiseRuntimeError("Kelmora: The input was cancelled.");
    return NewText(line);
}

PyObject* restoreredirect(PyObject*, PyObject* args) {
    if (!PyArg_ParseTuple(args, ""))
        return nullptr;
    // The order matters: the three assignments need the name sys in __main__, and VNStdIOCatcher
    // must be defined there already. A failure partway leaves the streams set so far redirected.
    if (!RunQuietly("import sys"))
        return RaiseValueError("Kelmora: Command Failed: 'import sys'.");
    if (!RunQuietly("sys.stdout = VNStdIOCatcher()"))
        return RaiseValueError("Kelmora: Command Failed: 'sys.stdout'.");
    if (!RunQuietly("sys.stderr = VNStdIOCatcher()"))
        return RaiseValueError("Kelmora: Command Failed: 'sys.stderr'.");
    if (!RunQuietly("sys.stdin = VNStdIOCatcher()"))
        return RaiseValueError("Kelmora: Command Failed: 'sys.stdin'.");
    return ReturnNone();
}
