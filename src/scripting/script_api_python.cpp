/*
 * Runs script files and console lines against one shared dictionary, that of __main__, so a name
 * set by a file is visible at the prompt and the other way round. Initialize fills that dictionary
 * step by step through RunMainSource: the module, the stream catchers, then the interactive
 * console that RunCommand feeds. Uncaught exceptions go through ReportException, except a
 * SystemExit raised by a console line, which RunCommand refuses itself. Finalize releases the
 * console object before it ends the interpreter, and Restart is Finalize followed by Initialize.
 */
#include "scripting/script_api_python.h"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "project/project.h"
#include "scripting/script_console.h"
#include "scripting/script_host.h"
#include "scripting/vantle_context.h"
#include "scripting/vantle_module.h"
#include "scripting/vantle_state.h"

namespace {

constexpr const char* kPrompt = ">>> ";
constexpr const char* kMorePrompt = "... ";
constexpr const char* kQuitRefused = "Kelmora: Both quit and exit are not enabled.";

// The catcher of the redirected streams. flush() lets print(..., flush=True) and stream
// handlers work on the console.
constexpr const char* kCatcherSource =
    "class VNStdIOCatcher:\n"
    "\tdef write(self, stuff):\n"
    "\t\tvantle.outputredirect(stuff)\n"
    "\tdef flush(self):\n"
    "\t\tpass\n"
    "\tdef readline(self, size=None):\n"
    "\t\tresult = vantle.inputredirect()\n"
    "\t\tprint ()\n"
    "\t\tif result == '':\n"
    "\t\t\tresult = '\\n'\n"
    "\t\treturn result\n";

// substr cuts the count to what is there, so a text shorter than the prefix compares unequal
// instead of being read past its end.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The dictionary is borrowed as well, so a caller must not wrap it in an owning PyRef. Null comes
// with a Python exception pending.
PyObject* MainDict() {
    PyObject* main = PyImport_AddModule("__main__");  // borrowed
    return main ? PyModule_GetDict(main) : nullptr;
}

// Writes text to sys.stderr (the console while redirected).
void WriteStderr(const std::string& text) {
    PyObject* err = PySys_GetObject("stderr");  // borrowed
    if (!err || err == Py_None)
        return;
    // A failed write is dropped: this runs while another exception is being reported.
    PyRef result(PyObject_CallMethod(err, "write", "s", text.c_str()));
    if (!result)
        PyErr_Clear();
}

// After an exception: the exit code of a SystemExit (0 for none or 0, -1 otherwise, its text
// shown when it is not a number) and the exception cleared; any other exception printed.
// The interpreter's own printing of SystemExit would end the process.
int ReportException() {
    // Needs a pending exception, since the match is made against the current one.
    if (!PyErr_ExceptionMatches(PyExc_SystemExit)) {
        PyErr_Print();
        return -1;
    }
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    // Fetch hands over three owned references and clears the error. Normalizing may replace the
    // pointers, so the PyRef holders take them only afterwards; it also makes value an instance
    // whose code attribute can be read.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyRef typeRef(type), valueRef(value), tracebackRef(traceback);
    PyRef code(value ? PyObject_GetAttrString(value, "code") : nullptr);
    PyErr_Clear();
    if (!code || code.Get() == Py_None)
        return 0;
    if (PyLong_Check(code.Get())) {
        // A number too large for a long gives -1 with an OverflowError pending, which is cleared;
        // so sys.exit(3) and a huge code both return -1, while sys.exit(0) returns 0.
        const long number = PyLong_AsLong(code.Get());
        PyErr_Clear();
        return number == 0 ? 0 : -1;
    }
    PyRef text(PyObject_Str(code.Get()));
    if (text) {
        if (const char* utf8 = PyUnicode_AsUTF8(text.Get()))
            WriteStderr(std::string(utf8) + "\n");
    }
    PyErr_Clear();
    return -1;
}

CScriptApiPython* g_instance = nullptr;
// The module table must be extended before the interpreter starts; this flag keeps a restart from
// appending the entry twice.
bool g_inittabAdded = false;

}  // namespace

VantleContext& Vantle() {
    static VantleContext context;
    return context;
}

