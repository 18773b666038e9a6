/*
 * Replaces a group of files and undoes the replacements when one of them fails. AddAt writes the
 * new bytes to a temporary file beside each target, so nothing visible changes until Commit.
 * Commit first keeps every existing target under a second name, then renames the temporaries into
 * place one after the other. On a failure Restore walks back over the entries already placed, and
 * what it could not put back is recorded in m_notPutBack.
 */
#include "base/file_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <span>
#include <utility>

#include "base/files.h"

namespace {

std::mutex g_hookMutex;
CFileSetWrite::FaultHook g_hook;

// Must be called before any other call can change errno.
std::error_code LastError() {
    return std::error_code(errno, std::generic_category());
}

std::error_code Injected(const char* step, const std::string& name) {
    // The mutex stays locked while the hook runs, so a hook must not set another hook or commit a
    // set itself: it would lock the same mutex twice.
    std::lock_guard lock(g_hookMutex);
    return g_hook ? g_hook(step, name) : std::error_code();
}

// A copy of the regular file at name under a new held name beside it, written and fsynced,
// with the file's owner and permissions (never its set-user-id or set-group-id bits): put back,
// it is the file it was to whoever uses it. False with ec set and nothing left behind, also
// when the owner cannot be given to the copy.
bool CopyBeside(int folder, const std::string& name, HeldFile& copy, std::error_code& ec) {
    // O_NONBLOCK keeps the open from waiting for a writer when a FIFO stands at the name; the type
    // is checked right after.
    const int in = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        ec = LastError();
        return false;
    }
    struct stat st {};
    ec.clear();
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        ec = NotARegularFile(st);
    else
        ec = Injected("copy", name);
    if (ec) {
        ::close(in);
        return false;
    }
    const mode_t mode = st.st_mode & 0777;
    bool ok = copy.Create(folder, name, "old", mode, ec);
    const int out = copy.Descriptor();
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take fewer bytes than asked, so done advances until the block is out. A result
        // of 0 counts as a failure, which keeps the loop from spinning.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w;
        }
    }
    struct stat made {};
    // The owner is changed only where it differs, as giving a file away usually needs privileges.
    // fchmod then sets the exact bits whatever the umask left, and fsync comes last so that it
    // follows all the changes.
    ok = ok && ::fstat(out, &made) == 0 &&
         ((made.st_uid == st.st_uid && made.st_gid == st.st_gid) ||
          ::fchown(out, st.st_uid, st.st_gid) == 0) &&
         ::fchmod(out, mode) == 0 && ::fsync(out) == 0;
    // The error of a failed Create stays in ec. For a held copy errno is read before Remove can
    // change it.
    if (!ok && copy.IsHeld()) {
        ec = LastError();
        copy.Remove();
    }
    ::close(in);
    return ok;
}

}  // namespace

void CFileSetWrite::SetFaultHookForTesting(FaultHook hook) {
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

CFileSetWrite::~CFileSetWrite() {
    // The entries refer to their folders by the descriptors closed below, so their files have to
    // go first.
    RemoveTemporaries();
    for (const SetFolder& folder : m_folders) ::close(folder.fd);
}

bool CFileSetWrite::Add(const std::filesystem::path& folder, const std::string& name,
                        std::string_view bytes, std::error_code& ec) {
    const int fd = Folder(folder, ec);
    return fd >= 0 && AddAt(fd, name, bytes, ec);
}

int CFileSetWrite::AddFolder(int fd, const struct stat& st, std::filesystem::path path) {
    // Device and inode identify a folder, so one reached by two spellings or through a caller's
    // descriptor is swept only once per set.
    const bool swept = std::any_of(m_folders.begin(), m_folders.end(), [&](const SetFolder& f) {
        return f.device == st.st_dev && f.inode == st.st_ino;
    });
    if (!swept)
        RemoveLeftoversOfDeadWriters(fd);
    // From here on the set owns fd, and the destructor closes it.
    m_folders.push_back({std::move(path), fd, st.st_dev, st.st_ino});
    return fd;
}

int CFileSetWrite::Folder(const std::filesystem::path& path, std::error_code& ec) {
    ec.clear();
    // A bare file name has an empty parent path, which means the current folder.
    const std::filesystem::path folder = path.empty() ? std::filesystem::path(".") : path;
    // Matches the spelling only. Another spelling of the same folder gets a descriptor of its own,
    // and AddAt still finds duplicates across the two.
    for (const SetFolder& known : m_folders)
        if (known.path.native() == folder.native())
            return known.fd;
    const int fd = OpenFolder(folder, ec);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ec = LastError();
        ::close(fd);
        return -1;
    }
    return AddFolder(fd, st, folder);
}

