/*
 * Starts a program with posix_spawn, joins pipes to the requested standard streams and follows the
 * child until it is reaped. Output travels from its pipe through one reader thread into m_lines,
 * where NextLine and Lines pick it up under m_mutex; m_cv wakes waiters for a new line or the end
 * of the output. Running and Wait are the places that reap, and they pass the status to Reaped.
 * From then on m_reaped keeps the process id from being signalled or waited for again.
 */
#include "support/program_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "base/files.h"

extern char** environ;

namespace {

// A pipe whose ends are closed in started programs, except where they are duplicated onto a
// standard stream: two programs started at once never hold each other's pipes open.
bool OpenPipe(int fds[2]) {
    return pipe2(fds, O_CLOEXEC) == 0;
}

// This process's environment with the entries of changes ("NAME=value") added or put in place
// of the variables they name.
std::vector<char*> EnvironmentWith(const std::vector<std::string>& changes) {
    std::vector<char*> all;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        // The '=' stays part of the name, so a change "PATH=/x" replaces "PATH=/bin" but leaves
        // "PATHS=/y" alone.
        const std::string_view name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string& change : changes) {
            replaced = replaced || std::string_view(change).substr(0, name.size()) == name;
        }
        if (!replaced) {
            all.push_back(*entry);
        }
    }
    for (const std::string& change : changes) {
        // The list borrows its strings from changes and environ, so both must stay unchanged until
        // posix_spawn has returned.
        all.push_back(const_cast<char*>(change.c_str()));
    }
    all.push_back(nullptr);
    return all;
}

void CloseAll(std::initializer_list<int> fds) {
    for (int fd : fds) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

}  // namespace

