#pragma once

#include <string>
#include <string_view>
#include <system_error>

// Where this user's named objects live (shared memory areas, the semaphores and mutexes kept
// in them): files in a folder that only this user can write, so that no other local user can
// make one of their names first: AccountPrivateFolder("kelmora-ipc"), below the home of the
// user's account, so that every process of the user finds the same objects whatever its
// environment (XDG_RUNTIME_DIR set, unset or another, another HOME). Only where that folder
// cannot be had are the objects POSIX shared memory objects in /dev/shm, whose owner and
// mode are checked at every open (another user may make such a name first).
std::string IpcFolder();
// Why IpcFolder is empty: each folder tried and what is wrong with it.
std::string IpcFolderProblem();

// The file of the object of a POSIX name in another place where programs of this user keep
// such objects (a runtime folder or $HOME of theirs, /dev/shm) while some process has it open
// (see users_lock.h); "" when there is none. Such programs keep state apart from this one's.
std::string IpcObjectInUseElsewhere(const std::string& posixName);

// Opens (creating) the object of a POSIX name from IpcName, mode 0600; refuses an object that
// belongs to another user or is open to others (permission_denied). -1 with ec set.
int OpenOwnedObject(const std::string& posixName, std::error_code& ec);
// Removes the object's name; false when there was none.
bool UnlinkObject(const std::string& posixName);

// True when the object of a POSIX name exists but is not this user's to use (another user
// made it, or others may open it).
bool IsForeignObject(const std::string& posixName);
// The file that holds the object of a POSIX name, for messages and clean-up.
std::string IpcObjectPath(const std::string& posixName);
// For a message about an object this user cannot use: its file and who owns it, for example
// "/dev/shm/kelmora.1000.X (owned by user mallory, uid 1001)".
std::string DescribeIpcObject(const std::string& posixName);
