/*
 * Makes and reads the mark that ties the files of one save together. A stamp from NewSaveStamp
 * becomes a file's first line through SaveStampLine; SaveStampOf takes it back from the first
 * bytes, and FindMixedSave compares the results. An unreadable file and an unmarked one both give
 * an empty stamp.
 */
#include "conntest/ct_save_stamp.h"

#include <unistd.h>

#include <cctype>
#include <cstdint>

#include "base/files.h"

namespace {

constexpr const char* kPrefix = "; save ";
constexpr std::size_t kStampDigits = 16;

}  // namespace

std::string NewSaveStamp() {
    return RandomHexText();
}

std::string SaveStampLine(const std::string& stamp) {
    return kPrefix + stamp;
}

std::string SaveStampOf(const std::filesystem::path& file) {
    std::uint64_t size = 0;
    std::error_code ec;
    const int fd = OpenRegularFile(file, size, ec);
    if (fd < 0)
        return {};
    const std::string prefix = kPrefix;
    char head[64] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    // 7 characters of prefix and 16 digits make 23, so head[23] is the first character after the
    // mark; a file ending right there passes too.
    const std::size_t want = prefix.size() + kStampDigits;
    if (n < static_cast<ssize_t>(want) || std::string(head, prefix.size()) != prefix)
        return {};
    const std::string stamp(head + prefix.size(), kStampDigits);
    for (char c : stamp)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    const char end = static_cast<std::size_t>(n) > want ? head[want] : '\r';
    return end == '\r' || end == '\n' ? stamp : std::string();
}

bool FindMixedSave(const std::vector<StampedFile>& files, std::string& first, std::string& other) {
    const StampedFile* stamped = nullptr;
    for (const StampedFile& file : files) {
        if (file.stamp.empty())
            continue;
        if (!stamped) {
            // Comparing with the first mark is enough: if none differs from it, all are equal.
            stamped = &file;
        } else if (file.stamp != stamped->stamp) {
            first = stamped->file;
            other = file.file;
            return true;
        }
    }
    return false;
}
