/*
 * Test doubles for the script console and its host: they record what the scripting code does and
 * answer from values set by the test.
 */
#include "unit/scripting/scripting_fakes.h"

#include <stdexcept>

#include "engine/jtag/jtag_manager.h"
#include "pin_status/port_list.h"
#include "project/script.h"

std::string RecordingConsole::WaitForInput(bool& ok) {
    // Counts waits that get no answer too. An empty queue acts as a cancelled input.
    ++waits;
    ok = !answers.empty();
    if (!ok)
        return "";
    std::string answer = answers.front();
    answers.pop_front();
    // The answer joins the output, as typed text would show in a console.
    output += answer;
    return answer;
}

void RecordingConsole::SetScript(const std::shared_ptr<CScript>& chosen) {
    script = chosen;
    scriptPath = chosen ? chosen->GetFullPath() : "";
}

void RecordingConsole::Clear() {
    *this = RecordingConsole();
}

IJTAGManager& TestScriptHost::GetJTAGManager() {
    if (!engine)
        throw std::logic_error("the test gave the host no chain engine");
    return *engine;
}

bool TestScriptHost::RunTimedSample() {
    ++timedSamples;
    // Without a project or an engine the sample counts as done; the engine is reached only when
    // both are set.
    return !project || !engine ||
           engine->ExecuteSAMPLE(project->GetAllPortsList()->GetPorts(), false);
}

void TestScriptHost::Clear() {
    project.reset();
    projectFolder.clear();
    engine = nullptr;
    link = nullptr;
    sampling = false;
    timedSamples = viewRefreshes = treeRefreshes = 0;
}
