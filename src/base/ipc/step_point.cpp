#include "base/ipc/step_point.h"

#if defined(KELMORA_STEP_POINTS)

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

struct StepSettings {
    std::string name;
    unsigned long count = 0;
    int signal = 0;
    std::string trace;
};

StepSettings ReadSettings() {
    StepSettings s;
    if (const char* at = std::getenv("KELMORA_STEP_AT")) {
        std::string v = at;
        const auto last = v.rfind(':');
        const auto mid = last == std::string::npos ? std::string::npos : v.rfind(':', last - 1);
        if (mid != std::string::npos && mid > 0) {
            s.name = v.substr(0, mid);
            s.count = std::strtoul(v.c_str() + mid + 1, nullptr, 10);
            const std::string action = v.substr(last + 1);
            s.signal = action == "kill" ? SIGKILL : action == "stop" ? SIGSTOP : 0;
        }
    }
    if (const char* trace = std::getenv("KELMORA_STEP_TRACE")) s.trace = trace;
    return s;
}

// Read once per process: a forked child reads the variables as they are at its first step,
// and counts its steps from there.
struct StepState {
    pid_t pid = 0;
    StepSettings settings;
    std::set<std::string> traced;
    unsigned long reached = 0;
};

}  // namespace

void ReachStep(const char* name) {
    // Never destroyed: a library unloaded at exit still reaches its steps.
    static std::mutex& mutex = *new std::mutex;
    static StepState& state = *new StepState;
    bool act = false;
    int signal = 0;
    {
        std::lock_guard lock(mutex);
        if (state.pid != ::getpid()) {
            state = StepState{::getpid(), ReadSettings(), {}, 0};
        }
        const StepSettings& s = state.settings;
        if (s.signal == 0 && s.trace.empty()) return;
        auto& traced = state.traced;
        auto& reached = state.reached;
        signal = s.signal;
        if (!s.trace.empty() && traced.insert(name).second) {
            const int fd = ::open(s.trace.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0) {
                const std::string line = std::string(name) + "\n";
                [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
                ::close(fd);
            }
        }
        if (s.signal != 0 && s.name == name && ++reached == s.count) act = true;
    }
    if (act) ::kill(::getpid(), signal);
}

#endif
