/*
 * Turns exported calls and command strings into single runs of an Updater. CheckUpdate and Update
 * each build a fresh one over the host's link and platform, so no updater state carries over
 * between calls. The RunCommand functions match a prefix, parse an optional number, and pass the
 * remaining text on as the folder. RunCommandWithString builds no updater and only reads the
 * stored error text.
 */
#include "firmware_update/operations.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "firmware_update/error_text.h"
#include "firmware_update/updater.h"

namespace rivetta {

namespace {

// A null folder becomes an empty path, as a path cannot be built from a null pointer.
std::filesystem::path FolderOf(const char* folder) {
    return folder ? std::filesystem::path(folder) : std::filesystem::path();
}

// text starts with prefix: the rest after it.
std::optional<const char*> After(const char* text, std::string_view prefix) {
    // The comparison stops at the end of a shorter text, so a text shorter than the prefix is just
    // a mismatch.
    if (std::strncmp(text, prefix.data(), prefix.size()) != 0)
        return std::nullopt;
    return text + prefix.size();
}

// An unsigned number in C notation followed directly by a comma; the folder is the rest.
std::optional<unsigned long long> NumberThenFolder(const char* text, const char*& folder) {
    // strtoull would skip blanks and accept a sign, turning "-1" into a huge number, so the first
    // character must be a digit.
    if (*text < '0' || *text > '9')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    // Base 0 takes decimal, 0x hexadecimal and leading-zero octal: "0x0A,/fw" gives 10 and the
    // folder "/fw".
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (end == text || *end != ',')
        return std::nullopt;
    folder = end + 1;
    // An overflowing number is kept as the largest value, so the callers' range checks still see
    // it as too large.
    return errno == ERANGE ? ULLONG_MAX : value;
}

// Out-of-range numbers become a type that is refused as a parameter.
int TypeOf(unsigned long long value) {
    // Checked before narrowing, since 0x100000001 cut to 32 bits would pass as type 1.
    return value > 14 ? 0 : static_cast<int>(value);
}

}  // namespace

int CheckUpdate(Host& host, std::uint32_t* need, std::uint32_t* info, int type,
                const char* folder) {
    Updater updater(host.link, host.platform);
    return updater.CheckUpdate(need, type, FolderOf(folder), info) ? 1 : 0;
}

int Update(Host& host, std::function<void(int)> callback, int start, int end, int type,
           const char* folder, std::uint32_t* detail, std::optional<std::uint32_t> singleId) {
    Updater updater(host.link, host.platform);
    // Must be taken before the callback is moved into Progress; afterwards it no longer tells
    // whether one was given.
    const bool withCallback = static_cast<bool>(callback);
    Progress progress(std::move(callback), start, end);
    return updater.Update(std::move(progress), withCallback, start, end, type, FolderOf(folder),
                          singleId, detail)
               ? 1
               : 0;
}

int RunCommand(Host& host, const char* text) {
    if (!text)
        return 0;
    const char* folder = nullptr;
    // The comma is part of each prefix, so "Update," does not match "UpdateEx," and the order of
    // the tests is free.
    if (auto rest = After(text, "UpdateEx,")) {
        const auto type = NumberThenFolder(*rest, folder);
        return type ? Update(host, {}, 0, 100, TypeOf(*type), folder, nullptr) : 0;
    }
    if (auto rest = After(text, "UpdateOne,")) {
        const auto id = NumberThenFolder(*rest, folder);
        if (!id)
            return 0;
        // An id beyond 32 bits names no entry.
        const std::uint32_t single =
            *id > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<std::uint32_t>(*id);
        return Update(host, {}, 0, 100, 1, folder, nullptr, single);
    }
    if (auto rest = After(text, "Update,"))
        return Update(host, {}, 0, 100, 1, *rest, nullptr);
    return 0;
}

int RunCommandWithDword(Host& host, const char* text, std::uint32_t* value) {
    if (!text)
        return 0;
    const char* folder = nullptr;
    std::uint32_t need = 0;
    if (auto rest = After(text, "CheckUpdateAndGetInfo,")) {
        const auto type = NumberThenFolder(*rest, folder);
        if (!type)
            return 0;
        std::uint32_t info = 0;
        if (CheckUpdate(host, &need, &info, TypeOf(*type), folder) != 1)
            return 0;
        // The top bit of the answer carries the need flag, so an info word already using it cannot
        // be reported. Info 0x102 with need 1 gives 0x80000102, without need 0x102.
        if (info & 0x80000000u)
            return 0;
        if (value)
            *value = info | (need == 1 ? 0x80000000u : 0);
        return 1;
    }
    int result = 0;
    if (auto rest = After(text, "CheckUpdateEx,")) {
        const auto type = NumberThenFolder(*rest, folder);
        if (!type)
            return 0;
        result = CheckUpdate(host, &need, nullptr, TypeOf(*type), folder);
    } else if (auto rest = After(text, "CheckUpdate,")) {
        result = CheckUpdate(host, &need, nullptr, 1, *rest);
    } else {
        return 0;
    }
    // The caller's value is written only on success and otherwise keeps what it held.
    if (result == 1 && value)
        *value = need;
    return result;
}

int RunCommandWithString(const char* text, char* buffer, int size) {
    if (!text || !buffer || size <= 0)
        return 0;
    std::string answer;
    if (std::strcmp(text, "GetErrorInformation") == 0) {
        answer = ErrorText();
    } else if (std::strcmp(text, "GetErrorReason") == 0) {
        answer = ErrorReason();
    } else {
        return 0;
    }
    // Strictly smaller, to leave room for the final zero: a text of 1024 characters needs a size
    // of 1025. A text that does not fit is refused, not cut, and the buffer stays untouched.
    if (answer.size() >= static_cast<std::size_t>(size))
        return 0;
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    std::memcpy(buffer, answer.data(), answer.size());
    return 1;
}

}  // namespace rivetta
