#pragma once

#include <filesystem>

// Stand-ins of the probe's files that the probe link downloads while it connects (main and
// common program, SPD), under the names of the simulated product; the simulated firmware
// takes their format and reports their version texts. Throws std::runtime_error when a file
// cannot be written.
void WriteSimProgramFiles(const std::filesystem::path& folder);
