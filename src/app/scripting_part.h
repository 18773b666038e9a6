#pragma once

// The hook of the scripting libraries. They add their part the way a document kind is added
// (see document_kind.h):
//
//   class CPythonScripting : public CScriptingPart { ... };
//   KELMORA_SCRIPTING_PART(CPythonScripting);
//   kelmora_program_plugin(<target>)   # in the library's CMakeLists.txt
//
// The application starts the interpreter near the end of start-up (after the BSDL library
// and the file named on the command line) and finalises it when it is destroyed, before its
// other services go. Without a registered part the program runs without scripting.
#include <memory>
#include <optional>
#include <string>

class CScript;
class CTarvisApp;
class QWidget;

class CScriptingPart {
public:
    virtual ~CScriptingPart() = default;

    // Start-up step of the script manager: creates and starts the interpreter.
    virtual void CreateInterpreter(CTarvisApp& app) = 0;
    // Destruction of the application: the interpreter is finalised.
    virtual void FinalizeInterpreter() = 0;
    // The content of the main frame's "Script" pane (owned by parent).
    virtual QWidget* CreatePane(CTarvisApp& app, QWidget* parent) = 0;
    // A running script waits for console input (the main window refuses to close).
    virtual bool IsWaitingForInput() const = 0;
    // The script of the project tree becomes current and runs.
    virtual void SetScript(const std::shared_ptr<CScript>& script) = 0;
    virtual void RunScript() = 0;
    // Groups made by scripts follow added, edited, deleted and moved devices.
    virtual void RebuildScriptGroups() = 0;
    // "Specify Editor": the editor path the user gave (from current), nothing on Cancel.
    virtual std::optional<std::string> AskEditorPath(const std::string& current,
                                                     QWidget* parent) = 0;
};

// The registered part; null while none is registered.
CScriptingPart* ScriptingPart();
// Takes ownership and replaces a part registered before, which is handed back.
std::unique_ptr<CScriptingPart> SetScriptingPart(std::unique_ptr<CScriptingPart> part);

#define KELMORA_SCRIPTING_PART_JOIN2(a, b) a##b
#define KELMORA_SCRIPTING_PART_JOIN(a, b) KELMORA_SCRIPTING_PART_JOIN2(a, b)
#define KELMORA_SCRIPTING_PART(PartClass)                                    \
    namespace {                                                              \
    const bool KELMORA_SCRIPTING_PART_JOIN(kScriptingRegistered, __LINE__) = \
        (SetScriptingPart(std::make_unique<PartClass>()), true);             \
    }
