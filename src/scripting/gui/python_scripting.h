#pragma once

#include <memory>

#include "app/scripting_part.h"

// The program's scripting part (the one the library registers); tests that replace the
// registered parts make their own.
std::unique_ptr<CScriptingPart> MakePythonScripting();
