#pragma once

#include <string>
#include <string_view>
#include <vector>

// A folder of this user's own for names that no other local user may make first or replace
// (the probe library's shared objects, the simulated probes' sockets). In this order:
//   $XDG_RUNTIME_DIR/<name>, when that folder is this user's and nobody else may write it;
//   <home>/.cache/<name>-<host name>, home being $HOME when it is this user's own, else the
//   home of the user's account (a folder per machine: a home may be shared between machines).
// Each folder of the path is checked: a folder owned by this user, writable by nobody else (the
// runtime folder and the last one not a link); the last one is made with mode 0700 when
// missing. Without XDG_RUNTIME_DIR (cron, su, sudo, a service, ssh without a login manager)
// the home folder serves.
struct PrivateFolder {
    std::string path;  // empty when no such folder can be had
    // Why each folder tried was not used, "; "-separated, each naming its folder: for
    // example "/run/user/1000 (owned by uid 1001)".
    std::string problem;
};
// Worked out once per process (a forked child, or one that changed its user, works it out
// again at its first use): a change of HOME, XDG_RUNTIME_DIR or the host name later does not
// move the folder, so that what a process made there it also finds and removes there.
PrivateFolder PrivateUserFolder(std::string_view name);
// Works it out now, from the environment as it is.
PrivateFolder FindPrivateUserFolder(std::string_view name);
// <home>/.cache/<name>-<host name> of the home of the user's account alone (the password
// database's; never $HOME or $XDG_RUNTIME_DIR), checked and made as above: every process of
// the user finds the same folder, whatever its environment. Worked out once per process as
// PrivateUserFolder is.
PrivateFolder AccountPrivateFolder(std::string_view name);
PrivateFolder FindAccountPrivateFolder(std::string_view name);
// Every folder that either of them may give for name in some environment of this user (the
// runtime folder of XDG_RUNTIME_DIR and of /run/user/<uid>, the cache folder of $HOME and of
// the account's home), unchecked and unmade.
std::vector<std::string> PrivateFolderPlaces(std::string_view name);
// For tests that change the environment: the next PrivateUserFolder works it out again.
void ForgetPrivateUserFolders();

// True when path is a folder (not a link) of this user that nobody else may write.
bool IsPrivateFolder(const std::string& path);
