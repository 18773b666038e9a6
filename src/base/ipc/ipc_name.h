#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Longest POSIX name IpcName returns; leaves room for the suffixes this layer adds and for
// the "sem." prefix the C library puts in front of semaphore names (NAME_MAX is 255).
inline constexpr std::size_t kMaxIpcNameLength = 240;

// The POSIX name of one of the system's named objects, for example
// "Quordll_Quor_SharedInfo" or "Sentrel QUOR Cancel Thread Semaphore":
// "/kelmora.<uid>.<encoded name>". Every byte outside [A-Za-z0-9._-] becomes "%XX"
// (upper-case hex), so distinct names stay distinct and a '/' or space in a caller-supplied
// part (a bridge name) cannot change which object is meant. The effective user id keeps
// users apart: the objects are per user, as Windows objects are per session.
// Empty when the name is empty or the result would exceed kMaxIpcNameLength.
std::string IpcName(std::string_view systemName);

// The system name of one of the named objects that programs of the probe family share,
// within the namespace that KELMORA_QUORDLL_NAMESPACE names when it is set ("<namespace>.<name>"):
// a test run keeps its objects apart from every other run and program that way.
std::string SharedObjectName(std::string_view name);
