#pragma once

class CScriptApiPython;
class CScriptManager;
class IScriptConsole;
class IScriptHost;
class IScriptWindows;

// What the module's functions reach while a script runs. The module keeps its state process
// wide, so this is too: the binding fills in itself, the console and the host when it is
// made, the script manager itself and the windows. Null where nothing is installed.
struct VantleContext {
    CScriptApiPython* binding = nullptr;
    IScriptConsole* console = nullptr;
    IScriptHost* host = nullptr;
    CScriptManager* manager = nullptr;
    IScriptWindows* windows = nullptr;
};

VantleContext& Vantle();
