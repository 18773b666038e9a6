#pragma once

#include <cstdint>
#include <string>

#include "probe_interface/shared_area.h"

namespace quordll {

// The kept table of QuorId owners (owners_layout.h) as its first user of a run finds it.

// Makes a fresh table: its layout version and an unheld mutex.
void InitOwnerTable(std::uint8_t* base);
// For the area's only user, who keeps what its last users left: false when the table is of
// another layout (it is then started afresh). Otherwise the mutex, which nobody can hold now,
// is made anew (a word damaged by a crash or a stray write would refuse every newcomer), and
// each record that no step can have written (an impossible pid, instance id or mark) is
// freed; the others stay, so that the ids of ended owners still go back.
bool KeepOwnerTable(std::uint8_t* base);
// Tells once a process that the table's mutex, in use by others, cannot be taken (damaged):
// named with its file.
void ReportDamagedOwnerTable(const SharedArea& area);

}  // namespace quordll
