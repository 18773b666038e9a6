#pragma once

#include <cstdint>

// The head of a .kxw file: the magic string and the file version.
inline constexpr const char* kWaveFileMagic = "DIDUVERUZE";
inline constexpr std::uint32_t kWaveFileVersion = 1;
