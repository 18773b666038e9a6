#pragma once

#include <filesystem>
#include <memory>

#include "sim/board/sim_board.h"
#include "sim/server.h"

// The board's own control requests (sim/board/board_control.h) as the server hands them on.
SimServer::BoardControl BoardControlFor(std::shared_ptr<CSimBoard> board);

// The board of a description file; throws BoardFileError.
std::shared_ptr<CSimBoard> LoadBoardFile(const std::filesystem::path& path);
