/*
 * Finds, makes and remembers folders that only this user may write. FolderProblem is the central
 * test: its text is empty for a fit folder and otherwise says why not, and such texts are gathered
 * in PrivateFolder::problem. The Find functions check a path from the top down before making its
 * last folder. Cached keeps their results per process behind a mutex, while PrivateFolderPlaces
 * only puts names together and looks at none of the folders it lists.
 */
#include "base/private_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Why path cannot hold private names, or "" when it can. follow: a link to such a folder will
// do (a link only those who may write its folder can change).
std::string FolderProblem(const std::string& path, bool follow = false) {
    struct stat st = {};
    // lstat describes a link itself, so without follow a link fails the folder test below even
    // when it leads to a good folder.
    if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
        return path + " (" + std::strerror(errno) + ")";
    }
    if (!S_ISDIR(st.st_mode)) {
        return path + " (not a folder)";
    }
    if (st.st_uid != geteuid()) {
        return path + " (owned by uid " + std::to_string(st.st_uid) + ")";
    }
    // Only write access for others matters: mode 0755 passes, 0775 is refused and reported as
    // "mode 0775".
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return path + " (others may write it, mode " + mode + ")";
    }
    return {};
}

// Makes path (mode 0700) when missing; "" when it is then a private folder, else why not.
std::string MakePrivate(const std::string& path, bool follow = false) {
    // An existing entry is no failure yet, since it may be a file, a link or another user's
    // folder; FolderProblem decides that. It also runs after a successful mkdir, so the answer
    // rests on what is there now.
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

// The home of the user's account (the password database's), whatever $HOME says.
std::string AccountHome(std::string& problems) {
    struct passwd entry = {};
    struct passwd* account = nullptr;
    // The strings of the entry lie in this buffer, so the home is returned as a copy. An entry too
    // large for it makes the call fail and counts as having no home.
    std::vector<char> text(16384);
    if (getpwuid_r(geteuid(), &entry, text.data(), text.size(), &account) != 0 ||
        account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] != '/') {
        Note(problems, "no home folder for uid " + std::to_string(geteuid()));
        return {};
    }
    return account->pw_dir;
}

std::string Home(std::string& problems) {
    // An unset, relative or unfit $HOME falls through to the account's home.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/' &&
                                                FolderProblem(home, true).empty()) {
        return home;
    }
    std::string home = AccountHome(problems);
    if (home.empty()) {
        return {};
    }
    if (std::string problem = FolderProblem(home, true); !problem.empty()) {
        Note(problems, problem);
        return {};
    }
    return home;
}

std::string HostName() {
    char host[256] = {};
    // The last byte is left out of the call and stays zero, so a cut name is still terminated. A
    // slash is refused because the name becomes part of a single folder name.
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0' || std::strchr(host, '/')) {
        std::strcpy(host, "localhost");
    }
    return host;
}

std::string CacheFolderOf(const std::string& home, std::string_view name) {
    // Home "/home/user", name "probe" and host "box" give "/home/user/.cache/probe-box".
    return home + "/.cache/" + std::string(name) + '-' + HostName();
}

// <home>/.cache/<name>-<host>, made when missing; folder.path stays empty when it cannot be had.
void UseCacheFolder(const std::string& home, std::string_view name, PrivateFolder& folder) {
    const std::string path = CacheFolderOf(home, name);
    // The order matters: whoever may write a folder can replace what lies in it, so each level
    // must pass before the next is made. The home and .cache may be links, the last folder may
    // not.
    std::string problem = FolderProblem(home, true);
    if (problem.empty()) {
        problem = MakePrivate(home + "/.cache", true);
    }
    if (problem.empty()) {
        problem = MakePrivate(path);
    }
    if (problem.empty()) {
        folder.path = path;
    } else {
        Note(folder.problem, problem);
    }
}

}  // namespace

bool IsPrivateFolder(const std::string& path) {
    return FolderProblem(path).empty();
}

PrivateFolder FindPrivateUserFolder(std::string_view name) {
    PrivateFolder folder;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/') {
        // The runtime folder is only checked, never made; a missing one is reported as a problem.
        std::string problem = FolderProblem(run);
        const std::string path = std::string(run) + '/' + std::string(name);
        if (problem.empty()) {
            problem = MakePrivate(path);
        }
        if (problem.empty()) {
            folder.path = path;
            return folder;
        }
        // This note stays even when the home folder then serves, so success shows in a filled
        // path, not in an empty problem.
        Note(folder.problem, problem);
    }
    if (const std::string home = Home(folder.problem); !home.empty()) {
        UseCacheFolder(home, name, folder);
    }
    return folder;
}

PrivateFolder FindAccountPrivateFolder(std::string_view name) {
    PrivateFolder folder;
    if (const std::string home = AccountHome(folder.problem); !home.empty()) {
        UseCacheFolder(home, name, folder);
    }
    return folder;
}

std::vector<std::string> PrivateFolderPlaces(std::string_view name) {
    std::vector<std::string> places;
    auto add = [&places](std::string place) {
        // $HOME is often the account's home too, and the same place must not be listed twice.
        if (std::find(places.begin(), places.end(), place) == places.end()) {
            places.push_back(std::move(place));
        }
    };
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/') {
        add(std::string(run) + '/' + std::string(name));
    }
    // Added whatever the environment says, as another process of this user may have had
    // XDG_RUNTIME_DIR set to it.
    add("/run/user/" + std::to_string(geteuid()) + '/' + std::string(name));
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        add(CacheFolderOf(home, name));
    }
    // Needed by AccountHome only; without an account home the list is just shorter.
    std::string problems;
    if (const std::string home = AccountHome(problems); !home.empty()) {
        add(CacheFolderOf(home, name));
    }
    return places;
}

namespace {

// The mutex guards all the other fields. pid and uid tell for which process and user the maps were
// filled.
struct FolderCache {
    std::mutex mutex;
    pid_t pid = 0;
    uid_t uid = 0;
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, PrivateFolder, std::less<>> folders;
    std::map<std::string, PrivateFolder, std::less<>> accountFolders;
};

FolderCache& Cache() {
    // Never deleted, so code that runs during exit can still use it.
    static FolderCache* cache = new FolderCache;  // used until the process ends
    return *cache;
}

// The folder of name as this process first worked it out.
PrivateFolder Cached(std::string_view name, bool account) {
    FolderCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // A forked child inherits the parent's maps, and a changed user must not get the earlier
    // user's folders; either difference empties both maps.
    if (cache.pid != getpid() || cache.uid != geteuid()) {
        cache.folders.clear();
        cache.accountFolders.clear();
        cache.pid = getpid();
        cache.uid = geteuid();
    }
    auto& folders = account ? cache.accountFolders : cache.folders;
    if (const auto it = folders.find(name); it != folders.end()) {
        return it->second;
    }
    // The lock is held while the folder is worked out, so two threads asking for one name get the
    // same result. A failure is kept as well: an empty path is returned again until the maps are
    // cleared.
    return folders
        .emplace(std::string(name),
                 account ? FindAccountPrivateFolder(name) : FindPrivateUserFolder(name))
        .first->second;
}

}  // namespace

PrivateFolder PrivateUserFolder(std::string_view name) {
    return Cached(name, false);
}

PrivateFolder AccountPrivateFolder(std::string_view name) {
    return Cached(name, true);
}

// Clears only the memory of the folders; those on disk stay, and results already handed out are
// copies that remain valid.
void ForgetPrivateUserFolders() {
    FolderCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.folders.clear();
    cache.accountFolders.clear();
}
