#pragma once

#include <string>

#include "scripting/script_manager.h"
#include "unit/scripting/scripting_fakes.h"

// The test process's one interpreter, started before the first test and finalised after
// the last, with its console and host.
struct Scripting {
    RecordingConsole console;
    TestScriptHost host;
    CScriptManager manager;
};

// Registers the interpreter environment with the test framework; every test reaches the
// same one. Between tests call ResetScripting.
Scripting& TheScripting();
// Empties console, host and module state; the module's manager is the process's one.
void ResetScripting();
// Runs source as a script file of its own (written into a temporary folder); the binding's
// result (0 or -1).
int RunScriptSource(const std::string& source);
// One console line through the manager.
void TypeLine(const std::string& line);
