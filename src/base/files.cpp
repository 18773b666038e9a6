#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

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

int OpenRegularFile(const std::filesystem::path& path, std::uint64_t& size, std::error_code& ec) {
    ec.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

bool ReadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                   std::error_code& ec) {
    std::uint64_t size = 0;
    const int fd = OpenRegularFile(path, size, ec);
    if (fd < 0) return false;
    // Read straight into the vector: the size from fstat, grown if the file grew meanwhile.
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
    }
    ::close(fd);
    out.resize(used);
    return true;
}

bool WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     std::error_code& ec) {
    ec.clear();
    static std::atomic<unsigned> counter{0};
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string tmpName = ".";
    tmpName.append(path.filename().string());
    tmpName.append(".tmp");
    tmpName.append(std::to_string(::getpid()));
    tmpName.push_back('-');
    tmpName.append(std::to_string(counter.fetch_add(1)));
    const auto tmp = folder / tmpName;
    mode_t mode = 0666;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        ec = LastError();
        return false;
    }
    auto fail = [&](std::error_code e) {
        ec = e;
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    };
    WriteFaultHook hook;
    {
        std::lock_guard lock(g_mutex);
        hook = g_writeFault;
    }
    if (hook) {
        if (auto e = hook(path)) return fail(e);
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
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ec = LastError();
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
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
