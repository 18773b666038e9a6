#pragma once

#include <filesystem>

// A listening Unix socket of the given type (SOCK_SEQPACKET, SOCK_STREAM) at path, mode
// 0600, replacing a stale socket file; -1 on failure, also when a live socket is there.
int ListenUnix(const std::filesystem::path& path, int type);
