#pragma once

#include <filesystem>
#include <optional>

// The folder of real vendor BSDL files, when it exists. Tests that need it skip without it:
//   auto dir = VendorBsdlDir(); if (!dir) GTEST_SKIP() << kNoVendorBsdl;
std::optional<std::filesystem::path> VendorBsdlDir();
inline constexpr const char* kNoVendorBsdl =
    "vendor BSDL folder not found (set KELMORA_VENDOR_BSDL_DIR); skipping";

// tests/data of the source tree.
std::filesystem::path TestDataDir();
// resources/demo of the source tree: the demo board and its BSDL files.
std::filesystem::path DemoDir();
