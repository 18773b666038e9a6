#pragma once

// CPU time of the processes a benchmark drives, beside the wall time of its loop: a waiting
// thread that spins shows as CPU time above the wall time. The simulated probe stands for
// hardware: its threads (named SimServer::kServingThreadName) are not counted, also when it
// runs in the benchmark's own process.

#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/server.h"

// CPU seconds used so far by all threads of a process (0: this one); 0 when unknown.
inline double ProcessCpuSeconds(pid_t pid = 0) {
    clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
    if (pid != 0 && clock_getcpuclockid(pid, &clock) != 0) return 0;
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds used so far by the live threads of this process that serve simulated probes.
inline double SimulatedProbeCpuSeconds() {
    double sum = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != SimServer::kServingThreadName)
            continue;
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (stat >> ns)
            sum += static_cast<double>(ns) * 1e-9;
    }
    return sum;
}

// Made just before a benchmark's loop, reported just after it: wall_us and cpu_us per
// iteration (CPU of this process, without its simulated probes, and of the others named),
// and their ratio.
class CpuBesideWall {
public:
    explicit CpuBesideWall(std::vector<pid_t> others = {}) : m_others(std::move(others)) {
        m_cpu = Cpu();
        m_start = std::chrono::steady_clock::now();
    }
    // excluded: CPU seconds of threads that only make load, used since the object was made.
    void Report(benchmark::State& state, double excluded = 0) const {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        const double cpu = Cpu() - m_cpu - excluded;
        constexpr auto kPerIteration = benchmark::Counter::kAvgIterations;
        state.counters["wall_us"] = benchmark::Counter(wall * 1e6, kPerIteration);
        state.counters["cpu_us"] = benchmark::Counter(cpu * 1e6, kPerIteration);
        state.counters["cpu_per_wall"] = wall > 0 ? cpu / wall : 0;
    }

private:
    double Cpu() const {
        double sum = ProcessCpuSeconds() - SimulatedProbeCpuSeconds();
        for (pid_t pid : m_others) sum += ProcessCpuSeconds(pid);
        return sum;
    }
    std::vector<pid_t> m_others;
    double m_cpu = 0;
    std::chrono::steady_clock::time_point m_start;
};
