/*
 * Keeps one embedded Python interpreter alive for the whole test run and gives tests short calls
 * to reset it, run a script or type a line. A global test environment builds it in SetUp and drops
 * it in TearDown, so TheScripting works only between the two.
 */
#include "unit/scripting/scripting_harness.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/jtag/jtag_manager.h"
#include "pin_status/port_list.h"
#include "project/script.h"
#include "scripting/script_api_python.h"
#include "scripting/vantle_state.h"
#include "support/temp_dir.h"

namespace {

class InterpreterEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        scripting = std::make_unique<Scripting>();
        scripting->manager.SetServices(&scripting->console, &scripting->host);
        ASSERT_TRUE(scripting->manager.CreateInterpreter()) << scripting->console.output;
    }
    // Members go in reverse order, so the manager is destroyed while its console and host still
    // exist.
    void TearDown() override { scripting.reset(); }

    std::unique_ptr<Scripting> scripting;
};

InterpreterEnvironment* const g_environment = static_cast<InterpreterEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new InterpreterEnvironment));

}  // namespace

Scripting& TheScripting() {
    return *g_environment->scripting;
}

void ResetScripting() {
    Scripting& s = TheScripting();
    s.console.Clear();
    s.host.Clear();
    // A manager a test made and dropped leaves the module without one.
    s.manager.SetServices(&s.console, &s.host);
    ResetVantleState();
}

int RunScriptSource(const std::string& source) {
    TempDir dir;
    const auto path = dir / "case.py";
    // The unnamed stream closes at the end of this statement, so the text is on disk before Python
    // opens it.
    std::ofstream(path) << source;
    return TheScripting().manager.GetBinding()->RunPythonFile(path.string());
}

void TypeLine(const std::string& line) {
    TheScripting().manager.ExecuteLine(line);
}
