#include "app/scripting_part.h"

namespace {

std::unique_ptr<CScriptingPart>& Part() {
    static std::unique_ptr<CScriptingPart> part;
    return part;
}

}  // namespace

CScriptingPart* ScriptingPart() {
    return Part().get();
}

void SetScriptingPart(std::unique_ptr<CScriptingPart> part) {
    Part() = std::move(part);
}
