#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/program_process.h"

// A quordll_peer process; Go lets a peer that waits for it begin (or a keeper end).
class Peer : public ProgramProcess {
public:
    // environment: "NAME=value" entries the peer has beside this process's environment;
    // with errorsToOutput its standard error is read among its lines. Each peer is in a
    // process group of its own: the tests stop peers.
    explicit Peer(const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {}, bool errorsToOutput = false)
        : ProgramProcess(
              "quordll_peer", args,
              {.input = true, .output = true, .errorsToOutput = errorsToOutput, .ownGroup = true},
              environment)
    {
    }
    void Go() { WriteLine("go"); }
    // The exit status once the peer ends within limit; -1 when it does not (it is killed).
    int WaitAtMost(std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (Running()) {
            Kill();
            return -1;
        }
        return Wait();
    }
};

// True once done() holds, polled until limit has passed.
template <class F> bool Within(std::chrono::seconds limit, F&& done)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// True when every thread of the process is stopped (state T), false while one runs or waits
// for a processor; nullopt once the process has ended.
inline std::optional<bool> AllThreadsStopped(pid_t pid)
{
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    bool stopped = true;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto end = line.rfind(')');
        stopped = stopped && end != std::string::npos && end + 2 < line.size() &&
                  line[end + 2] == 'T';
    }
    if (ec) {
        return std::nullopt;
    }
    return stopped;
}

// Stops the process and waits until every thread of it has stopped: the signal alone leaves
// a thread that is running, or waits for a processor, going on for a while. After 10 s the
// process goes on and the test fails.
inline void StopProcess(pid_t pid)
{
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const std::optional<bool> stopped = AllThreadsStopped(pid);
        if (!stopped || *stopped) {
            return;  // stopped, or ended meanwhile
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGCONT);
            FAIL() << "a thread of the process never stopped";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
