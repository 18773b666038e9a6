/*
 * Sends SIGSTOP and then polls the state letter of each thread under /proc until every one reads
 * T. It waits at most 2000 rounds of 5 ms, about ten seconds plus the reading time, and then
 * records a test failure.
 */
#include "process_stop.h"

#include <gtest/gtest.h>

#include <QTest>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The state letter of each thread of a process ("R", "S", "T", ...).
std::string ThreadStates(pid_t pid) {
    std::string states;
    std::error_code ec;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "stat");
        std::string line;
        std::getline(in, line);
        // The command name in parentheses may itself hold spaces or ")", so the last ")" is the
        // safe mark: "12 (a) b) S 1" gives S.
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size())
            states += line[close + 2];
    }
    return states;
}

}  // namespace

void StopProcess(pid_t pid) {
    kill(pid, SIGSTOP);
    for (int i = 0; i < 2000; ++i) {
        const std::string states = ThreadStates(pid);
        // An empty string means that no state could be read, which does not count as stopped;
        // "TTS" keeps waiting for the third thread.
        if (!states.empty() && states.find_first_not_of('T') == std::string::npos)
            return;
        QTest::qWait(5);
    }
    ADD_FAILURE() << "the process did not stop";
}
