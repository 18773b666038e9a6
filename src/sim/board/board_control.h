#pragma once

#include <nlohmann/json.hpp>

#include "sim/board/sim_board.h"

// Control requests for a running board, as the simulator's control interface hands them on
// ({"op": "board", "action": A, ...}). Every reply has "ok"; a failed request has "ok": false
// and "error" saying what is wrong.
//
//   "fault"        "fault": a fault object of the board file
//   "clearFaults"  removes every fault
//   "source"       "source": a source object of the board file ("kind": "none" removes it)
//   "pin"          "pin": "REF.NAME"; with "level" 0 or 1 drives the pin's net with that
//                  level, without it -> "level" the pin reads
//   "net"          "net": name -> "level", "driven", "contention"
//   "pull"         "net": name, "pull": "up", "down" or "none"
nlohmann::json BoardControlRequest(CSimBoard& board, const nlohmann::json& request);
