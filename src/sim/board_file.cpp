/*
 * Hands control requests to a board and loads boards for shared ownership.
 */
#include "sim/board_file.h"

#include "sim/board/board_control.h"
#include "sim/board/board_file.h"

SimServer::BoardControl BoardControlFor(std::shared_ptr<CSimBoard> board) {
    // The captured pointer keeps the board alive as long as the handler.
    return [board](const nlohmann::json& request) { return BoardControlRequest(*board, request); };
}

std::shared_ptr<CSimBoard> LoadBoardFile(const std::filesystem::path& path) {
    return std::shared_ptr<CSimBoard>(LoadBoard(path));
}
