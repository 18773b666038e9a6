#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "firmware_update/link.h"

// The exported operations over a link and a platform: each builds one updater, runs one
// check or update on it and returns 1 or 0. The command strings are parsed here.
namespace rivetta {

struct Host {
    RivettaLink& link;
    RivettaPlatform& platform;
};

int CheckUpdate(Host& host, std::uint32_t* need, std::uint32_t* info, int type, const char* folder);
// callback null: no progress and no range check.
int Update(Host& host, std::function<void(int)> callback, int start, int end, int type,
           const char* folder, std::uint32_t* detail,
           std::optional<std::uint32_t> singleId = std::nullopt);

int RunCommand(Host& host, const char* text);
int RunCommandWithDword(Host& host, const char* text, std::uint32_t* value);
int RunCommandWithString(const char* text, char* buffer, int size);

}  // namespace rivetta
