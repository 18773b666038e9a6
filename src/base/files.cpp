#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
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
    const std::string tmp = TemporaryName(name, "tmp");
    mode_t mode = 0666;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, 0) == 0)
        mode = st.st_mode & 07777;
    const int fd =
        ::openat(folder, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        ec = LastError();
        return {};
    }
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

std::string TemporaryName(const std::string& name, const char* kind) {
    static std::atomic<unsigned> counter{0};
    return "." + name + "." + kind + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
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
