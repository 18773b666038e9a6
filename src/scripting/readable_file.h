#pragma once

#include <filesystem>

// The test that a file named by a script or the console can be read, made before it is
// used: it opens for reading as a regular file, at once (a FIFO, device or folder is
// refused without waiting for a writer). The file is closed again.
bool OpensAsRegularFile(const std::filesystem::path& path);
