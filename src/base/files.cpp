#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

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

bool HasDriveLetter(std::string_view stored) {
    return stored.size() >= 2 && std::isalpha(static_cast<unsigned char>(stored[0])) &&
           stored[1] == ':';
}

bool IsRegularFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::error_code NotARegularFile(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return LastError();
    return std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory
                                                    : std::errc::no_such_device_or_address);
}

bool IsOpenError(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::permission_denied ||
           ec == std::errc::operation_not_permitted || ec == std::errc::is_a_directory ||
           ec == std::errc::not_a_directory || ec == std::errc::read_only_file_system ||
           ec == std::errc::filename_too_long;
}

namespace {

// The regular-file open of OpenRegularFile and OpenRegularFileAt.
int OpenRegular(int folder, const char* name, int flags, std::uint64_t& size, std::error_code& ec,
                struct stat* status = nullptr) {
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
    if (status)
        *status = st;
    return fd;
}

// Reads an open file whole and closes it (or hands it to keepOpen once read): straight into
// the vector, the size from fstat, grown if the file grew meanwhile (up to the limit).
bool ReadOpenFile(int fd, std::uint64_t size, std::uint64_t limit, std::vector<std::uint8_t>& out,
                  std::error_code& ec, int* keepOpen = nullptr) {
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
    if (keepOpen)
        *keepOpen = fd;
    else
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

int OpenRegularFileAt(int folder, std::string_view name, std::uint64_t& size, std::error_code& ec,
                      struct stat* status) {
    if (!IsPlainFileName(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return -1;
    }
    return OpenRegular(folder, std::string(name).c_str(), O_NOFOLLOW, size, ec, status);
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
                     std::uint64_t limit, std::error_code& ec, struct stat* status,
                     int* keepOpen) {
    std::uint64_t size = 0;
    const int fd = OpenRegularFileAt(folder, name, size, ec, status);
    return fd >= 0 && ReadOpenFile(fd, size, limit, out, ec, keepOpen);
}

std::string FileTooLargeMessage(const std::filesystem::path& path, std::uint64_t limit) {
    const std::string size = limit % (1024 * 1024) == 0
                                 ? std::to_string(limit / (1024 * 1024)) + " MB"
                                 : std::to_string(limit) + " bytes";
    return FormatString(kIdsFileTooLarge, path.string().c_str(), size.c_str());
}

namespace {

bool AllHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// FNV-1a over the parts of a temporary name, each closed by a byte no text holds.
std::uint32_t NameCheck(std::string_view name, std::string_view kind, std::string_view random) {
    std::uint32_t hash = 2166136261u;
    for (const std::string_view part : {name, kind, random}) {
        for (const char c : part) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 16777619u;
        }
        hash ^= 0xffu;
        hash *= 16777619u;
    }
    return hash;
}

constexpr std::size_t kRandomDigits = 16;
constexpr std::size_t kCheckDigits = 8;
// "~<random>~<check>"
constexpr std::size_t kTailSize = 1 + kRandomDigits + 1 + kCheckDigits;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while the name under the folder is the file of that status.
bool NameHolds(int folder, const std::string& name, const struct stat& file) {
    struct stat named {};
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(named, file);
}

// A lock on the whole open file: a sweep's exclusive one, never waited for; a writer's
// shared one, waited for a while, as a sweep holds the file a moment (another program's lock
// on a file that stands at a name may be held longer: the writer then gives up).
bool LockWholeFile(int fd, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    for (int attempt = 0;; ++attempt) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (!wait || (errno != EAGAIN && errno != EACCES) || attempt == 1000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// True when both open files hold the same bytes.
bool SameBytes(int a, int b) {
    struct stat sa {}, sb {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size)
        return false;
    char bufferA[16384], bufferB[16384];
    for (off_t at = 0; at < sa.st_size;) {
        const ssize_t n = ::pread(a, bufferA, sizeof bufferA, at);
        if (n <= 0 || ::pread(b, bufferB, static_cast<std::size_t>(n), at) != n ||
            std::memcmp(bufferA, bufferB, static_cast<std::size_t>(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

// True when a process other than the caller holds a lock on any part of the open file.
bool LockedByAnother(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// Opens a file of the temporary form and takes the sweep's lock on it: an exclusive one on a
// file this process may write; on one it may only read, a shared one while no other process
// holds any lock (a new version's writer holds an exclusive lock, a second link's writer a
// shared one; either waits for the sweep's lock to go, then finds the name gone). -1 when the
// file is held, or cannot be opened or locked.
int OpenUnheld(int folder, const std::string& file) {
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(folder, file.c_str(), O_RDWR | kFlags);
    if (fd >= 0)
        return LockWholeFile(fd, F_WRLCK, false) ? fd : (::close(fd), -1);
    if (errno != EACCES || (fd = ::openat(folder, file.c_str(), O_RDONLY | kFlags)) < 0)
        return -1;
    if (LockWholeFile(fd, F_RDLCK, false) && !LockedByAnother(fd))
        return fd;
    ::close(fd);
    return -1;
}

// Removes a file of the temporary form when no writer holds it: under the sweep's own lock,
// so that no writer takes it meanwhile; an old version only while it is no only copy.
void RemoveIfDead(int folder, const std::string& file, const std::string& target, bool old) {
    const int fd = OpenUnheld(folder, file);
    if (fd < 0)
        return;
    struct stat st {};
    bool dead = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && NameHolds(folder, file, st);
    if (dead && old) {
        const int current =
            ::openat(folder, target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat now {};
        dead = current >= 0 && ::fstat(current, &now) == 0 && S_ISREG(now.st_mode) &&
               (SameFile(now, st) || SameBytes(fd, current));
        if (current >= 0)
            ::close(current);
    }
    if (dead)
        ::unlinkat(folder, file.c_str(), 0);
    ::close(fd);
}

}  // namespace

HeldFile::HeldFile(HeldFile&& other) noexcept
    : m_folder(other.m_folder), m_fd(other.m_fd), m_name(std::move(other.m_name)) {
    other.m_fd = -1;
    other.m_name.clear();
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_folder = other.m_folder;
        m_fd = other.m_fd;
        m_name = std::move(other.m_name);
        other.m_fd = -1;
        other.m_name.clear();
    }
    return *this;
}

bool HeldFile::HoldOpenFile(short type, std::error_code& ec) {
    // Where the system has no such locks, no sweep can take one either: nothing is removed.
    if (!LockWholeFile(m_fd, type, true) && errno != EINVAL && errno != ENOLCK &&
        errno != EOPNOTSUPP) {
        ec = LastError();
        return false;
    }
    return true;
}

bool HeldFile::Create(int folder, const std::string& name, const char* kind, mode_t mode,
                      std::error_code& ec, bool exactMode) {
    Close();
    ec.clear();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string made = TemporaryName(name, kind);
        const int fd = ::openat(folder, made.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            ec = LastError();
            return false;
        }
        m_folder = folder;
        m_fd = fd;
        m_name = made;
        // Exclusive: a sweep that may only read the file tells it held by any lock.
        if (!HoldOpenFile(F_WRLCK, ec)) {
            Remove();
            return false;
        }
        // No other writer makes the name: a file no name holds was taken by a sweep before
        // it was held, and no sweep takes it once it is.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            // The umask may have taken bits of the mode.
            if (!exactMode || (st.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0)
                return true;
            ec = LastError();
            Remove();
            return false;
        }
        Close();
    }
    ec = std::make_error_code(std::errc::file_exists);
    return false;
}

bool HeldFile::Link(int folder, const std::string& name, std::error_code& ec, int opened) {
    Close();
    ec.clear();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = attempt == 0 && opened >= 0
                           ? opened
                           : ::openat(folder, name.c_str(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            ec = LastError();
            return false;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ec = NotARegularFile(st);
            ::close(fd);
            return false;
        }
        m_folder = folder;
        m_fd = fd;
        // Held before the second name exists, so that no sweep finds it unheld.
        if (!HoldOpenFile(F_RDLCK, ec)) {
            Close();
            return false;
        }
        m_name = TemporaryName(name, "old");
        if (::linkat(folder, name.c_str(), folder, m_name.c_str(), 0) != 0) {
            const int error = errno;
            m_name.clear();
            Close();
            if (error == EEXIST)
                continue;
            ec = std::error_code(error, std::generic_category());
            return false;
        }
        if (NameHolds(folder, m_name, st))
            return true;
        // The name was replaced between the open and the link: the link is of another file.
        ::unlinkat(folder, m_name.c_str(), 0);
        m_name.clear();
        Close();
    }
    ec = std::make_error_code(std::errc::file_exists);
    return false;
}

void HeldFile::Remove() {
    // The name is this file's while it is held: no sweep removes or reuses it.
    if (m_fd >= 0 && !m_name.empty())
        ::unlinkat(m_folder, m_name.c_str(), 0);
    Close();
}

void HeldFile::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_name.clear();
}

bool WriteTemporaryFile(int folder, const std::string& name,
                        const std::filesystem::path& hookPath,
                        std::span<const std::uint8_t> bytes, HeldFile& file, std::error_code& ec,
                        const struct stat* target) {
    ec.clear();
    // The permissions of the file that stands at the name, never of a link's target, and
    // never its set-user-id or set-group-id bits; the default ones (after the umask) else.
    struct stat st {};
    if (!target && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        st = {};
    const struct stat& at = target ? *target : st;
    const bool regular = S_ISREG(at.st_mode);
    if (!file.Create(folder, name, "tmp", regular ? at.st_mode & 0777 : 0666, ec, regular))
        return false;
    auto fail = [&](std::error_code e) {
        ec = e;
        file.Remove();
        return false;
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
        const ssize_t n = ::write(file.Descriptor(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(LastError());
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(file.Descriptor()) != 0)
        return fail(LastError());
    return true;
}

std::string WriteTemporaryFileAt(int folder, const std::string& name,
                                 const std::filesystem::path& hookPath,
                                 std::span<const std::uint8_t> bytes, std::error_code& ec) {
    HeldFile file;
    if (!WriteTemporaryFile(folder, name, hookPath, bytes, file, ec))
        return {};
    return file.Name();
}

std::string RandomHexText() {
    // Drawn from the system's random source a batch at a time, by each thread; a forked
    // child draws its own.
    thread_local std::uint64_t batch[32];
    thread_local std::size_t left = 0;
    static std::once_flag atFork;
    std::call_once(atFork, [] { ::pthread_atfork(nullptr, nullptr, [] { left = 0; }); });
    if (left == 0 && ::getrandom(batch, sizeof batch, 0) == sizeof batch)
        left = std::size(batch);
    std::uint64_t random = left > 0 ? batch[--left] : 0;
    if (random == 0)
        random =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random));
    return text;
}

std::string TemporaryName(const std::string& name, const char* kind) {
    const std::string random = RandomHexText();
    char check[kCheckDigits + 1];
    std::snprintf(check, sizeof check, "%08x",
                  static_cast<unsigned>(NameCheck(name, kind, random)));
    return "." + name + "." + kind + "~" + random + "~" + check;
}

bool IsTemporaryName(std::string_view file, std::string* target, std::string* kind) {
    // ".NAME.KIND~<random>~<check>", NAME not empty, KIND three letters
    if (file.size() < 2 + 4 + kTailSize || file.front() != '.')
        return false;
    const std::string_view tail = file.substr(file.size() - kTailSize);
    const std::string_view random = tail.substr(1, kRandomDigits);
    const std::string_view check = tail.substr(2 + kRandomDigits);
    const std::string_view kindPart = file.substr(file.size() - kTailSize - 3, 3);
    const std::string_view name = file.substr(1, file.size() - kTailSize - 5);
    if (tail[0] != '~' || tail[1 + kRandomDigits] != '~' || !AllHex(random) || !AllHex(check) ||
        file[file.size() - kTailSize - 4] != '.' || (kindPart != "tmp" && kindPart != "old"))
        return false;
    char expected[kCheckDigits + 1];
    std::snprintf(expected, sizeof expected, "%08x",
                  static_cast<unsigned>(NameCheck(name, kindPart, random)));
    if (check != expected)
        return false;
    if (target)
        *target = name;
    if (kind)
        *kind = kindPart;
    return true;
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
    struct Found {
        std::string file, target, kind;
    };
    std::vector<Found> found;
    while (const dirent* entry = ::readdir(dir)) {
        Found f;
        if (entry->d_name[0] == '.' && IsTemporaryName(entry->d_name, &f.target, &f.kind)) {
            f.file = entry->d_name;
            found.push_back(std::move(f));
        }
    }
    ::closedir(dir);
    for (const Found& f : found) RemoveIfDead(folder, f.file, f.target, f.kind == "old");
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
                   std::span<const std::uint8_t> bytes, std::error_code& ec, Leftovers leftovers) {
    if (leftovers == Leftovers::kRemove)
        RemoveLeftoversOfDeadWriters(folder);
    HeldFile tmp;
    if (!WriteTemporaryFile(folder, name, hookPath, bytes, tmp, ec))
        return false;
    if (::renameat(folder, tmp.Name().c_str(), folder, name.c_str()) != 0) {
        ec = LastError();
        tmp.Remove();
        return false;
    }
    return true;
}

}  // namespace

bool WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     std::error_code& ec, Leftovers leftovers) {
    const int folder =
        OpenFolder(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."), ec);
    if (folder < 0)
        return false;
    const bool ok = WriteAtomicIn(folder, path.filename().string(), path, bytes, ec, leftovers);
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
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), ec,
        Leftovers::kRemove);
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                     std::error_code& ec, Leftovers leftovers) {
    return WriteFileAtomic(
        path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), ec,
        leftovers);
}

void SetWriteFaultHookForTesting(WriteFaultHook hook) {
    std::lock_guard lock(g_mutex);
    g_writeFault = std::move(hook);
}