ProgramProcess::ProgramProcess(const std::filesystem::path& program,
                               const std::vector<std::string>& args, ProgramStreams streams,
                               const std::vector<std::string>& environment) {
    const std::string path = (program.is_absolute() ? program : ProgramFolder() / program).string();
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if ((streams.input && !OpenPipe(in)) || (streams.output && !OpenPipe(out))) {
        // Only the input pipe can be open here: either its own opening failed and left -1, or the
        // output pipe's did. The destructor does not run when a constructor throws, so the ends
        // are closed by hand.
        CloseAll({in[0], in[1]});
        throw std::runtime_error("no pipes for " + path);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.input) {
        // The descriptor made by dup2 does not carry close-on-exec, so stream 0 survives the exec
        // while the original pipe ends are closed.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    }
    if (streams.output) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (streams.errorsToOutput) {
            posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        }
    }
    // File actions run in the order they were added, so with errorsToOutput set as well, /dev/null
    // wins for stream 2.
    if (streams.discardErrors) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp = EnvironmentWith(environment);
    // A line written to a program that has ended fails (WriteLine) instead of ending this
    // process with SIGPIPE; the program itself starts with SIGPIPE as it would anywhere.
    static std::once_flag pipeSignal;
    std::call_once(pipeSignal, [] { signal(SIGPIPE, SIG_IGN); });
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // A signal that is ignored stays ignored across exec; without this the program would inherit
    // the SIG_IGN set above.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (streams.ownGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 means a new group whose id is the child's own process id.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    const int spawned =
        posix_spawn(&m_pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies by now. If this process kept out[1], the reader would never see
    // the end of the output; if it kept in[0], writing to an ended program would not fail.
    CloseAll({in[0], out[1]});
    if (spawned != 0) {
        CloseAll({in[1], out[0]});
        m_pid = -1;
        throw std::runtime_error("cannot start " + path);
    }
    m_in = in[1];
    if (streams.output) {
        // The thread takes over the descriptor, and Read closes it. It starts as the last step, so
        // nothing after it can throw and destroy a joinable thread.
        m_reader = std::thread([this, fd = out[0]] { Read(fd); });
    }
}

ProgramProcess::~ProgramProcess() {
    // The order matters: Kill reaps the child and so sets m_ended, which lets the reader give up
    // even if another process holds the pipe open. Only then is the join bounded, and it must come
    // before the members the reader uses are destroyed.
    CloseInput();
    Kill();
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

void ProgramProcess::Read(int fd) {
    std::string pending;
    char buffer[512];
    // Once the program has ended, what is still to come is read for this long at most.
    constexpr auto kAfterEnd = std::chrono::seconds(2);
    std::chrono::steady_clock::time_point endSeen {};
    for (;;) {
        pollfd readable {fd, POLLIN, 0};
        // The 100 ms limit lets the loop look at m_ended even when no output comes.
        const int ready = poll(&readable, 1, 100);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            if (!m_ended.load()) {
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            // The zero time point means that the end was not noticed yet. The two seconds run from
            // the first silent poll after the end, not from the end itself.
            if (endSeen == std::chrono::steady_clock::time_point {}) {
                endSeen = now;
            }
            if (now - endSeen < kAfterEnd) {
                continue;
            }
            break;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        // A read can stop anywhere in a line: "ab\ncd" yields the line "ab", and "cd" waits in
        // pending for the rest.
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
            m_cv.notify_all();
        }
    }
    close(fd);
    std::lock_guard<std::mutex> guard(m_mutex);
    // A last line without a line end still counts. It is added under the same lock that sets
    // m_outputEnded, so whoever sees the end sees this line too.
    if (!pending.empty()) {
        m_lines.push_back(pending);
    }
    m_outputEnded = true;
    m_cv.notify_all();
}

void ProgramProcess::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (m_in >= 0 && done < text.size()) {
        const ssize_t n = write(m_in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            CloseInput();
            break;
        }
        // A pipe may accept only part of the text, so the next write goes on from where this one
        // stopped.
        done += static_cast<std::size_t>(n);
    }
}

void ProgramProcess::CloseInput() {
    if (m_in >= 0) {
        close(m_in);
        m_in = -1;
    }
}

std::string ProgramProcess::NextLine(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Taken lines stay in m_lines and only m_taken moves on, so Lines still returns them. Lines
    // that arrived before the end are handed out first, even with m_outputEnded set.
    m_cv.wait_for(lock, timeout, [this] { return m_taken < m_lines.size() || m_outputEnded; });
    return m_taken < m_lines.size() ? m_lines[m_taken++] : "";
}

std::vector<std::string> ProgramProcess::Lines() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lines;
}

void ProgramProcess::Signal(int number) {
    // Once the child is reaped, the system may give its id to an unrelated process, which must not
    // get the signal.
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, number);
    }
}

bool ProgramProcess::Running() {
    if (m_pid <= 0 || m_reaped) {
        return false;
    }
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid) {
        return true;
    }
    Reaped(status);
    return false;
}

int ProgramProcess::Wait() {
    if (m_pid <= 0 || m_reaped) {
        return m_exitStatus;
    }
    int status = 0;
    pid_t result;
    while ((result = waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (result == m_pid) {
        Reaped(status);
    } else {
        // Without a status m_exitStatus keeps its initial -1, and m_ended still releases the
        // reader.
        m_reaped = true;  // not a child of this process any more
        m_ended = true;
    }
    return m_exitStatus;
}

void ProgramProcess::Reaped(int status) {
    m_reaped = true;
    // Set before the wait below, because the reader starts its own countdown only when it sees
    // this flag. An exit with 3 gives status 3 and signal 0; an end by SIGKILL gives -1 and 9.
    m_ended = true;
    m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_endSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // What it printed last is read before its end is told; a program it started that holds
    // the output open (killed without stopping it) is not waited for long.
    if (m_reader.joinable()) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(2), [this] { return m_outputEnded; });
    }
}

void ProgramProcess::Kill() {
    // After an earlier end this sends nothing, and Wait returns the stored status.
    Signal(SIGKILL);
    Wait();
}
