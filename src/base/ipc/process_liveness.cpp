#include "base/ipc/process_liveness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::uint32_t ProcessStartTime(pid_t pid) {
    if (pid <= 0) {
        return 0;
    }
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) {
        return 0;
    }
    char text[512];
    const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = '\0';
    // The command name in parentheses may hold spaces: the fields count from its end.
    const char* at = std::strrchr(text, ')');
    char state = 0;
    unsigned long long start = 0;
    if (at == nullptr ||
        std::sscanf(at + 1,
                    " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d "
                    "%*d %*d %*d %llu",
                    &state, &start) != 2 ||
        state == 'Z' || state == 'X') {
        return 0;
    }
    return static_cast<std::uint32_t>(start) | 1u;
}

bool IsSameProcessAlive(pid_t pid, std::uint32_t startTime) {
    return startTime != 0 && ProcessStartTime(pid) == startTime;
}

ProcessIdentity SelfIdentity() {
    // Read once per process; a forked child has another pid and reads its own.
    static std::atomic<ProcessIdentity> cached{0};
    const pid_t pid = getpid();
    ProcessIdentity identity = cached.load(std::memory_order_relaxed);
    if (identity == 0 || IdentityPid(identity) != pid) {
        identity = ProcessIdentity{ProcessStartTime(pid)} << 32 | static_cast<std::uint32_t>(pid);
        cached.store(identity, std::memory_order_relaxed);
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
