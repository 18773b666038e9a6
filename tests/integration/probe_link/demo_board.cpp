#include "demo_board.h"

#include "sim/board/board_file.h"

std::shared_ptr<IJtagTarget> LoadDemoBoard() { return LoadBoard(KELMORA_DEMO_BOARD); }
