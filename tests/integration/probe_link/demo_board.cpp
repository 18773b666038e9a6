/*
 * Loads the simulated demo board from its JSON file in DemoDir().
 */
#include "demo_board.h"

#include "sim/board/board_file.h"
#include "support/paths.h"

std::shared_ptr<IJtagTarget> LoadDemoBoard() { return LoadBoard(DemoDir() / "demo-board.json"); }
