#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "sim/server.h"

// The board of a simulator process, from its description file. Null with error set when the
// file cannot be used.
std::shared_ptr<IJtagTarget> LoadBoardFile(const std::filesystem::path& path,
                                           SimServer::BoardControl& control, std::string& error);