// A missing target is no error: exists is false and st is zeroed. The link itself is examined, not
// what it points to, so a symbolic link is refused rather than replaced by the later rename.
std::error_code CFileSetWrite::CheckTarget(int folder, const std::string& name, bool& exists,
                                           struct stat& st) {
    exists = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists) {
        st = {};
        return errno == ENOENT ? std::error_code() : LastError();
    }
    if (S_ISDIR(st.st_mode))
        return std::make_error_code(std::errc::is_a_directory);
    if (S_ISLNK(st.st_mode))
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    if (!S_ISREG(st.st_mode))
        return std::make_error_code(std::errc::no_such_device_or_address);
    return {};
}

bool CFileSetWrite::AddAt(int folder, const std::string& name, std::string_view bytes,
                          std::error_code& ec, const struct stat* target, int targetFd) {
    // targetFd belongs to this call from the start: Owned closes it on every early return until
    // the entry takes it over.
    struct Owned {
        int fd;
        ~Owned() {
            if (fd >= 0)
                ::close(fd);
        }
    } owned{targetFd};
    ec.clear();
    if (!IsPlainFileName(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    auto own = std::find_if(m_folders.begin(), m_folders.end(),
                            [&](const SetFolder& f) { return f.fd == folder; });
    if (own == m_folders.end()) {
        // A descriptor of the caller's: the set keeps a copy of its own.
        struct stat st {};
        if (::fstat(folder, &st) != 0) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return false;
        }
        const int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            ec = LastError();
            return false;
        }
        // The empty path never matches in Folder, which turns an empty request into "." before it
        // compares.
        AddFolder(fd, st, {});
        // AddFolder may have moved the vector's storage, so the iterator is taken anew; the new
        // folder is the last element.
        own = m_folders.end() - 1;
    }
    const std::size_t index = static_cast<std::size_t>(own - m_folders.begin());
    for (const Entry& entry : m_entries) {
        const SetFolder& other = m_folders[entry.folderIndex];
        // Compared by device and inode, so the same file is also caught through a second
        // descriptor. With two entries for one file, only the later one's bytes would remain after
        // Commit.
        if (entry.name == name && other.device == own->device && other.inode == own->inode) {
            ec = std::make_error_code(std::errc::file_exists);
            return false;
        }
    }
    bool exists = false;
    struct stat found {};
    // A caller that passes the target's status skips the check, so it must have examined the
    // target itself.
    if (target)
        found = *target;
    else if ((ec = CheckTarget(own->fd, name, exists, found)))
        return false;
    Entry entry;
    entry.folder = own->fd;
    entry.folderIndex = index;
    entry.name = name;
    entry.targetFd = std::exchange(owned.fd, -1);
    if (!WriteTemporaryFile(
            entry.folder, name, name,
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            entry.temp, ec, &found)) {
        ::close(entry.targetFd);
        return false;
    }
    m_entries.push_back(std::move(entry));
    return true;
}

