/*
 * Holds the module's single ModuleState, built on the first VantleState call; Clear empties a list
 * but keeps its object, while ResetVantleState drops the object too, so Exists turns false again.
 */
#include "scripting/vantle_state.h"

#include "pin_status/port_list.h"

CPortList& NamedPortList::Ensure(const char* name) {
    if (!list)
        list = std::make_shared<CPortList>(name);
    return *list;
}

void NamedPortList::Clear() {
    if (list)
        list->RemoveAll();
    names.clear();
}

ModuleState& VantleState() {
    static ModuleState state;
    return state;
}

void ResetVantleState() {
    ModuleState& state = VantleState();
    state.aliases.clear();
    state.scriptGroups.clear();
    for (NamedPortList* named : {&state.extest, &state.conOutputs, &state.conInputs}) {
        named->list.reset();
        named->names.clear();
    }
}
