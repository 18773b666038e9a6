#include "base/ipc/step_point.h"

#if defined(KELMORA_STEP_POINTS)

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

namespace {

// The state is of fixed size and trivially destructible: it lives in the storage of the
// program or library that reaches the steps, is never destroyed (a library unloaded at exit
// still reaches its steps) and holds no memory of the heap, which a library unloaded would
// leave behind with nothing pointing at it.
constexpr std::size_t kNameBytes = 64;
constexpr std::size_t kTracedNames = 128;

struct StepSettings {
    char name[kNameBytes] = {};
    unsigned long count = 0;
    int signal = 0;
    char trace[PATH_MAX] = {};
};

// Copies text into a field; false (the field left empty) when it does not fit.
template <std::size_t N>
bool CopyInto(char (&field)[N], const std::string& text) {
    field[0] = '\0';
    if (text.size() >= N) return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

StepSettings ReadSettings() {
    StepSettings s;
    if (const char* at = std::getenv("KELMORA_STEP_AT")) {
        std::string v = at;
        const auto last = v.rfind(':');
        const auto mid = last == std::string::npos ? std::string::npos : v.rfind(':', last - 1);
        if (mid != std::string::npos && mid > 0 && CopyInto(s.name, v.substr(0, mid))) {
            s.count = std::strtoul(v.c_str() + mid + 1, nullptr, 10);
            const std::string action = v.substr(last + 1);
            s.signal = action == "kill" ? SIGKILL : action == "stop" ? SIGSTOP : 0;
        }
    }
    if (const char* trace = std::getenv("KELMORA_STEP_TRACE")) CopyInto(s.trace, trace);
    return s;
}

// Read once per process: a forked child reads the variables as they are at its first step,
// and counts its steps from there.
struct StepState {
    pid_t pid = 0;
    StepSettings settings;
    char traced[kTracedNames][kNameBytes] = {};
    std::size_t tracedCount = 0;
    unsigned long reached = 0;
};

static_assert(std::is_trivially_destructible_v<StepState>);

// True the first time the name is reached (and always once the list of names is full).
bool FirstTime(StepState& state, const char* name) {
    for (std::size_t i = 0; i < state.tracedCount; ++i)
        if (std::strcmp(state.traced[i], name) == 0) return false;
    if (state.tracedCount < kTracedNames && CopyInto(state.traced[state.tracedCount], name))
        ++state.tracedCount;
    return true;
}

}  // namespace

void ReachStep(const char* name) {
    static std::mutex mutex;
    static StepState state;
    bool act = false;
    int signal = 0;
    {
        std::lock_guard lock(mutex);
        if (state.pid != ::getpid()) {
            state = StepState{};
            state.pid = ::getpid();
            state.settings = ReadSettings();
        }
        const StepSettings& s = state.settings;
        if (s.signal == 0 && s.trace[0] == '\0') return;
        auto& reached = state.reached;
        signal = s.signal;
        if (s.trace[0] != '\0' && FirstTime(state, name)) {
            const int fd = ::open(s.trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0) {
                const std::string line = std::string(name) + "\n";
                [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
                ::close(fd);
            }
        }
        if (s.signal != 0 && std::strcmp(s.name, name) == 0 && ++reached == s.count) act = true;
    }
    if (act) ::kill(::getpid(), signal);
}

#endif