bool CFileSetWrite::Keep(Entry& entry, std::error_code& ec) {
    // The open of the link (or the copy) tells what stands at the name: nothing, or what may
    // not be replaced (a link, a folder, anything but a regular file).
    const auto notAFile = [&] {
        return ec == std::errc::no_such_file_or_directory ||
               ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::is_a_directory ||
               ec == std::errc::no_such_device_or_address;
    };
    // Assumed until an open finds nothing. Restore relies on this flag to choose between putting
    // the old file back and deleting the new one.
    entry.existed = true;
    // Taken out of the entry so that RemoveTemporaries cannot close it again: it is closed here on
    // an injected failure, and otherwise passed to Link.
    const int opened = std::exchange(entry.targetFd, -1);
    if ((ec = Injected("link", entry.name)) && opened >= 0)
        ::close(opened);
    if (!ec && entry.backup.Link(entry.folder, entry.name, ec, opened))
        return true;
    // A link can be refused (a file of another user, the link limit, an immutable file):
    // then a copy keeps it.
    if (!notAFile() && CopyBeside(entry.folder, entry.name, entry.backup, ec))
        return true;
    // Nothing stands at the name, so there is nothing to keep and the entry counts as a success.
    if (ec != std::errc::no_such_file_or_directory)
        return false;
    entry.existed = false;
    ec.clear();
    return true;
}

bool CFileSetWrite::Commit(std::error_code& ec, std::size_t& failed) {
    ec.clear();
    m_notPutBack.clear();
    // index names the entry that failed, placed says how many entries were already replaced. If
    // placing entry 2 fails, Restore(2) undoes entries 1 and 0, as entry 2 itself was never
    // renamed.
    const auto fail = [&](std::size_t index, std::size_t placed) {
        failed = index;
        Restore(placed);
        RemoveTemporaries();
        return false;
    };
    // Nothing is replaced before every file that stands at a name is kept.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (!Keep(m_entries[i], ec))
            return fail(i, 0);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        // A rename within one folder swaps the file in a single step, so a reader of the name
        // finds either the old or the new content, never a partial one.
        if (!(ec = Injected("place", entry.name)) &&
            ::renameat(entry.folder, entry.temp.Name().c_str(), entry.folder,
                       entry.name.c_str()) != 0)
            ec = LastError();
        if (ec)
            return fail(i, i);
        // The new file now stands under its final name, so its holder is closed before
        // RemoveTemporaries gets to it.
        entry.temp.Close();
    }
    // This drops the kept old versions as well; after it the replacement cannot be undone.
    RemoveTemporaries();
    return true;
}

void CFileSetWrite::Restore(std::size_t count) {
    // Counts down from count - 1 to 0 without wrapping; a count of 0 does nothing.
    for (std::size_t i = count; i-- > 0;) {
        Entry& entry = m_entries[i];
        // No file stood here before, so undoing means deleting the new one.
        if (!entry.existed) {
            ::unlinkat(entry.folder, entry.name.c_str(), 0);
        } else if (Injected("put back", entry.name) ||
                   ::renameat(entry.folder, entry.backup.Name().c_str(), entry.folder,
                              entry.name.c_str()) != 0) {
            // It stays under its second name, as the only copy of the old version: never
            // removed (a later sweep keeps an old version that differs from the file).
            entry.notPutBack = true;
            // The loop runs backwards, so inserting at the front leaves the list in the order of
            // the entries.
            m_notPutBack.insert(m_notPutBack.begin(), {i, entry.backup.Name()});
        }
        // Renamed back, the old file no longer has its second name, so the backup is closed and
        // not left for Remove.
        if (!entry.notPutBack)
            entry.backup.Close();
    }
}

void CFileSetWrite::RemoveTemporaries() {
    for (Entry& entry : m_entries) {
        // Reached when the set was never committed or Commit stopped early. Resetting to -1 lets
        // this method run again, as it does in the destructor after Commit.
        if (entry.targetFd >= 0)
            ::close(std::exchange(entry.targetFd, -1));
        entry.temp.Remove();
        if (entry.notPutBack)
            entry.backup.Close();
        else
            entry.backup.Remove();
    }
}
