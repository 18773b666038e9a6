/*
 * Opens the path with OpenRegularFile and closes the descriptor at once; only success or failure
 * comes out, the size and error code are dropped.
 */
#include "scripting/readable_file.h"

#include <unistd.h>

#include <cstdint>
#include <system_error>

#include "base/files.h"

bool OpensAsRegularFile(const std::filesystem::path& path) {
    std::uint64_t size = 0;
    std::error_code ec;
    const int fd = OpenRegularFile(path, size, ec);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
