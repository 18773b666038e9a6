#pragma once

#include <string>

// The first of the probe library's named objects that this user cannot use because another
// local user made it (see DescribeIpcObject), or empty when there is none. Without such an
// object the library cannot start, and every probe command fails.
std::string ForeignLibraryObject();

// Why the library's objects are not in a folder of the user's own (each folder tried and what
// is wrong with it), or empty when they are.
std::string NoOwnObjectFolder();

// The first of the library's named objects in use by programs of another pid namespace (see
// NamedSharedMemory::IsInUseElsewhere), or empty.
std::string LibraryObjectOfAnotherNamespace();

// False when /proc does not show this process's own pid namespace: the library then refuses
// its objects, since no process can be told running or ended.
bool CanJudgeProcesses();
