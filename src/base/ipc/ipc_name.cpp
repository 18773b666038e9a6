/*
 * Turns a system name into a per-user POSIX name by escaping bytes, and separately prefixes system
 * names with a namespace from the environment.
 */
#include "base/ipc/ipc_name.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>

namespace {

bool IsKept(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
}

}  // namespace

std::string IpcName(std::string_view systemName) {
    if (systemName.empty()) {
        return {};
    }
    char uid[16];
    const auto end = std::to_chars(uid, uid + sizeof uid, static_cast<unsigned>(geteuid())).ptr;
    std::string name = "/kelmora.";
    name.append(uid, end);
    name += '.';
    static constexpr char kHex[] = "0123456789ABCDEF";
    // '%' is not kept either, so it becomes "%25" and no plain name can look like an escaped one;
    // for uid 1000, "A b" gives "/kelmora.1000.A%20b".
    for (const char c : systemName) {
        if (IsKept(c)) {
            name += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            name += '%';
            name += kHex[byte >> 4];
            name += kHex[byte & 0xF];
        }
        if (name.size() > kMaxIpcNameLength) {
            return {};
        }
    }
    return name;
}

std::string SharedObjectName(std::string_view name) {
    const char* ns = std::getenv("KELMORA_QUORDLL_NAMESPACE");
    // An empty variable counts as unset; with "t1" the name "X" becomes "t1.X".
    if (ns == nullptr || ns[0] == '\0') {
        return std::string(name);
    }
    std::string system(ns);
    system += '.';
    system += name;
    return system;
}
