#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/pid_namespace.h"

// A local user account made for one test (useradd, as root) and removed with the object: no
// home folder (its home is /nonexistent), no login shell, a group of its own.
class ThrowawayUser {
public:
    // tag keeps the users of one test apart (a few letters).
    explicit ThrowawayUser(const std::string& tag);
    ~ThrowawayUser();
    ThrowawayUser(const ThrowawayUser&) = delete;
    ThrowawayUser& operator=(const ThrowawayUser&) = delete;

    // False when no user could be made here (not root, no useradd); Why says what failed.
    bool Made() const { return m_uid != 0; }
    const std::string& Why() const { return m_why; }
    uid_t Uid() const { return m_uid; }
    gid_t Gid() const { return m_gid; }
    const std::string& Name() const { return m_name; }

    // Runs a shell command as the user, with an environment of nothing but PATH; its exit code
    // (-1 when it did not run).
    int Run(const std::string& command) const;
    // In a forked child: becomes the user for good (HOME and XDG_RUNTIME_DIR unset, as under
    // cron or su); false when that failed.
    bool BecomeInChild() const;

private:
    std::string m_name;
    std::string m_why;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// In a /tmp and /dev/shm of the test's own: squatter first makes the files of paths (mode
// 0666; "%u" in a path stands for the victim's uid), then check runs as victim in a process of
// its own (BecomeInChild); its result is the run's exit code.
NamespaceRun RunSquatted(const ThrowawayUser& squatter, const ThrowawayUser& victim,
                         const std::vector<std::string>& paths, const std::function<int()>& check);
