/*
 * Opens a listening Unix socket at a path, first trying to connect there so that only a dead
 * socket file is replaced. Every failure closes what was opened and returns -1.
 */
#include "sim/listen.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

int ListenUnix(const std::filesystem::path& path, int type) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The terminating zero must fit as well.
    if (text.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A socket that still answers belongs to a running simulator: it is not taken over.
    const int probe = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    const bool live = probe >= 0 &&
                      connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) close(probe);
    if (live) {
        close(fd);
        return -1;
    }
    // A leftover file would make bind fail.
    unlink(text.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    // The mode is set before listen, so no client can connect under wider permissions.
    if (chmod(text.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
        close(fd);
        unlink(text.c_str());
        return -1;
    }
    return fd;
}

