#include "base/private_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Why path cannot hold private names, or "" when it can. follow: a link to such a folder will
// do (a link only those who may write its folder can change).
std::string FolderProblem(const std::string& path, bool follow = false) {
    struct stat st = {};
    if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
        return path + " (" + std::strerror(errno) + ")";
    }
    if (!S_ISDIR(st.st_mode)) {
        return path + " (not a folder)";
    }
    if (st.st_uid != geteuid()) {
        return path + " (owned by uid " + std::to_string(st.st_uid) + ")";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return path + " (others may write it, mode " + mode + ")";
    }
    return {};
}

// Makes path (mode 0700) when missing; "" when it is then a private folder, else why not.
std::string MakePrivate(const std::string& path, bool follow = false) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return path + " (" + std::strerror(errno) + ")";
    }
    return FolderProblem(path, follow);
}

void Note(std::string& problems, const std::string& problem) {
    if (!problems.empty()) {
        problems += "; ";
    }
    problems += problem;
}

std::string Home(std::string& problems) {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/' &&
                                                FolderProblem(home, true).empty()) {
        return home;
    }
    struct passwd entry = {};
    struct passwd* account = nullptr;
    std::vector<char> text(16384);
    if (getpwuid_r(geteuid(), &entry, text.data(), text.size(), &account) != 0 ||
        account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] != '/') {
        Note(problems, "no home folder for uid " + std::to_string(geteuid()));
        return {};
    }
    if (std::string problem = FolderProblem(account->pw_dir, true); !problem.empty()) {
        Note(problems, problem);
        return {};
    }
    return account->pw_dir;
}

}  // namespace

bool IsPrivateFolder(const std::string& path) {
    return FolderProblem(path).empty();
}

PrivateFolder FindPrivateUserFolder(std::string_view name) {
    PrivateFolder folder;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/') {
        std::string problem = FolderProblem(run);
        const std::string path = std::string(run) + '/' + std::string(name);
        if (problem.empty()) {
            problem = MakePrivate(path);
        }
        if (problem.empty()) {
            folder.path = path;
            return folder;
        }
        Note(folder.problem, problem);
    }
    const std::string home = Home(folder.problem);
    if (home.empty()) {
        return folder;
    }
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0' || std::strchr(host, '/')) {
        std::strcpy(host, "localhost");
    }
    const std::string cache = home + "/.cache";
    const std::string path = cache + '/' + std::string(name) + '-' + host;
    std::string problem = MakePrivate(cache, true);
    if (problem.empty()) {
        problem = MakePrivate(path);
    }
    if (problem.empty()) {
        folder.path = path;
    } else {
        Note(folder.problem, problem);
    }
    return folder;
}

namespace {

struct FolderCache {
    std::mutex mutex;
    pid_t pid = 0;
    uid_t uid = 0;
    std::map<std::string, PrivateFolder, std::less<>> folders;
};

FolderCache& Cache() {
    // In storage of its own and never destroyed: used until the process ends.
    alignas(FolderCache) static unsigned char storage[sizeof(FolderCache)];
    static FolderCache* const cache = new (storage) FolderCache;
    return *cache;
}

}  // namespace

PrivateFolder PrivateUserFolder(std::string_view name) {
    FolderCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.pid != getpid() || cache.uid != geteuid()) {
        cache.folders.clear();
        cache.pid = getpid();
        cache.uid = geteuid();
    }
    if (const auto it = cache.folders.find(name); it != cache.folders.end()) {
        return it->second;
    }
    return cache.folders.emplace(std::string(name), FindPrivateUserFolder(name)).first->second;
}

void ForgetPrivateUserFolders() {
    FolderCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.folders.clear();
}

namespace {

// Runs after the other destructors of the program or library that holds the cache (those may
// still look folders up): a library that is unloaded leaves none of its entries behind.
__attribute__((destructor(101))) void ForgetPrivateUserFoldersAtUnload() {
    ForgetPrivateUserFolders();
}

}  // namespace
