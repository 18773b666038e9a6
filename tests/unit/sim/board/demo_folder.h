#pragma once

#include <filesystem>

#include "support/paths.h"

// resources/demo of the source tree: the demo board and its BSDL files.
inline std::filesystem::path DemoFolder() {
    return TestDataDir().parent_path().parent_path() / "resources" / "demo";
}
