#pragma once

// CPU time of every thread of the processes a benchmark drives, beside the wall time of its
// loop: a waiting thread that spins shows as CPU time above the wall time.

#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <utility>
#include <vector>

// CPU seconds used so far by all threads of a process (0: this one); 0 when unknown.
inline double ProcessCpuSeconds(pid_t pid = 0) {
    clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
    if (pid != 0 && clock_getcpuclockid(pid, &clock) != 0) return 0;
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Made just before a benchmark's loop, reported just after it: wall_us and cpu_us per
// iteration (CPU of this process and of the others named), and their ratio.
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
        double sum = ProcessCpuSeconds();
        for (pid_t pid : m_others) sum += ProcessCpuSeconds(pid);
        return sum;
    }
    std::vector<pid_t> m_others;
    double m_cpu = 0;
    std::chrono::steady_clock::time_point m_start;
};
