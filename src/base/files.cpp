#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "base/string_table.h"

namespace {

std::mutex g_mutex;
std::filesystem::path g_programFolderOverride;
WriteFaultHook g_writeFault;

std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::filesystem::path ProgramFolder() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_programFolderOverride.empty()) return g_programFolderOverride;
    }
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

void SetProgramFolderForTesting(const std::filesystem::path& folder) {
    std::lock_guard lock(g_mutex);
    g_programFolderOverride = folder;
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0' || c == ':') return false;
    return true;
}

std::optional<std::filesystem::path> JoinPlainFileName(const std::filesystem::path& folder,
                                                       std::string_view name) {
    if (!IsPlainFileName(name)) return std::nullopt;
    return folder / std::filesystem::path(std::string(name));
}

std::filesystem::path PathFromStored(std::string_view stored) {
    std::string s(stored);
    if (s.find('/') == std::string::npos)
        for (char& c : s)
            if (c == '\\') c = '/';
    return std::filesystem::path(s);
}

bool IsRegularFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool IsOpenError(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::permission_denied ||
           ec == std::errc::operation_not_permitted || ec == std::errc::is_a_directory ||
           ec == std::errc::not_a_directory || ec == std::errc::read_only_file_system ||
           ec == std::errc::filename_too_long;
}

namespace {

// The regular-file open of OpenRegularFile and OpenRegularFileAt.
int OpenRegular(int folder, const char* name, int flags, std::uint64_t& size, std::error_code& ec) {
    ec.clear();
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0) {
        ec = LastError();
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ec = S_ISREG(st.st_mode) ? LastError() : std::make_error_code(std::errc::invalid_argument);
        ::close(fd);
        return -1;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// Reads an open file whole and closes it: straight into the vector, the size from fstat,
// grown if the file grew meanwhile (up to the limit).
bool ReadOpenFile(int fd, std::uint64_t size, std::uint64_t limit, std::vector<std::uint8_t>& out,
                  std::error_code& ec) {
    if (size > limit) {
        ::close(fd);
        ec = std::make_error_code(std::errc::file_too_large);
        return false;
    }
    out.resize(static_cast<std::size_t>(size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = LastError();
            ::close(fd);
            out.clear();
            return false;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (used > limit) {
            ::close(fd);
            out.clear();
            ec = std::make_error_code(std::errc::file_too_large);
            return false;
        }
    }
    ::close(fd);
    out.resize(used);
    return true;
}

}  // namespace

int OpenRegularFile(const std::filesystem::path& path, std::uint64_t& size, std::error_code& ec) {
    return OpenRegular(AT_FDCWD, path.c_str(), 0, size, ec);
}

int OpenFolder(const std::filesystem::path& folder, std::error_code& ec) {
    ec.clear();
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        ec = LastError();
    return fd;
}

int OpenRegularFileAt(int folder, std::string_view name, std::uint64_t& size, std::error_code& ec) {
    if (!IsPlainFileName(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return -1;
    }
    return OpenRegular(folder, std::string(name).c_str(), O_NOFOLLOW, size, ec);
}

bool ReadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                   std::error_code& ec) {
    return ReadFileBytes(path, out, UINT64_MAX, ec);
}

bool ReadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                   std::uint64_t limit, std::error_code& ec) {
    std::uint64_t size = 0;
    const int fd = OpenRegularFile(path, size, ec);
    return fd >= 0 && ReadOpenFile(fd, size, limit, out, ec);
}

bool ReadFileBytesAt(int folder, std::string_view name, std::vector<std::uint8_t>& out,
                     std::uint64_t limit, std::error_code& ec) {
    std::uint64_t size = 0;
    const int fd = OpenRegularFileAt(folder, name, size, ec);
    return fd >= 0 && ReadOpenFile(fd, size, limit, out, ec);
}

std::string FileTooLargeMessage(const std::filesystem::path& path, std::uint64_t limit) {
    const std::string size = limit % (1024 * 1024) == 0
                                 ? std::to_string(limit / (1024 * 1024)) + " MB"
                                 : std::to_string(limit) + " bytes";
    return FormatString(kIdsFileTooLarge, path.string().c_str(), size.c_str());
}

std::string WriteTemporaryFileAt(int folder, const std::string& name,
                                 const std::filesystem::path& hookPath,
                                 std::span<const std::uint8_t> bytes, std::error_code& ec) {
    ec.clear();
    RemoveLeftoversOfDeadWriters(folder);
    mode_t mode = 0666;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, 0) == 0)
        mode = st.st_mode & 07777;
    std::string tmp;
    const int fd = CreateTemporaryFileAt(folder, name, "tmp", mode, tmp, ec);
    if (fd < 0)
        return {};
    auto fail = [&](std::error_code e) {
        ec = e;
        ::close(fd);
        ::unlinkat(folder, tmp.c_str(), 0);
        return std::string();
    };
    WriteFaultHook hook;
    {
        std::lock_guard lock(g_mutex);
        hook = g_writeFault;
    }
    if (hook) {
        if (auto e = hook(hookPath))
            return fail(e);
    }
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(LastError());
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(LastError());
    if (::close(fd) != 0) {
        ec = LastError();
        ::unlinkat(folder, tmp.c_str(), 0);
        return {};
    }
    return tmp;
}

