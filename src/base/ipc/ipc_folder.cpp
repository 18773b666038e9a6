/*
 * Finds, opens, removes and describes the account's shared objects. Each call asks IpcFolder for
 * the place: a private folder or, when that is empty, the system's shared memory folder. Object
 * names are appended to the folder as they are, so they must begin with a slash. Opening checks
 * the owner and mode before handing out a descriptor.
 */
#include "base/ipc/ipc_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/ipc/users_lock.h"
#include "base/private_folder.h"

namespace {

constexpr const char* kShmFolder = "/dev/shm";
constexpr const char* kIpcFolderName = "kelmora-ipc";

// Looks at the open descriptor, not the path, so the object checked is the one used. Mode 0600
// passes; 0640 fails, since 0640 & 077 is 040.
bool IsOwnedObject(int fd) {
    struct stat st = {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

std::string IpcFolder() {
    return AccountPrivateFolder(kIpcFolderName).path;
}

std::string IpcFolderProblem() {
    return AccountPrivateFolder(kIpcFolderName).problem;
}

std::string IpcObjectInUseElsewhere(const std::string& posixName) {
    // This process's own object, which another path (a link in HOME) may lead to as well.
    struct stat own = {};
    if (stat(IpcObjectPath(posixName).c_str(), &own) != 0) {
        // Without an object of its own, device and inode stay 0 and no real file is taken for it.
        own = {};
    }
    std::vector<std::string> places = PrivateFolderPlaces(kIpcFolderName);
    places.emplace_back(kShmFolder);
    for (const std::string& place : places) {
        const std::string path = place + posixName;
        // O_NONBLOCK keeps a FIFO at the name from blocking the open, and O_NOFOLLOW refuses a
        // link there.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        struct stat st = {};
        // IsInUse comes last, asked only about this user's regular files other than the process's
        // own object.
        const bool inUse = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                           st.st_uid == geteuid() &&
                           !(st.st_dev == own.st_dev && st.st_ino == own.st_ino) && IsInUse(fd);
        close(fd);
        if (inUse) {
            return path;
        }
    }
    return {};
}

int OpenOwnedObject(const std::string& posixName, std::error_code& ec) {
    const std::string folder = IpcFolder();
    int fd = -1;
    do {
        // The mode applies only when the open creates the object; an existing one keeps its own,
        // hence the check below.
        fd = folder.empty() ? shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)
                            : open((folder + posixName).c_str(),
                                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A link at the name is reported as a refused permission, like an object that fails the
        // ownership check.
        ec.assign(errno == ELOOP ? EACCES : errno, std::generic_category());
        return -1;
    }
    if (!IsOwnedObject(fd)) {
        close(fd);
        ec = std::make_error_code(std::errc::permission_denied);
        return -1;
    }
    return fd;
}

bool UnlinkObject(const std::string& posixName) {
    const std::string folder = IpcFolder();
    return folder.empty() ? shm_unlink(posixName.c_str()) == 0
                          : unlink((folder + posixName).c_str()) == 0;
}

// lstat does not follow a link, so a link counts as foreign; a missing object does not.
bool IsForeignObject(const std::string& posixName) {
    struct stat st = {};
    return lstat(IpcObjectPath(posixName).c_str(), &st) == 0 &&
           (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0);
}

std::string IpcObjectPath(const std::string& posixName) {
    const std::string folder = IpcFolder();
    return (folder.empty() ? std::string(kShmFolder) : folder) + posixName;
}

std::string DescribeIpcObject(const std::string& posixName) {
    const std::string path = IpcObjectPath(posixName);
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0) {
        return path;
    }
    if (st.st_uid == geteuid()) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return path + " (open to other users, mode " + mode + ")";
    }
    const struct passwd* user = getpwuid(st.st_uid);
    // An account without a passwd entry is given by number alone, as in "(owned by uid 1005)".
    std::string owner = user != nullptr ? std::string("user ") + user->pw_name + ", " : "";
    return path + " (owned by " + owner + "uid " + std::to_string(st.st_uid) + ")";
}
