#pragma once

#include <filesystem>
#include <string>

class CTarvisApp;

// Runs the file as a script of the project's, as the Run command does; the console text it
// left.
std::string RunProjectScript(CTarvisApp& app, const std::filesystem::path& file);
