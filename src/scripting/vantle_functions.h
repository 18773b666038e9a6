/*
 * Declares the C entry points through which a Python script works on the open project: its pins,
 * groups, test lists and windows. Each has the signature CPython expects for METH_VARARGS, so its
 * address can go straight into a method table; args is a borrowed tuple. A returned object is a
 * new reference that passes to the interpreter, and a null return means a Python exception is
 * already set. The functions share process-wide state, so what one call sets, such as an alias or
 * a script group, is seen by later calls.
 */
#pragma once

#include "scripting/py_ref.h"

// The module's functions, each called with its positional arguments as one tuple.

// Console redirection.
PyObject* outputredirect(PyObject* self, PyObject* args);
// A script gets a RuntimeError, not an empty line, when the console gives no input.
PyObject* inputredirect(PyObject* self, PyObject* args);
PyObject* restoreredirect(PyObject* self, PyObject* args);

// Pins, pin values and names.
PyObject* vn_getpinvalue(PyObject* self, PyObject* args);
// Answers with a list of the same length and order as the names passed, while vn_getpinvalue takes
// comma-separated text and gives a bare int for a single name.
PyObject* vn_getpinvaluelist(PyObject* self, PyObject* args);
PyObject* vn_setpinvalue(PyObject* self, PyObject* args);
PyObject* vn_setpinvaluelist(PyObject* self, PyObject* args);
PyObject* vn_setpinname(PyObject* self, PyObject* args);
PyObject* vn_setpinnamefile(PyObject* self, PyObject* args);
PyObject* vn_setalias(PyObject* self, PyObject* args);
// Alias targets that begin with the old reference name are rewritten, so aliases set earlier keep
// working after the device is renamed.
PyObject* vn_setdevicereference(PyObject* self, PyObject* args);

// Groups and combined values.
PyObject* vn_newgroup(PyObject* self, PyObject* args);
PyObject* vn_getgroupmember(PyObject* self, PyObject* args);
// Takes group names as comma-separated text: one name gives a single (value, mask) pair, several
// give a tuple of pairs in the same order.
PyObject* vn_getgroupvalue(PyObject* self, PyObject* args);
PyObject* vn_setgroupvalue(PyObject* self, PyObject* args);
PyObject* vn_getvalue(PyObject* self, PyObject* args);
// Takes three lists of equal length. For a name that is a pin, the mask item must still be an int
// but has no effect.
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

// The waveform and pin status list windows.
PyObject* vn_wv_open(PyObject* self, PyObject* args);
PyObject* vn_wv_close(PyObject* self, PyObject* args);
PyObject* vn_wv_add(PyObject* self, PyObject* args);
PyObject* vn_wv_remove(PyObject* self, PyObject* args);
PyObject* vn_wv_setinterval(PyObject* self, PyObject* args);
PyObject* vn_wv_getinterval(PyObject* self, PyObject* args);
PyObject* vn_wv_start(PyObject* self, PyObject* args);
PyObject* vn_wv_stop(PyObject* self, PyObject* args);
PyObject* vn_pv_open(PyObject* self, PyObject* args);
PyObject* vn_pv_close(PyObject* self, PyObject* args);
PyObject* vn_pv_add(PyObject* self, PyObject* args);
PyObject* vn_pv_remove(PyObject* self, PyObject* args);
PyObject* vn_pv_setpinvalue(PyObject* self, PyObject* args);
PyObject* vn_pv_setpinvaluelist(PyObject* self, PyObject* args);
PyObject* vn_pv_dosample(PyObject* self, PyObject* args);
PyObject* vn_pv_doextest(PyObject* self, PyObject* args);
PyObject* vn_pv_savecsv(PyObject* self, PyObject* args);

// The connection test window.
PyObject* vn_cv_open(PyObject* self, PyObject* args);
PyObject* vn_cv_close(PyObject* self, PyObject* args);
PyObject* vn_cv_addconnectlist(PyObject* self, PyObject* args);
PyObject* vn_cv_removenet(PyObject* self, PyObject* args);
PyObject* vn_cv_autovalue(PyObject* self, PyObject* args);
PyObject* vn_cv_learnexpected(PyObject* self, PyObject* args);
PyObject* vn_cv_dotest(PyObject* self, PyObject* args);
PyObject* vn_cv_opennetlist(PyObject* self, PyObject* args);
PyObject* vn_cv_savenetlist(PyObject* self, PyObject* args);
PyObject* vn_cv_saveresult(PyObject* self, PyObject* args);
PyObject* vn_cv_setoutput(PyObject* self, PyObject* args);
PyObject* vn_cv_addoutput(PyObject* self, PyObject* args);
PyObject* vn_cv_editoutput(PyObject* self, PyObject* args);
PyObject* vn_cv_removeoutput(PyObject* self, PyObject* args);
PyObject* vn_cv_setexpected(PyObject* self, PyObject* args);
PyObject* vn_cv_setexpectedlist(PyObject* self, PyObject* args);
PyObject* vn_cv_setvalue(PyObject* self, PyObject* args);