namespace {

// Field 22 of /proc/<pid>/stat, the process's start time since boot; "" when it is not running.
std::string StartTimeOf(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string stat;
    if (!in || !std::getline(in, stat))
        return {};
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return {};
    std::size_t at = end + 1;  // the blank before field 3
    for (int field = 3; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
    if (at == std::string::npos)
        return {};
    const std::size_t stop = stat.find(' ', at + 1);
    return stat.substr(at + 1, stop == std::string::npos ? std::string::npos : stop - at - 1);
}

// This process's start time, found again in a child made by fork.
std::string OwnStartTime() {
    static pid_t pid = 0;
    static std::string start;
    std::lock_guard lock(g_mutex);
    if (pid != ::getpid()) {
        pid = ::getpid();
        start = StartTimeOf(std::to_string(pid));
    }
    return start;
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string RandomHexText() {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != sizeof random)
        random =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random));
    return text;
}

std::string TemporaryName(const std::string& name, const char* kind) {
    return "." + name + "." + kind + std::to_string(::getpid()) + "-" + OwnStartTime() + "-" +
           RandomHexText();
}

int CreateTemporaryFileAt(int folder, const std::string& name, const char* kind, mode_t mode,
                          std::string& created, std::error_code& ec) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        created = TemporaryName(name, kind);
        const int fd = ::openat(folder, created.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    ec = LastError();
    created.clear();
    return -1;
}

bool IsLeftoverOfDeadWriter(std::string_view file) {
    if (file.size() < 2 || file.front() != '.')
        return false;
    for (const std::string_view kind : {".tmp", ".old"}) {
        const std::size_t at = file.rfind(kind);
        if (at == std::string_view::npos || at < 2)
            continue;
        // <pid>-<start>-<16 hex>, or the earlier <pid>-<count>
        const std::string_view rest = file.substr(at + kind.size());
        const std::size_t dash = rest.find('-');
        if (dash == std::string_view::npos || !AllDigits(rest.substr(0, dash)))
            continue;
        const std::string pid(rest.substr(0, dash));
        const std::string_view tail = rest.substr(dash + 1);
        const std::size_t second = tail.find('-');
        if (second == std::string_view::npos) {
            if (!AllDigits(tail))
                continue;
            // This form was made by no running writer of this build: only its pid tells.
            return pid == std::to_string(::getpid()) || StartTimeOf(pid).empty();
        }
        const std::string_view hex = tail.substr(second + 1);
        if (!AllDigits(tail.substr(0, second)) || hex.size() != 16 ||
            !std::all_of(hex.begin(), hex.end(),
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            continue;
        return StartTimeOf(pid) != tail.substr(0, second);
    }
    return false;
}

void RemoveLeftoversOfDeadWriters(int folder) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] == '.' && IsLeftoverOfDeadWriter(entry->d_name))
            leftovers.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& file : leftovers) {
        struct stat st {};
        if (::fstatat(folder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(folder, file.c_str(), 0);
    }
}

std::string WhyNotWritten(const std::error_code& ec) {
    if (ec.category() != std::generic_category() && ec.category() != std::system_category())
        return FormatString(kIdsWhyOther, ec.message().c_str());
    switch (ec.value()) {
        case EISDIR:
            return LoadString(kIdsWhyFolderInTheWay);
        case ENOENT:
        case ENOTDIR:
            return LoadString(kIdsWhyNoFolder);
        case ENOSPC:
        case EDQUOT:
            return LoadString(kIdsWhyDiskFull);
        case EACCES:
        case EPERM:
            return LoadString(kIdsWhyNoRight);
        case EROFS:
            return LoadString(kIdsWhyReadOnly);
        case EFBIG:
            return LoadString(kIdsWhyTooLarge);
        case ELOOP:
            return LoadString(kIdsWhyLink);
        case ENXIO:
            return LoadString(kIdsWhyNotAFile);
        case EEXIST:
            return LoadString(kIdsWhyNamedTwice);
        case ENAMETOOLONG:
            return LoadString(kIdsWhyNameTooLong);
        case EIO:
            return LoadString(kIdsWhyDiskError);
        default:
            return FormatString(kIdsWhyOther, ec.message().c_str());
    }
}

std::string CannotWriteMessage(const std::string& file, const std::error_code& ec) {
    return FormatString(kIdsWriteRefused, file.c_str(), WhyNotWritten(ec).c_str());
}

namespace {

// The atomic write of a name under an open folder; hookPath is what the test hook sees.
bool WriteAtomicIn(int folder, const std::string& name, const std::filesystem::path& hookPath,
                   std::span<const std::uint8_t> bytes, std::error_code& ec) {
    const std::string tmp = WriteTemporaryFileAt(folder, name, hookPath, bytes, ec);
    if (tmp.empty())
        return false;
    if (::renameat(folder, tmp.c_str(), folder, name.c_str()) != 0) {
        ec = LastError();
        ::unlinkat(folder, tmp.c_str(), 0);
        return false;
    }
    return true;
}

}  // namespace

bool WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     std::error_code& ec) {
    const int folder =
        OpenFolder(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."), ec);
    if (folder < 0)
        return false;
    const bool ok = WriteAtomicIn(folder, path.filename().string(), path, bytes, ec);
    ::close(folder);
    return ok;
}

bool WriteFileAtomicAt(int folder, std::string_view name, std::string_view bytes,
                       std::error_code& ec) {
    if (!IsPlainFileName(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    return WriteAtomicIn(
        folder, std::string(name), std::string(name),
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), ec);
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                     std::error_code& ec) {
    return WriteFileAtomic(
        path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), ec);
}

void SetWriteFaultHookForTesting(WriteFaultHook hook) {
    std::lock_guard lock(g_mutex);
    g_writeFault = std::move(hook);
}
