/*
 * Keeps one scripting part for the program, null until set; setting another returns the previous
 * one to the caller.
 */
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

std::unique_ptr<CScriptingPart> SetScriptingPart(std::unique_ptr<CScriptingPart> part) {
    std::swap(Part(), part);
    return part;
}
