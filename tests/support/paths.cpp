/*
 * Finds the folders tests read from, by environment variable or build setting.
 */
#include "support/paths.h"

#include <cstdlib>

std::optional<std::filesystem::path> VendorBsdlDir() {
    const char* dir = std::getenv("KELMORA_VENDOR_BSDL_DIR");
    // A variable set to an empty string counts as unset.
    if (!dir || !*dir) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
    return std::filesystem::path(dir);
}

std::filesystem::path TestDataDir() {
    const char* dir = std::getenv("KELMORA_TEST_DATA_DIR");
    // The fallback is relative, so it depends on the working directory.
    return dir ? std::filesystem::path(dir) : std::filesystem::path("tests/data");
}

std::filesystem::path DemoDir() { return KELMORA_DEMO_DIR; }
