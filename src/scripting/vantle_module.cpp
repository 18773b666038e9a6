/*
 * Makes functions of vantle_functions.h importable from Python as the module 'vantle'. The method
 * table pairs each script-visible name with its C function, the module definition points at that
 * table, and the init function turns the definition into a module object at import. A script call
 * then goes from the table entry to the C function; the interpreter refuses keyword arguments by
 * itself, because the entries are METH_VARARGS alone. The table and the definition have static
 * storage because Python keeps pointers into them for as long as the module lives.
 */
#include "scripting/vantle_module.h"

#include "scripting/vantle_functions.h"

namespace {

// Name, function, positional arguments as one tuple, help text; in the module's table order.
PyMethodDef g_methods[] = {
    {"outputredirect", outputredirect, METH_VARARGS, "stdout/stderr redirection helper"},
    {"inputredirect", inputredirect, METH_VARARGS, "stdout/stderr redirection helper"},
    {"restoreredirect", restoreredirect, METH_VARARGS,
     "Redirect sys.stdout, sys.stderr and sys.stdin to Kelmora."},
    {"vn_getpinvalue", vn_getpinvalue, METH_VARARGS, "Get Pin value. args='deviceName.pinName'"},
    {"vn_getpinvaluelist", vn_getpinvaluelist, METH_VARARGS,
     "Get Pins values. args=list['deviceName.pinName', ...]"},
    {"vn_setpinvalue", vn_setpinvalue, METH_VARARGS,
     "Set Pin value. args='deviceName.pinName', value"},
    {"vn_setpinvaluelist", vn_setpinvaluelist, METH_VARARGS,
     "Set Pins values. args=list['deviceName.pinName', ...], list[value, ...]"},
    {"vn_setpinname", vn_setpinname, METH_VARARGS,
     "Set new name to the pin. args='deviceName', 'pinName', 'newName'"},
    {"vn_setpinnamefile", vn_setpinnamefile, METH_VARARGS,
     "Set port names by the file. args='deviceName', 'fileName'"},
    {"vn_setalias", vn_setalias, METH_VARARGS,
     "Set alias to the 'device.pin'. args='deviceName.pinName', 'aliasName'"},
    {"vn_setdevicereference", vn_setdevicereference, METH_VARARGS,
     "Set reference name to the device. args='deviceName', 'newName'"},
    {"vn_newgroup", vn_newgroup, METH_VARARGS,
     "Create group. args='groupName', list['pinName', ...], local"},
    {"vn_getgroupmember", vn_getgroupmember, METH_VARARGS,
     "Get the group's members. args='groupName'"},
    {"vn_getgroupvalue", vn_getgroupvalue, METH_VARARGS, "Get Group value. args='groupName'"},
    {"vn_setgroupvalue", vn_setgroupvalue, METH_VARARGS,
     "Set Group value. args='groupName', value, mask"},
    {"vn_getvalue", vn_getvalue, METH_VARARGS,
     "Get Pins and Groups value. args=list['pinName or groupName', ...]"},
    {"vn_setvalue", vn_setvalue, METH_VARARGS,
     "Set Pins and Groups values. args=list['name'...], list[value...], list[mask...]"},
    {"vn_dosample", vn_dosample, METH_VARARGS, "Do SAMPLE to read all pin's value."},
    {"vn_setextestlist", vn_setextestlist, METH_VARARGS,
     "Set 'pins and groups' list to EXTEST. args=list['pinName or groupName'...]"},
    {"vn_getextestlist", vn_getextestlist, METH_VARARGS, "Get 'pins and groups' list to EXTEST."},
    {"vn_addextestlist", vn_addextestlist, METH_VARARGS,
     "Add 'pins and groups' to list to EXTEST. args=list['pinName or groupName'...]"},
    {"vn_removeextestlist", vn_removeextestlist, METH_VARARGS,
     "Remove 'pins and groups' from list to EXTEST. args=list['pinName or groupName'...]"},
    {"vn_clearextestlist", vn_clearextestlist, METH_VARARGS,
     "Remove all pins and groups from list to EXTEST."},
    {"vn_doextest", vn_doextest, METH_VARARGS, "Do EXTEST to drive specified pins' value."},
    {"vn_setbypass", vn_setbypass, METH_VARARGS,
     "Change a device's Bypass setting. args='deviceName', onoff"},
    {"vn_getdeviceproperty", vn_getdeviceproperty, METH_VARARGS,
     "Get a device's property. args='deviceName'"},
    {"vn_getfrequencylist", vn_getfrequencylist, METH_VARARGS,
     "Get 'Frequency List' for Boundary-Scan-Test."},
    {"vn_setfrequency", vn_setfrequency, METH_VARARGS,
     "Set frequency for Boundary-Scan-Test. args='frequency'"},
    {"vn_getfrequency", vn_getfrequency, METH_VARARGS,
     "Get current frequency for Boundary-Scan-Test."},
    {"vn_setconnectlist", vn_setconnectlist, METH_VARARGS,
     "Set 'pins and groups' list for the Connect Test. args=list['pinName or groupName'...]"},
    {"vn_getconnectlist", vn_getconnectlist, METH_VARARGS,
     "Get 'pins and groups' list for the Connect Test."},
    {"vn_addconnectlist", vn_addconnectlist, METH_VARARGS,
     "Add 'pins and groups' to list for the Connect Test. args=list['pinName or groupName'...]"},
    {"vn_removeconnectlist", vn_removeconnectlist, METH_VARARGS,
     "Remove 'pins and groups' from list for the Connect Test. args=list['pinName or "
     "groupName'...]"},
    {"vn_clearconnectlist", vn_clearconnectlist, METH_VARARGS,
     "Remove all pins and groups from list for the Connect Test."},
    {"vn_setexpectedvalue", vn_setexpectedvalue, METH_VARARGS,
     "Set expected Pin or Group value for the Connect Test. args=list['name'], list[value], "
     "list[mask]"},
    {"vn_setexpectedpinvalue", vn_setexpectedpinvalue, METH_VARARGS,
     "Set expected Pin value for the Connect Test. args=list['name'], list[value]"},
    {"vn_doconnecttest", vn_doconnecttest, METH_VARARGS,
     "Do Connect Test to check pin connections."},
    {"vn_runthefile", vn_runthefile, METH_VARARGS,
     "Run the py file. args='filename' or no argument"},
    {nullptr, nullptr, 0, nullptr},
};

// Python reads the method table up to its row of nulls, so a new function must go above that row.
// The four nulls at the end mean no init slots and no traverse, clear or free hooks: nothing is
// cleaned up with the module object. With -1 as the state size the module declares that it does
// not support sub-interpreters. The definition must stay non-const because Python writes to its
// head.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "vantle",
    nullptr,  // no documentation text
    -1,       // the state is process-wide, not per module object
    g_methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// The interpreter calls this when the module is first imported, and C linkage keeps the name
// unmangled. The result is a new reference that the caller owns; on failure it is null with an
// exception set, which makes the import statement raise. Neither the context nor the script state
// is prepared here, so functions that need a project raise until a host is installed.
extern "C" PyObject* PyInit_Vantle() {
    // The second argument is the C API version the module says it was built for; Python warns when
    // it differs from the interpreter's own.
    return PyModule_Create2(&g_module, 1013);
}
