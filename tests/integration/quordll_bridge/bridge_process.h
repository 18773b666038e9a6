#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A bridge_peer process with its standard input and output joined to the test. Every line
// it prints is collected by a reader thread, so a peer never blocks on a full pipe; killed
// with the object.
class BridgeProcess {
public:
    explicit BridgeProcess(const std::vector<std::string>& args);
    ~BridgeProcess();
    BridgeProcess(const BridgeProcess&) = delete;
    BridgeProcess& operator=(const BridgeProcess&) = delete;

    void WriteLine(const std::string& line);
    // The next line not yet taken, without its line end; empty when none came within timeout.
    std::string NextLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every line printed so far.
    std::vector<std::string> Lines();
    void Kill();

private:
    pid_t m_pid = -1;
    int m_in = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
    std::size_t m_taken = 0;
};
