/*
 * Makes an account with useradd, runs work under its ids and removes it with userdel. A
 * constructor that fails does not throw: it leaves the uid at 0 and a reason in m_why, and Made()
 * then holds back the removal, Run and BecomeInChild. RunSquatted puts two such users together,
 * one planting files through a shell command, the other running the check in a forked child.
 */
#include "support/throwaway_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// The exit code of a program run with its arguments, -1 when it did not run.
int Spawn(const char* const* argv) {
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], const_cast<char* const*>(argv));
        // Reached only when execvp fails, so a missing program gives 127, not -1. _exit keeps the
        // child from running the exit handlers it shares with the test program.
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace

ThrowawayUser::ThrowawayUser(const std::string& tag)
    : m_name("kt" + std::to_string(getpid()) + tag) {
    if (geteuid() != 0) {
        m_why = "making a user needs root";
        return;
    }
    const char* add[] = {"/usr/sbin/useradd", "--no-create-home", "--home-dir", "/nonexistent",
                         "--shell",  "/usr/sbin/nologin", "--user-group", m_name.c_str(),
                         nullptr};
    // Other tests may hold the account files' lock for a moment (exit code 10).
    int code = -1;
    for (int attempt = 0; attempt < 50; ++attempt) {
        code = Spawn(add);
        // Only a held lock is worth another try; 50 tries with 100 ms between them wait about five
        // seconds.
        if (code != 10) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const struct passwd* account = code == 0 ? getpwnam(m_name.c_str()) : nullptr;
    if (account == nullptr) {
        m_why = "useradd " + m_name + " failed (exit code " + std::to_string(code) + ")";
        return;
    }
    m_uid = account->pw_uid;
    m_gid = account->pw_gid;
}

ThrowawayUser::~ThrowawayUser() {
    if (!Made()) {
        return;
    }
    const char* remove[] = {"/usr/sbin/userdel", m_name.c_str(), nullptr};
    for (int attempt = 0; attempt < 50 && Spawn(remove) == 10; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int ThrowawayUser::Run(const std::string& command) const {
    const std::string uid = "--reuid=" + std::to_string(m_uid);
    const std::string gid = "--regid=" + std::to_string(m_gid);
    const char* run[] = {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "/usr/bin/setpriv", uid.c_str(),
                         gid.c_str(), "--clear-groups", "--", "sh", "-c", command.c_str(),
                         nullptr};
    return Made() ? Spawn(run) : -1;
}

bool ThrowawayUser::BecomeInChild() const {
    unsetenv("HOME");
    unsetenv("XDG_RUNTIME_DIR");
    // The order matters: groups and gid need the privileges that the change of uid gives up.
    // Setting the real, effective and saved ids together leaves no way back.
    return Made() && setgroups(0, nullptr) == 0 && setresgid(m_gid, m_gid, m_gid) == 0 &&
           setresuid(m_uid, m_uid, m_uid) == 0;
}

NamespaceRun RunSquatted(const ThrowawayUser& squatter, const ThrowawayUser& victim,
                         const std::vector<std::string>& paths, const std::function<int()>& check) {
    return RunWithPrivateTemp(
        [&] {
            std::string squat = "umask 0";
            for (std::string path : paths) {
                // Only the first "%u" is replaced: with uid 1001, "/tmp/x-%u" becomes
                // "/tmp/x-1001".
                if (const auto at = path.find("%u"); at != std::string::npos) {
                    path.replace(at, 2, std::to_string(victim.Uid()));
                }
                squat += " && touch '" + path + "'";
            }
            if (squatter.Run(squat) != 0) {
                return 120;
            }
            const pid_t child = fork();
            if (child == 0) {
                _exit(victim.BecomeInChild() ? check() : 121);
            }
            // Shorter than the 40 seconds of the whole run, so a hanging check meets this limit
            // first.
            return WaitForChild(child, std::chrono::seconds(30));
        },
        std::chrono::seconds(40));
}
