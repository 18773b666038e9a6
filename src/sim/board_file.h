#pragma once

#include <filesystem>
#include <memory>

#include "sim/board/sim_board.h"
#include "sim/server.h"

// Control requests for a simulated board ("op": "board", see control.h), by "action":
//   setPinLevel {pin, level}         a constant source on the pin's net
//   clearPinSource {pin}
//   setPinOpen {pin, open}
//   setPinStuck {pin, level|null} / setNetStuck {net, level|null}
//   addShort {a, b, mode: "and"|"or"} / clearShorts
//   setDeviceFaults {device, tdoStuck?, irCapture?, boundaryLength?, idcode?}
//   pinLevel {pin} -> "level";  netState {net} -> "level", "driven", "contention"
SimServer::BoardControl BoardControlFor(std::shared_ptr<CSimBoard> board);

// The board of a description file; throws BoardFileError.
std::shared_ptr<CSimBoard> LoadBoardFile(const std::filesystem::path& path);
