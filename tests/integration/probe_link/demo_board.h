#pragma once

#include <memory>

#include "sim/board/jtag_target.h"

// The demo board: three devices with 8, 5 and 4 instruction bits.
std::shared_ptr<IJtagTarget> LoadDemoBoard();
