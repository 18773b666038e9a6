#pragma once

#include <string>
#include <string_view>
#include <system_error>

// Where this user's named objects live (shared memory areas, the semaphores and mutexes kept
// in them): files in a folder that only this user can write, so that no other local user can
// make one of their names first. The folder is $XDG_RUNTIME_DIR/kelmora-ipc, or
// /tmp/kelmora-ipc-<uid> where that variable is unset; it is made with mode 0700 when missing
// and used only while it is a folder (not a link) that this user owns and nobody else can
// write. Where there is no such folder the objects are POSIX shared memory objects in
// /dev/shm, whose owner and mode are checked at every open.
std::string IpcFolder();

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
