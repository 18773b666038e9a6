/*
 * Starts a bridge_peer child with its standard input and output on two pipes, then lets one thread
 * gather the output while the test writes commands and takes answers. The reader appends to
 * m_lines under m_mutex and signals m_cv; NextLine only moves m_taken along that vector, so Lines
 * still returns lines already taken.
 */
#include "bridge_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "base/files.h"

extern char** environ;

BridgeProcess::BridgeProcess(const std::vector<std::string>& args)
{
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose the close-on-exec flag, so they survive into the child while
    // the O_CLOEXEC originals close there.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string path = (ProgramFolder() / "bridge_peer").string();
    std::vector<char*> argv {const_cast<char*>(path.c_str())};
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // While this process kept a write end open, the reader would never reach end of file and the
    // destructor's join would hang.
    close(out[1]);
    m_in = in[1];
    m_reader = std::thread([this, fd = out[0]] {
        FILE* output = fdopen(fd, "r");
        char line[512];
        while (output != nullptr && std::fgets(line, sizeof line, output) != nullptr) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            std::lock_guard<std::mutex> guard(m_mutex);
            m_lines.push_back(text);
            m_cv.notify_all();
        }
        if (output != nullptr) {
            std::fclose(output);
        }
    });
}

BridgeProcess::~BridgeProcess()
{
    if (m_in >= 0) {
        close(m_in);
    }
    // Killing comes before the join: the child's death closes its end of the output pipe, which
    // ends the reader's loop.
    Kill();
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

void BridgeProcess::WriteLine(const std::string& line)
{
    const std::string text = line + "\n";
    if (m_in >= 0 && write(m_in, text.data(), text.size()) < 0) {
        close(m_in);
        m_in = -1;
    }
}

std::string BridgeProcess::NextLine(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cv.wait_for(lock, timeout, [this] { return m_taken < m_lines.size(); })) {
        return "";
    }
    return m_lines[m_taken++];
}

std::vector<std::string> BridgeProcess::Lines()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lines;
}

void BridgeProcess::Kill()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        // Makes a second call do nothing, as when the destructor follows an explicit Kill.
        m_pid = -1;
    }
}
