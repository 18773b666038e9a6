// Kept apart from the simulator's headers, which name the TAP states too.
#include <memory>

#include "sim/board/board_file.h"
#include "support/paths.h"

std::shared_ptr<IJtagTarget> LoadDemoBoard() { return LoadBoard(DemoDir() / "demo-board.json"); }
