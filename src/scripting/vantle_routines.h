#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/port.h"
#include "model/signal.h"
#include "scripting/py_ref.h"

class CDevice;
class CProject;
class CQUORCommunicator;
struct NamedPortList;

// The rules the module's functions share: errors, texts, name resolution, pin and group
// values, and the named port lists. A function that fails sets the Python exception and
// returns false (or null); the module function then returns null at once.

// Sets the exception and returns null, for "return RaiseValueError(...)".
PyObject* RaiseValueError(const std::string& text);
PyObject* RaiseRuntimeError(const std::string& text);
// None, with a reference of the caller's.
PyObject* ReturnNone();
// A new str from UTF-8 text (undecodable bytes replaced).
PyObject* NewText(std::string_view text);
// A new list of str.
PyObject* NewTextList(const std::vector<std::string>& texts);

// The open project; raises RuntimeError and returns empty when none is open.
std::shared_ptr<CProject> RequireProject();
// The consistency gate: the open project when it passed the consistency test; else raises
// RuntimeError "Kelmora: <action> 'Consistency Test' must be passed." and returns empty.
std::shared_ptr<CProject> RequirePassedProject(const char* action);

// The device of that default or reference name (any case); raises ValueError when none.
std::shared_ptr<CDevice> RequireDevice(const CProject& project, const std::string& name);

// Type checks of list arguments and items (subclasses count).
bool IsList(PyObject* object);
bool IsText(PyObject* object);
// The UTF-8 text of a str item.
std::string TextOf(PyObject* text);
enum class IntItem { Ok, NotInt, OutOfRange };
// An int item as a 32-bit signed number (values up to 0xFFFFFFFF are taken modulo 2^32).
IntItem ReadInt32(PyObject* item, std::int32_t& out);
// An int item as a 64-bit number (non-negative values up to 2^64 - 1 accepted).
IntItem ReadInt64(PyObject* item, std::uint64_t& out);

// The values and masks beside a list of names: both lists, the three of one length, then
// index by index a str name, an int value and an int mask; all checked before any is used.
bool ReadValuesAndMasks(PyObject* names, PyObject* values, PyObject* masks,
                        std::vector<std::int32_t>& valuesOut, std::vector<std::int32_t>& masksOut);

// Names.
std::string RemoveSpaces(std::string_view text);
// The pieces between commas, empty pieces included.
std::vector<std::string> SplitCommaList(std::string_view text);
// Splits at the first '.'; false (outputs untouched) without one.
bool SplitDevicePinName(const std::string& name, std::string& device, std::string& pin);
// The alias's target when the whole name is an alias (exact), else the name.
std::string LookupAlias(const std::string& name);
std::shared_ptr<CPort> FindProjectPort(const CProject& project, const std::string& device,
                                       const std::string& pin);
// A "device.pin" text split and found; empty without a '.'.
std::shared_ptr<CPort> FindPinByName(const CProject& project, const std::string& name);
// The first script group of exactly that name.
std::shared_ptr<CGroup> FindScriptGroup(const std::string& name);
// Appends the ports a pin or group name stands for, each followed by the ports of its
// device that share its control cell; false when the name stands for nothing. No alias
// replacement here.
bool ResolveSignalNames(CProject& project, PortPtrList& ports, const std::string& name);

// List arguments of names.
// The list, its items (str) and every name (after alias replacement) resolving.
bool CheckNameList(CProject& project, PyObject* names);
// CheckNameList, then each new name into the name list and its ports into the port list.
bool AddNamesToList(CProject& project, NamedPortList& target, PyObject* names);
// Each name out of the name list; its ports leave the port list unless a name still in it
// stands for them. resetExpected: removed ports lose their expected value.
bool RemoveNamesFromList(CProject& project, PyObject* names, NamedPortList& target,
                         bool resetExpected);
// Refuses a port that stands in both lists.
bool CheckRedundantNames(const PortPtrList& a, const PortPtrList& b);
// The list's ports in list order, without those of devices set to BYPASS.
PortPtrList PortsOutsideBypass(const NamedPortList& named);

// Pin values.
// The value a script reads for the port (3 for none).
int GetPortValue(const CPort* port);
// Sets the port's drive state from a pin value (or only its expected value).
void ApplyPinValue(CPort& port, int value, bool expected);
// The ports sharing the port's control cell that are not driven follow its drive state.
void SyncControlCellPeers(CProject& project, const std::shared_ptr<CPort>& port);
// ApplyPinValue, then SyncControlCellPeers unless expected.
void SetPinValue(CProject& project, const std::shared_ptr<CPort>& port, int value, bool expected);

// Group value and mask: the last member is bit 0; more than 32 members keep the last 32.
void GetGroupValue(CProject& project, const CSignal& signal, std::int32_t& value,
                   std::int32_t& mask);
// From the last member up: mask bit 1 drives the value bit, 0 puts the member to HI_Z.
void SetGroupValue(CProject& project, const CSignal& signal, std::int32_t value, std::int32_t mask,
                   bool expected);

// The project's probe clock text becomes the clock in force; the project is marked.
void ApplyProbeClockToProject(CQUORCommunicator& link);
