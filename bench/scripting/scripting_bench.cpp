// Host time of module functions called from Python: one vn_getpinvalue (parse, alias and
// name look-up, value) and one vn_doextest over EXTEST lists of 25 to 100 ports of a chain of
// six CPLDs, on the probe's scan interpreter in process (the probe road is measured by the
// engine's benchmark).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/jtag/jtag_manager.h"
#include "project/project.h"
#include "scripting/py_ref.h"
#include "scripting/script_manager.h"
#include "support/paths.h"
#include "unit/engine/jtag/chain_fixture.h"
#include "unit/engine/jtag/sim_probe_link.h"
#include "unit/scripting/scripting_fakes.h"

namespace {

// Two benchmark cases call module functions through the Python C API, on one Bench that is built
// at first use and shared. Its constructor connects a simulated chain to the engine, hands project
// and engine to the script manager through host, and prepares the port list D in the interpreter.
// The cases fetch a function from __main__ once and time only the calls, so look-up and argument
// building stay out of the figures.
constexpr int kDevices = 6;

// Six KLM_CPLD24 (18 ports each) connected as a passed project, and the interpreter on it.
struct Bench {
    Bench() {
        library.Register(DemoDir() / "kcpld24.bsd");
        std::vector<ChainPart> parts;
        for (int i = 0; i < kDevices; ++i)
            parts.push_back({"U" + std::to_string(i + 1), DemoDir() / "kcpld24.bsd", ""});
        link =
            std::make_unique<SimProbeLink>(std::make_shared<SwitchableTarget>(BuildBoard(parts)));
        engine = std::make_unique<CJTAGManager>(*link, &prompts);
        engine->SetBSDLManager(&library.Manager());
        CIDeviceTable records(kDevices);
        for (auto& record : records) record.m_bsdlFileName = library.CompiledFile("KLM_CPLD24", "");
        std::int32_t total = 0;
        if (!chain.Build(*engine, records) ||
            !engine->ConnectProjectDevices(chain.Devices(), total))
            throw std::runtime_error("the chain does not connect");
        host.project = std::make_shared<CProject>();
        host.project->SetDetectedDevices(chain.Devices(), total);
        // Set by hand: no consistency check runs here.
        host.project->SetConsistencyPassed(true);
        host.engine = engine.get();
        manager.SetServices(&console, &host);
        if (!manager.CreateInterpreter())
            throw std::runtime_error("no interpreter");
        // D holds 6 x 16 = 96 IO names, device by device, and 4 control pins: 100 in all. D[16] is
        // Dev1.IO(0), so D[:25] takes all of Dev0's IO ports and nine of Dev1's.
        Run("D = ['Dev%d.IO(%d)' % (d, i) for d in range(6) for i in range(16)]"
            "+ ['Dev0.CLK', 'Dev0.RST_N', 'Dev1.CLK', 'Dev1.RST_N']");
        // The slice leaves out the clock and reset pins; even IO numbers get 0 and odd ones 1.
        Run("vn_setpinvaluelist(D[:96], [i % 2 for i in range(96)])");
    }
    // Failure is told from the console text alone, so a line whose regular output contains "Error"
    // would throw too. Clearing first keeps an earlier line's message from counting.
    void Run(const std::string& line) {
        console.output.clear();
        manager.ExecuteLine(line);
        if (console.output.find("Error") != std::string::npos)
            throw std::runtime_error(line + ": " + console.output);
    }
    // Gives null when __main__ has no such name.
    PyObject* Function(const char* name) {
        PyObject* main = PyImport_AddModule("__main__");
        return PyDict_GetItemString(PyModule_GetDict(main), name);  // borrowed
    }

    // Members go in reverse order: the manager before the console and host it was given, the
    // engine before the link, prompts and library it points to.
    TestBsdlLibrary library;
    ScriptedPrompts prompts;
    std::unique_ptr<SimProbeLink> link;
    std::unique_ptr<CJTAGManager> engine;
    TestProject chain;
    RecordingConsole console;
    TestScriptHost host;
    CScriptManager manager;
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

void BM_GetPinValue(benchmark::State& state) {
    Bench& b = TheBench();
    PyObject* function = b.Function("vn_getpinvalue");
    PyRef args(Py_BuildValue("(s)", "Dev5.IO(15)"));
    for (auto _ : state) {
        PyRef result(PyObject_CallObject(function, args.Get()));
        if (!result)
            state.SkipWithError("vn_getpinvalue raised");
        benchmark::DoNotOptimize(result.Get());
    }
}
BENCHMARK(BM_GetPinValue);

void BM_DoExtest(benchmark::State& state) {
    Bench& b = TheBench();
    b.Run("vn_setextestlist(D[:" + std::to_string(state.range(0)) + "])");
    PyObject* function = b.Function("vn_doextest");
    PyRef args(PyTuple_New(0));
    for (auto _ : state) {
        PyRef result(PyObject_CallObject(function, args.Get()));
        if (!result) {
            // A pending exception must be cleared before the next call into Python.
            PyErr_Clear();
            state.SkipWithError("vn_doextest raised");
        }
    }
    state.counters["ports"] = static_cast<double>(state.range(0));
}
// 100 is the whole of D: a larger argument would still slice to 100 ports, while the counter
// showed the larger number.
BENCHMARK(BM_DoExtest)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
