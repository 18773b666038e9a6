#include "support/paths.h"

#include <cstdlib>

std::filesystem::path TestDataDir() {
    const char* dir = std::getenv("KELMORA_TEST_DATA_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path("tests/data");
}

std::filesystem::path VendorBsdlDir() { return TestDataDir() / "bsdl_vendor"; }

std::filesystem::path DemoDir() { return KELMORA_DEMO_DIR; }
