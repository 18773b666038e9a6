#pragma once

#include <string>

// The program's interpreter binding.
class CScriptApi {
public:
    virtual ~CScriptApi() = default;

    virtual bool Initialize() = 0;
    virtual bool Finalize() = 0;
    virtual bool Restart() = 0;
    // True when the file ran without an uncaught exception.
    virtual bool RunFile(const std::string& path) = 0;
    // Feeds one console line to the interactive console; false only without a console.
    virtual bool RunCommand(const std::string& line) = 0;
    // The groups made by scripts follow the current ports.
    virtual void RebuildScriptGroups() = 0;
};
