#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/signal.h"

class CPortList;

// A port list of the module with the names added to it, in order (after alias replacement;
// no text twice).
struct NamedPortList {
    std::shared_ptr<CPortList> list;  // created on first use
    std::vector<std::string> names;

    // Creates the list under its name when it does not exist yet.
    CPortList& Ensure(const char* name);
    bool Exists() const { return list != nullptr; }
    // Empties the ports, rows and names; the list stays.
    void Clear();
};

// The module's process-wide state. None of it is stored in a project.
struct ModuleState {
    // Alias -> "device.pin" target, ordered by exact comparison of the alias.
    std::map<std::string, std::string> aliases;
    // Groups made by vn_newgroup, in creation order.
    SignalPtrList scriptGroups;
    NamedPortList extest;      // "ExtestPorts"
    NamedPortList conOutputs;  // "ConTestOutputs"
    NamedPortList conInputs;   // "ConTestInputs"
};

ModuleState& VantleState();

// Forgets everything a project's ports could be reached through: aliases, script groups and
// the named lists. Called when the project changes, so no list holds ports of a project
// that was closed.
void ResetVantleState();