bool RunMainSource(const char* source) {
    PyObject* dict = MainDict();
    if (!dict) {
        PyErr_Clear();
        return false;
    }
    // Globals and locals are the same dictionary, as at module level, so functions defined by one
    // source find the names set by another.
    PyRef result(PyRun_String(source, Py_file_input, dict, dict));
    if (result)
        return true;
    ReportException();
    return false;
}

// Publishes the binding and its services in the shared context, but starts nothing; Initialize or
// Restart does that.
CScriptApiPython::CScriptApiPython(IScriptConsole& console, IScriptHost& host)
    : m_console(console), m_host(host) {
    g_instance = this;
    Vantle().binding = this;
    Vantle().console = &console;
    Vantle().host = &host;
}

CScriptApiPython::~CScriptApiPython() {
    Finalize();
    if (g_instance == this)
        g_instance = nullptr;
    // A newer binding may already have entered itself here, and then its entries stay. Otherwise
    // the context is cleared except for the manager and windows, which the script manager sets.
    if (Vantle().binding == this)
        Vantle() = VantleContext{nullptr, nullptr, nullptr, Vantle().manager, Vantle().windows};
}

CScriptApiPython* CScriptApiPython::Instance() {
    return g_instance;
}

bool CScriptApiPython::Initialize() {
    if (!m_stopped)
        return true;
    if (!g_inittabAdded) {
        if (PyImport_AppendInittab("vantle", PyInit_Vantle) != 0)
            return false;
        g_inittabAdded = true;
    }
    // The program keeps its own locale and signal handlers; text is UTF-8 throughout.
    PyPreConfig preConfig;
    PyPreConfig_InitPythonConfig(&preConfig);
    preConfig.configure_locale = 0;
    preConfig.utf8_mode = 1;
    if (PyStatus_Exception(Py_PreInitialize(&preConfig)))
        return false;
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.install_signal_handlers = 0;
    config.parse_argv = 0;
    const PyStatus status = Py_InitializeFromConfig(&config);
    // Cleared before the status is checked, so the config's memory is freed on the failing path
    // too.
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status))
        return false;

    // Binds the name vantle, which the catcher's methods look up when they are called. The result
    // can be ignored because the next import fails as well if the module cannot be loaded.
    RunMainSource("import vantle");
    if (!RunMainSource("from vantle import *"))
        return false;
    if (!RunMainSource("import sys"))
        return false;
    if (!RunMainSource(kCatcherSource))
        return false;
    if (!RunMainSource("sys.stdout = VNStdIOCatcher()"))
        return false;
    if (!RunMainSource("sys.stderr = VNStdIOCatcher()"))
        return false;
    if (!RunMainSource("sys.stdin = VNStdIOCatcher()"))
        return false;
    RunMainSource("import code");
    RunMainSource("__interpreter = code.InteractiveConsole(locals())");
    // The lookup gives a borrowed reference, hence Borrow. If either of the two lines above failed
    // it gives null, the holder stays empty and RunCommand returns false.
    if (PyObject* dict = MainDict())
        m_interactiveConsole = PyRef::Borrow(PyDict_GetItemString(dict, "__interpreter"));
    if (!RunMainSource("LOW = 0\nHIGH = 1\nHI_Z = 2\n"))
        return false;
    PrintPrompt(false);
    // Set only once the required steps have succeeded. After an earlier return m_stopped is still
    // true, so Finalize skips the stream lines but still ends the interpreter.
    m_stopped = false;
    VantleState().aliases.clear();
    return true;
}

bool CScriptApiPython::Finalize() {
    if (Py_IsInitialized()) {
        if (!m_stopped) {
            RunMainSource("sys.stdout = sys.__stdout__");
            RunMainSource("sys.stderr = sys.__stderr__");
            RunMainSource("sys.stdin = sys.__stdin__");
        }
        // The console object must be released while the interpreter still runs; a reference
        // dropped after Py_FinalizeEx would touch an object that is gone.
        m_interactiveConsole.Reset();
        Py_FinalizeEx();
    }
    m_interactiveConsole = PyRef();
    m_stopped = true;
    return true;
}

// Also serves as the first start: on a binding that never ran, Finalize has no streams to restore
// and returns true.
bool CScriptApiPython::Restart() {
    if (!Finalize())
        return false;
    return Initialize();
}

