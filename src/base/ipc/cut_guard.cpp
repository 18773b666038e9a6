#include "base/ipc/cut_guard.h"

#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

// Every handle of a process maps a few areas; a process has at most a few hundred handles.
constexpr int kGuards = 4096;
// begin of a guard being filled in: below any mapping, so no fault matches it.
constexpr std::uintptr_t kFilling = 1;

struct Guard {
    std::atomic<std::uintptr_t> begin {0};  // 0: free
    std::atomic<std::size_t> length {0};
    std::atomic<bool> cut {false};
};

Guard g_guards[kGuards];
struct sigaction g_previous = {};
std::once_flag g_installed;

void Forward(int sig, siginfo_t* info, void* context)
{
    if ((g_previous.sa_flags & SA_SIGINFO) != 0) {
        if (g_previous.sa_sigaction != nullptr) {
            g_previous.sa_sigaction(sig, info, context);
            return;
        }
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
        return;
    }
    // The touch faults again on return and ends the process as it would have.
    signal(sig, SIG_DFL);
}

// Only what is safe in a signal handler: lock-free atomics, mmap, signal.
void OnBus(int sig, siginfo_t* info, void* context)
{
    if (info->si_code == BUS_ADRERR) {
        const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (Guard& guard : g_guards) {
            const std::uintptr_t begin = guard.begin.load(std::memory_order_acquire);
            if (begin <= kFilling || at < begin ||
                at - begin >= guard.length.load(std::memory_order_relaxed)) {
                continue;
            }
            if (mmap(reinterpret_cast<void*>(begin), guard.length.load(std::memory_order_relaxed),
                     PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                     0) == MAP_FAILED) {
                break;
            }
            guard.cut.store(true, std::memory_order_release);
            return;
        }
    }
    Forward(sig, info, context);
}

void Install()
{
    struct sigaction action = {};
    action.sa_sigaction = OnBus;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_previous);
}

}  // namespace

int GuardMapping(void* begin, std::size_t length)
{
    std::call_once(g_installed, Install);
    for (int i = 0; i < kGuards; ++i) {
        std::uintptr_t free = 0;
        if (g_guards[i].begin.compare_exchange_strong(free, kFilling)) {
            g_guards[i].length.store(length, std::memory_order_relaxed);
            g_guards[i].cut.store(false, std::memory_order_relaxed);
            g_guards[i].begin.store(reinterpret_cast<std::uintptr_t>(begin),
                                    std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void UnguardMapping(int guard)
{
    if (guard >= 0 && guard < kGuards) {
        g_guards[guard].begin.store(kFilling, std::memory_order_release);
        g_guards[guard].length.store(0, std::memory_order_relaxed);
        g_guards[guard].begin.store(0, std::memory_order_release);
    }
}

bool IsMappingCut(int guard)
{
    return guard >= 0 && guard < kGuards && g_guards[guard].cut.load(std::memory_order_acquire);
}
