#pragma once

#include "scripting/py_ref.h"

// The module's functions, each called with its positional arguments as one tuple.

// Console redirection.
PyObject* outputredirect(PyObject* self, PyObject* args);
PyObject* inputredirect(PyObject* self, PyObject* args);
PyObject* restoreredirect(PyObject* self, PyObject* args);

// Pins, pin values and names.
PyObject* vn_getpinvalue(PyObject* self, PyObject* args);
PyObject* vn_getpinvaluelist(PyObject* self, PyObject* args);
PyObject* vn_setpinvalue(PyObject* self, PyObject* args);
PyObject* vn_setpinvaluelist(PyObject* self, PyObject* args);
PyObject* vn_setpinname(PyObject* self, PyObject* args);
PyObject* vn_setpinnamefile(PyObject* self, PyObject* args);
PyObject* vn_setalias(PyObject* self, PyObject* args);
PyObject* vn_setdevicereference(PyObject* self, PyObject* args);

// Groups and combined values.
PyObject* vn_newgroup(PyObject* self, PyObject* args);
PyObject* vn_getgroupmember(PyObject* self, PyObject* args);
PyObject* vn_getgroupvalue(PyObject* self, PyObject* args);
PyObject* vn_setgroupvalue(PyObject* self, PyObject* args);
PyObject* vn_getvalue(PyObject* self, PyObject* args);
PyObject* vn_setvalue(PyObject* self, PyObject* args);

// SAMPLE, EXTEST, devices and the JTAG clock.
PyObject* vn_dosample(PyObject* self, PyObject* args);
PyObject* vn_setextestlist(PyObject* self, PyObject* args);
PyObject* vn_getextestlist(PyObject* self, PyObject* args);
PyObject* vn_addextestlist(PyObject* self, PyObject* args);
PyObject* vn_removeextestlist(PyObject* self, PyObject* args);
PyObject* vn_clearextestlist(PyObject* self, PyObject* args);
PyObject* vn_doextest(PyObject* self, PyObject* args);
PyObject* vn_setbypass(PyObject* self, PyObject* args);
PyObject* vn_getdeviceproperty(PyObject* self, PyObject* args);
PyObject* vn_getfrequencylist(PyObject* self, PyObject* args);
PyObject* vn_setfrequency(PyObject* self, PyObject* args);
PyObject* vn_getfrequency(PyObject* self, PyObject* args);

// The script connection test and nested script files.
PyObject* vn_setconnectlist(PyObject* self, PyObject* args);
PyObject* vn_getconnectlist(PyObject* self, PyObject* args);
PyObject* vn_addconnectlist(PyObject* self, PyObject* args);
PyObject* vn_removeconnectlist(PyObject* self, PyObject* args);
PyObject* vn_clearconnectlist(PyObject* self, PyObject* args);
PyObject* vn_setexpectedvalue(PyObject* self, PyObject* args);
PyObject* vn_setexpectedpinvalue(PyObject* self, PyObject* args);
PyObject* vn_doconnecttest(PyObject* self, PyObject* args);
PyObject* vn_runthefile(PyObject* self, PyObject* args);
