#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/program_process.h"

// A quordll_peer process; Go lets a peer that waits for it begin (or a keeper end).
class Peer : public ProgramProcess {
public:
    explicit Peer(const std::vector<std::string>& args)
        : ProgramProcess("quordll_peer", args, {.input = true, .output = true})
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
