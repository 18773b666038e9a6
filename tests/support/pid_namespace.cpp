/*
 * Runs test code in forked children inside Linux namespaces and brings back an exit code.
 * RunIsolated forks an outer child that leaves the shared namespaces and prepares its mounts; it
 * then runs the body itself or, for a pid namespace, forks once more so that the body becomes pid
 * 1. A setup failure travels back as text through a pipe together with a reserved exit code.
 * ForkWithPid and CheckAfterPidReuse are called from such a body, since they steer the pids of the
 * namespace they run in.
 */
#include "support/pid_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/files.h"

namespace {

// These share the exit code range with the body's own results; 125 counts as a setup failure only
// when the pipe also holds text.
constexpr int kNoNamespace = 125;
constexpr int kTimedOut = 124;

bool WriteFile(const char* path, const std::string& text) {
    std::ofstream file(path);
    return static_cast<bool>(file << text << std::flush);
}

// For id 1000 this is "1000 1000 1": the same id inside and outside, a range of one.
std::string MapOfOne(unsigned id) {
    return std::to_string(id) + " " + std::to_string(id) + " 1";
}

// Against /tmp, /tmp/build/bin becomes "build/bin" and is inside, while /home/bin becomes
// "../home/bin" and is not. The folder itself gives "." and counts as inside.
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto relative = path.lexically_normal().lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

int WaitForChild(pid_t child, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (std::chrono::steady_clock::now() >= until) {
            kill(child, SIGKILL);
            // Collects the killed child, which would otherwise stay a zombie and keep its pid.
            waitpid(child, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

namespace {

// pid: a pid namespace, body its first process, with a /proc of its own when ownProc; else
// private /tmp and /dev/shm.
NamespaceRun RunIsolated(const std::function<int()>& body, std::chrono::milliseconds limit,
                         bool pid, bool ownProc) {
    int why[2];
    if (pipe(why) != 0) {
        return {false, std::strerror(errno), -1};
    }
    const pid_t outer = fork();
    if (outer == 0) {
        close(why[0]);
        auto fail = [&](const char* step) {
            const std::string text = std::string(step) + ": " + std::strerror(errno);
            (void)!write(why[1], text.data(), text.size());
            // _exit skips the exit handlers and the buffered output copied from the test process;
            // the children here all end this way.
            _exit(kNoNamespace);
        };
        // Without root, a user namespace of its own gives the rights over the others, where
        // the kernel allows one; the user stays who it is in it.
        const uid_t uid = geteuid();
        // Both ids are read before unshare: in a new user namespace they show as the overflow id
        // until the maps are written.
        const gid_t gid = getegid();
        const int user = uid == 0 ? 0 : CLONE_NEWUSER;
        // CLONE_NEWPID moves only children forked later, not the caller, hence the second fork
        // below.
        if (unshare(user | CLONE_NEWNS | (pid ? CLONE_NEWPID : 0)) != 0) {
            fail(user != 0 ? "unshare with a user namespace" : "unshare");
        }
        // The kernel refuses gid_map from an unprivileged process until setgroups is denied, so
        // that write comes first.
        if (user != 0 && (!WriteFile("/proc/self/setgroups", "deny") ||
                          !WriteFile("/proc/self/uid_map", MapOfOne(uid)) ||
                          !WriteFile("/proc/self/gid_map", MapOfOne(gid)))) {
            fail("mapping the user into its namespace");
        }
        // Mounts copied from a shared tree would pass later mounts on to the rest of the machine.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            fail("making the mounts private");
        }
        if (!pid) {
            for (const char* folder : {"/tmp", "/dev/shm"}) {
                // A build in the folder keeps its programs in view: tests start them.
                const std::filesystem::path programs = ProgramFolder();
                const bool inside = IsInside(programs, folder);
                // Taken before the tmpfs covers the path; afterwards this descriptor is the way
                // back to the real folder.
                const int kept =
                    inside ? open(programs.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
                if (inside && kept < 0) {
                    fail("opening the program folder");
                }
                if (mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
                    fail("mounting a tmpfs");
                }
                if (inside) {
                    std::error_code ec;
                    // The new tmpfs is empty, so the mount point has to be made before the real
                    // folder is bound onto it.
                    std::filesystem::create_directories(programs, ec);
                    const std::string from = "/proc/self/fd/" + std::to_string(kept);
                    if (ec || mount(from.c_str(), programs.c_str(), nullptr, MS_BIND | MS_REC,
                                    nullptr) != 0) {
                        fail("keeping the program folder in view");
                    }
                    close(kept);
                }
            }
            // Closed before the body runs, so that no process it leaves behind keeps the parent's
            // read from reaching the end.
            close(why[1]);
            _exit(body());
        }
        const pid_t first = fork();
        if (first == 0) {
            // A proc mount shows the pid namespace of the process that mounts it, so this has to
            // happen here and not in the outer child.
            if (ownProc &&
                mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
                fail("mounting /proc");
            }
            close(why[1]);
            _exit(body());
        }
        if (first < 0) {
            fail("fork");
        }
        close(why[1]);
        // Killing the namespace's first process ends every process in it.
        const int code = WaitForChild(first, limit);
        // WaitForChild returns -1 for a signal death too, so that is also reported as 124.
        _exit(code == -1 ? kTimedOut : code);
    }
    close(why[1]);
    if (outer < 0) {
        close(why[0]);
        return {false, std::strerror(errno), -1};
    }
    // The 5 s margin lets the outer child's own wait run out first and report: with a limit of 10
    // s it gives up at 10 s, this one at 15 s.
    const int code = WaitForChild(outer, limit + std::chrono::seconds(5));
    char text[256] = {};
    const ssize_t n = read(why[0], text, sizeof text - 1);
    close(why[0]);
    if (code == kNoNamespace && n > 0) {
        return {false, std::string(text, static_cast<std::size_t>(n)), -1};
    }
    return {true, {}, code == -1 ? kTimedOut : code};
}

}  // namespace

NamespaceRun RunInPidNamespace(const std::function<int()>& body, std::chrono::milliseconds limit,
                               bool ownProc) {
    return RunIsolated(body, limit, true, ownProc);
}

NamespaceRun RunWithPrivateTemp(const std::function<int()>& body, std::chrono::milliseconds limit) {
    return RunIsolated(body, limit, false, false);
}

pid_t ForkWithPid(pid_t wanted, const std::function<int()>& body) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        {
            // The kernel hands out the pid after the last one: for 42, 41 is written. Another fork
            // can slip in between and take it, hence the attempts.
            std::ofstream last("/proc/sys/kernel/ns_last_pid");
            if (!(last << (wanted - 1) << std::flush)) {
                return -1;
            }
        }
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(body());
        }
        if (pid == wanted || pid < 0) {
            return pid;
        }
        // The child got another pid, and may already be running body; it is ended and collected
        // before the next try.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return -1;
}

int CheckAfterPidReuse(const std::function<int()>& holder, const std::function<int()>& check,
                       std::chrono::milliseconds limit, const std::function<bool()>& settled) {
    const pid_t first = fork();
    if (first == 0) {
        _exit(holder());
    }
    // Until it is waited for, the ended holder still occupies its pid.
    waitpid(first, nullptr, 0);
    const auto settleEnd = std::chrono::steady_clock::now() + limit;
    // When settled does not hold within limit, the check runs all the same.
    while (settled && !settled() && std::chrono::steady_clock::now() < settleEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A pid comes back later than the clock tick (10 ms) its first owner started in.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Sleeps in pause, holding the pid until it is killed after the check.
    const pid_t reuser = ForkWithPid(first, [] {
        pause();
        return 0;
    });
    if (reuser < 0) {
        return kPidNotReused;
    }
    const pid_t checker = fork();
    if (checker == 0) {
        _exit(check());
    }
    const int result = WaitForChild(checker, limit);
    kill(reuser, SIGKILL);
    waitpid(reuser, nullptr, 0);
    return result;
}
