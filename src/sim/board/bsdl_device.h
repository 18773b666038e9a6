#pragma once

#include <filesystem>
#include <string>

#include "sim/board/device_description.h"

struct CBSDL;

// The simulator's description of a compiled BSDL description (one package). X bits of the
// IDCODE read as 0; X bits of INSTRUCTION_CAPTURE as 0, with bits 1..0 captured as 01.
// Instructions without an opcode are left out.
SimDeviceDescription DescriptionFromBsdl(const CBSDL& bsdl);

// Reads a BSDL file and takes the named package (the only one when package is empty). On
// failure error says why.
bool ReadBsdlDevice(const std::filesystem::path& file, const std::string& package,
                    SimDeviceDescription& description, std::string& error);
