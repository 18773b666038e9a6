#include "base/ipc/process_liveness.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Seen { kRuns, kEnded, kUnknown };

// One task's stat line: its state and start time. A file that does not exist is a task that
// ended; any other failure to read it tells nothing.
Seen ReadStat(const char* path, char* state, unsigned long long* start) {
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) {
        return errno == ENOENT || errno == ESRCH ? Seen::kEnded : Seen::kUnknown;
    }
    char text[512];
    const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return errno == ESRCH ? Seen::kEnded : Seen::kUnknown;
    }
    if (n == 0) {
        return Seen::kEnded;  // reaped while it was read
    }
    text[n] = '\0';
    // The command name in parentheses may hold spaces: the fields count from its end.
    const char* at = std::strrchr(text, ')');
    if (at == nullptr ||
        std::sscanf(at + 1,
                    " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d "
                    "%*d %*d %*d %llu",
                    state, start) != 2) {
        return Seen::kUnknown;
    }
    return Seen::kRuns;
}

// A thread group whose leader ended (pthread_exit) shows the leader as a zombie while its
// other threads run: the process lives as long as any of its tasks is not a zombie.
Seen AnyTaskRuns(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
    DIR* dir = opendir(path);
    if (dir == nullptr) {
        return errno == ENOENT || errno == ESRCH ? Seen::kEnded : Seen::kUnknown;
    }
    Seen seen = Seen::kEnded;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == pid) {
            continue;
        }
        std::snprintf(path, sizeof path, "/proc/%d/task/%.16s/stat", static_cast<int>(pid),
                      entry->d_name);
        char state = 0;
        unsigned long long start = 0;
        const Seen task = ReadStat(path, &state, &start);
        if (task == Seen::kRuns && state != 'Z' && state != 'X') {
            seen = Seen::kRuns;
            break;
        }
        if (task == Seen::kUnknown) {
            seen = Seen::kUnknown;
        }
    }
    closedir(dir);
    return seen;
}

Seen Look(pid_t pid, std::uint32_t* startTime) {
    *startTime = 0;
    if (pid <= 0) {
        return Seen::kEnded;
    }
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    char state = 0;
    unsigned long long start = 0;
    Seen seen = ReadStat(path, &state, &start);
    if (seen == Seen::kRuns && (state == 'Z' || state == 'X')) {
        seen = AnyTaskRuns(pid);
    }
    if (seen == Seen::kRuns) {
        *startTime = static_cast<std::uint32_t>(start) | 1u;
    }
    return seen;
}

}  // namespace

std::uint32_t ProcessStartTime(pid_t pid) {
    std::uint32_t start = 0;
    return Look(pid, &start) == Seen::kUnknown ? kStartTimeUnknown : start;
}

bool IsSameProcessAlive(pid_t pid, std::uint32_t startTime) {
    if (startTime == 0) {
        return false;
    }
    std::uint32_t start = 0;
    switch (Look(pid, &start)) {
    case Seen::kRuns:
        return start == startTime;
    case Seen::kEnded:
        return false;
    case Seen::kUnknown:
        break;
    }
    return true;  // what cannot be judged holds what it holds
}

ProcessIdentity SelfIdentity() {
    // Read once per process; a forked child has another pid and reads its own.
    static std::atomic<ProcessIdentity> cached{0};
    const pid_t pid = getpid();
    ProcessIdentity identity = cached.load(std::memory_order_relaxed);
    if (identity == 0 || IdentityPid(identity) != pid) {
        const std::uint32_t start = ProcessStartTime(pid);
        identity = ProcessIdentity{start} << 32 | static_cast<std::uint32_t>(pid);
        if (start != kStartTimeUnknown) {  // else read again next time
            cached.store(identity, std::memory_order_relaxed);
        }
    }
    return identity;
}

std::uint32_t SelfStartTime() {
    return static_cast<std::uint32_t>(SelfIdentity() >> 32);
}

pid_t IdentityPid(ProcessIdentity identity) {
    return static_cast<pid_t>(static_cast<std::uint32_t>(identity));
}

bool IsIdentityAlive(ProcessIdentity identity) {
    return IsSameProcessAlive(IdentityPid(identity), static_cast<std::uint32_t>(identity >> 32));
}

bool CurrentLivenessScope(LivenessScope& scope) {
    char self[32] = {};
    if (readlink("/proc/self", self, sizeof self - 1) <= 0 ||
        std::strtol(self, nullptr, 10) != static_cast<long>(getpid())) {
        return false;
    }
    struct stat st = {};
    if (stat("/proc/self/ns/pid", &st) != 0) {
        return false;
    }
    scope.pidNamespace = st.st_ino;
    scope.timeNamespace = stat("/proc/self/ns/time", &st) == 0 ? st.st_ino : 0;
    return true;
}
