#pragma once

#include <nlohmann/json.hpp>

#include "sim/firmware.h"

namespace control {

// {"op": "firmware", "action": A, ...} on the probe's firmware-update state:
//   "state"                        -> "updateState", "inhibited", "items": [{key, size}]
//   "read", "address", "length"    -> "bytes": [...] (memory, at most 1 MiB)
//   "item", "key"                  -> "bytes": [...], or null when the item is missing
//   "setItem", "key", "bytes" / "removeItem", "key"
//   "set" with any of "updateState", "inhibited", "ignoreUpdateStateEntry",
//                                  "ignoreUpdateStateExit", "staysAway"
//   "corrupt", "id"                -> writes into that image's region are corrupted
//   "holdQuorId"                   -> "quorId": one held as another program would
//   "releaseQuorId", "quorId"      that program lets it go
//   "clearFaults"                  corruption, ignored entries and staying away end
// Throws std::invalid_argument on an unknown action or id.
nlohmann::json FirmwareUpdate(Firmware& firmware, const nlohmann::json& request);

}  // namespace control
