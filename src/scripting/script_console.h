#pragma once

#include <memory>
#include <string>

class CScript;

// What the interpreter and the script functions need of the script console: the pane in the
// program, a recording sink in tests. Text is UTF-8; line breaks are CR LF.
class IScriptConsole {
public:
    virtual ~IScriptConsole() = default;

    // Output at the end of the console (it may page long output).
    virtual void AppendText(const std::string& text) = 0;
    // Runs a nested loop until the user ends a line; the line typed. ok is false when the
    // wait ended without an answer (the project or the program is closing).
    virtual std::string WaitForInput(bool& ok) = 0;
    // The text of the script path box.
    virtual std::string GetScriptPath() const = 0;
    // The script chosen last; its full path goes into the path box.
    virtual void SetScript(const std::shared_ptr<CScript>& script) = 0;
    // Keyboard focus to the console's input line.
    virtual void FocusConsole() = 0;
};
