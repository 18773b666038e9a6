#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "sim/board/sim_board.h"

// A board file that cannot be read or says something the board cannot be: the message names
// the file and where in it the problem is ("board.json: devices[1].ir_length: ...").
class BoardFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a board file (see README.md beside this header for its form). BSDL paths are
// relative to the board file's folder.
std::unique_ptr<CSimBoard> LoadBoard(const std::filesystem::path& path);
// The same from text; BSDL paths are relative to folder, messages start with name.
std::unique_ptr<CSimBoard> LoadBoardText(const std::string& text,
                                         const std::filesystem::path& folder,
                                         const std::string& name);

// One entry of the file's "faults" or "sources" list applied to a running board; messages
// start with where. A source of kind "none" removes the net's source.
void ApplyFaultJson(CSimBoard& board, const nlohmann::json& fault, const std::string& where);
void ApplySourceJson(CSimBoard& board, const nlohmann::json& source, const std::string& where);

// A net's pull by name, in a board file or a control request: "up", "down" or "none", in any
// case; nothing for another word.
std::optional<NetPull> NetPullFromText(std::string_view text);
