#include "sim/board_file.h"

std::shared_ptr<IJtagTarget> LoadBoardFile(const std::filesystem::path& path,
                                           SimServer::BoardControl&, std::string& error) {
    error = "cannot load the board " + path.string() + ": this build has no board loader";
    return nullptr;
}
