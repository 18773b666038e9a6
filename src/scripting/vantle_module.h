#pragma once

#include "scripting/py_ref.h"

// The initialiser of the built-in module "vantle" (72 functions, positional arguments only).
extern "C" PyObject* PyInit_Vantle();
