#pragma once

#include <filesystem>

// The real vendor BSDL files of the source tree (tests/data/bsdl_vendor).
std::filesystem::path VendorBsdlDir();

// tests/data of the source tree.
std::filesystem::path TestDataDir();
// resources/demo of the source tree: the demo board and its BSDL files.
std::filesystem::path DemoDir();