bool CScriptApiPython::RunFile(const std::string& path) {
    PrintNewLine();
    const int result = RunPythonFile(path);
    PrintNewLine();
    PrintPrompt(false);
    return result == 0;
}

int CScriptApiPython::RunPythonFile(const std::string& path) {
    if (!Py_IsInitialized())
        return -1;
    int result = -1;
    {
        PyRef pathObject(
            PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
        PyRef argv(PyList_New(0));
        // Both calls take references of their own, so the two holders still release theirs at the
        // end of the block. A failure in this chain leaves result at -1.
        if (pathObject && argv && PyList_Append(argv.Get(), pathObject.Get()) == 0 &&
            PySys_SetObject("argv", argv.Get()) == 0) {
            // The path reaches the interpreter as an object, never as source text, so no
            // character of a file name can change what runs.
            std::vector<std::uint8_t> bytes;
            std::error_code ec;
            constexpr std::uint64_t kMaxScriptBytes = 64 * 1024 * 1024;  // scripts are KBs
            if (!ReadFileBytes(path, bytes, kMaxScriptBytes, ec)) {
                // The OSError is built from errno, so it is set just before the call. ENOENT
                // stands in when the read failed without an error code.
                errno = ec.value() ? ec.value() : ENOENT;
                PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, pathObject.Get());
            } else {
                const std::string source(bytes.begin(), bytes.end());
                // The compiler takes a C string and would stop at the first null byte, silently
                // running only the part of the script before it.
                if (source.find('\0') != std::string::npos) {
                    PyErr_SetString(PyExc_ValueError,
                                    "source code string cannot contain null bytes");
                } else {
                    PyRef code(Py_CompileStringObject(source.c_str(), pathObject.Get(),
                                                      Py_file_input, nullptr, -1));
                    PyObject* dict = MainDict();
                    if (code && dict) {
                        PyRef ran(PyEval_EvalCode(code.Get(), dict, dict));
                        if (ran)
                            result = 0;
                    }
                }
            }
        }
        if (PyErr_Occurred())
            result = ReportException();
    }
    RunMainSource("restoreredirect()");
    return result;
}

bool CScriptApiPython::RunCommand(const std::string& line) {
    if (!m_interactiveConsole)
        return false;
    std::string_view text = line;
    if (StartsWith(text, kPrompt) || StartsWith(text, kMorePrompt))
        text.remove_prefix(4);
    PrintNewLine();
    if (StartsWith(text, "quit") || StartsWith(text, "exit")) {
        m_console.AppendText(kQuitRefused);
        PrintNewLine();
        PrintPrompt(false);
        return true;
    }
    bool more = false;
    PyRef arg(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
    // push returns true while a block is incomplete: "for i in range(3):" leads to the "... "
    // prompt. It prints ordinary exceptions of the line itself, but lets SystemExit through.
    PyRef result(arg ? PyObject_CallMethod(m_interactiveConsole.Get(), "push", "O", arg.Get())
                     : nullptr);
    if (result) {
        more = PyLong_Check(result.Get()) && PyLong_AsLong(result.Get()) > 0;
        PyErr_Clear();
    } else if (PyErr_ExceptionMatches(PyExc_SystemExit)) {
        // exit() or sys.exit() inside a line: refused like a line that begins with them.
        PyErr_Clear();
        // SystemExit leaves push before it empties its buffer; without this reset the refused line
        // would be joined to the next one and run again.
        PyRef reset(PyObject_CallMethod(m_interactiveConsole.Get(), "resetbuffer", nullptr));
        PyErr_Clear();
        m_console.AppendText(kQuitRefused);
        PrintNewLine();
    } else {
        ReportException();
    }
    PrintPrompt(more);
    return true;
}

void CScriptApiPython::RebuildScriptGroups() {
    if (auto project = m_host.GetProject())
        project->ResolveSignals(VantleState().scriptGroups);
}

void CScriptApiPython::PrintPrompt(bool more) {
    m_console.AppendText(more ? kMorePrompt : kPrompt);
}

void CScriptApiPython::PrintNewLine() {
    m_console.AppendText("\r\n");
}
