#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The folder of the running executable ("beside the program"): the BSDL library, firmware
// files and the Japanese resource marker are looked up here.
std::filesystem::path ProgramFolder();
// Tests point the program folder elsewhere; an empty path restores the real one.
void SetProgramFolderForTesting(const std::filesystem::path& folder);

// A name read from a file that is about to be joined to a folder: not empty, not "." or "..",
// no '/' or '\\', no NUL, no drive colon.
bool IsPlainFileName(std::string_view name);
// folder / name when the name is plain; nothing otherwise.
std::optional<std::filesystem::path> JoinPlainFileName(const std::filesystem::path& folder,
                                                       std::string_view name);
// A path stored by a Windows build: backslashes are separators.
std::filesystem::path PathFromStored(std::string_view stored);
// True for a stored path that starts with a Windows drive letter ("C:\\t", "C:t"): no path of
// this system, and relative to no folder.
bool HasDriveLetter(std::string_view stored);
// True for an existing regular file (after following links).
bool IsRegularFile(const std::filesystem::path& path);

// After an fstat that failed or found no regular file: the fstat's error, is_a_directory for
// a folder, no_such_device_or_address for anything else.
std::error_code NotARegularFile(const struct stat& st);

// True for the errors that mean the file could not be opened or created at all (missing,
// no permission, a folder, read-only, name too long), as against a failure while reading or
// writing it.
bool IsOpenError(const std::error_code& ec);

// The one way the system opens a file to read it: a non-blocking open (a FIFO in place of the
// file must not block), then a regular-file check on the descriptor (a FIFO, device or
// folder is refused with invalid_argument, a link is followed). The descriptor, or -1 with
// ec set; size receives the file's size.
int OpenRegularFile(const std::filesystem::path& path, std::uint64_t& size, std::error_code& ec);
bool ReadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                   std::error_code& ec);
// Each reader refuses a file larger than its format can hold, before reading it: the same
// read, failing with file_too_large (nothing read) for a file of more than limit bytes.
bool ReadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                   std::uint64_t limit, std::error_code& ec);
// The message of a reader that refused a file too large (string kIdsFileTooLarge): names the
// file and the limit.
inline constexpr int kIdsFileTooLarge = 1500001;
std::string FileTooLargeMessage(const std::filesystem::path& path, std::uint64_t limit);

// Names under one open folder, for files a document keeps beside itself: the folder's path is
// resolved once (links in it are followed), the name must be plain (IsPlainFileName, else
// invalid_argument) and a link at the name is never followed (too_many_symbolic_link_levels).
// The folder descriptor (O_PATH), or -1 with ec set; the caller closes it.
int OpenFolder(const std::filesystem::path& folder, std::error_code& ec);
// status, when given, receives the file's status; keepOpen, when given, the descriptor of the
// file read, for the caller to close.
int OpenRegularFileAt(int folder, std::string_view name, std::uint64_t& size, std::error_code& ec,
                      struct stat* status = nullptr);
bool ReadFileBytesAt(int folder, std::string_view name, std::vector<std::uint8_t>& out,
                     std::uint64_t limit, std::error_code& ec, struct stat* status = nullptr,
                     int* keepOpen = nullptr);
// Whether a write removes, first, the files of dead writers in its folder (one listing of
// the folder): a save does; a write that serves a read (the error list of a load) does not.
enum class Leftovers { kRemove, kKeep };

// The one way the system writes a file: a temporary file in the same folder, written,
// flushed and fsynced, then renamed over the target. On failure the old file is untouched,
// the temporary removed, and the error returned.
bool WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     std::error_code& ec, Leftovers leftovers = Leftovers::kRemove);
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                     std::error_code& ec, Leftovers leftovers = Leftovers::kRemove);
// WriteFileAtomic of a plain name under an open folder; a link at the name is replaced, never
// followed.
bool WriteFileAtomicAt(int folder, std::string_view name, std::string_view bytes,
                       std::error_code& ec);

// A file this process made beside a name: a new version ("tmp") or the version that stood at
// the name ("old"). Its name, ".NAME.KIND~<16 hex>~<8 hex>", is TemporaryName's: a random
// part and a check of it with NAME and KIND, a form no user gives a file. While the object
// holds the file the process holds a lock on it (an open file description lock, dropped by
// the system when the process ends in any way): any other process, in whatever pid namespace,
// tells a live writer's file from a dead writer's by it: a new file by an exclusive lock, a
// second link by a shared lock on the file, taken before the link exists.
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile() { Close(); }
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // A new file (O_EXCL, open to read and write) of that kind beside name, with the mode
    // (whatever the umask when exactMode, else as the umask leaves it).
    bool Create(int folder, const std::string& name, const char* kind, mode_t mode,
                std::error_code& ec, bool exactMode = false);
    // A second link ("old") to the regular file at name, held before the link is made. opened,
    // when given, is a read-only descriptor of the file at the name, which the object takes.
    bool Link(int folder, const std::string& name, std::error_code& ec, int opened = -1);
    bool IsHeld() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    const std::string& Name() const { return m_name; }
    // Removes the file (no sweep takes its name while it is held) and lets it go.
    void Remove();
    // Lets the file go, under whatever name it now has: its lock ends, the file stays.
    void Close();

private:
    // Takes the writer's lock of that type on the open file (waiting while a sweep holds it a
    // moment).
    bool HoldOpenFile(short type, std::error_code& ec);

    int m_folder = -1;  // not owned
    int m_fd = -1;
    std::string m_name;
};

// The first half of the atomic write: the bytes in a new held temporary file beside the name,
// written, flushed and fsynced, with the permissions of a regular file at the name (a link
// there is not followed: the new file then has the default mode). False with ec set and
// nothing left behind; hookPath is what the test hook sees. target, when given, is what the
// caller found at the name (its lstat; st_mode 0 for nothing), which is then not looked at.
bool WriteTemporaryFile(int folder, const std::string& name,
                        const std::filesystem::path& hookPath,
                        std::span<const std::uint8_t> bytes, HeldFile& file, std::error_code& ec,
                        const struct stat* target = nullptr);
// The same, let go at once: its name, or "" with ec set.
std::string WriteTemporaryFileAt(int folder, const std::string& name,
                                 const std::filesystem::path& hookPath,
                                 std::span<const std::uint8_t> bytes, std::error_code& ec);
// 16 hexadecimal digits from the system's random source (the clock where it has none).
std::string RandomHexText();
// A new name of that kind ("tmp", "old") beside name, of the form HeldFile gives.
std::string TemporaryName(const std::string& name, const char* kind);
// True for a name of that form; target and kind receive its parts.
bool IsTemporaryName(std::string_view file, std::string* target = nullptr,
                     std::string* kind = nullptr);
// Removes, after one listing of the folder, the files of TemporaryName's form whose writer
// no longer holds them: a new version, and an old one only while the file at its name is the
// same file or holds the same bytes (an old version that is the only copy stays). A file this
// process may write is judged under its exclusive lock; a read-only one (a save over files of
// mode 0444) under a read lock, while no other process holds any lock on it. A file this
// process can neither lock nor tell stays.
void RemoveLeftoversOfDeadWriters(int folder);

// Why a file could not be written, from the error of its folder's open or its write, as a
// sentence (string kIdsWhy...); and the message naming the file with that reason.
std::string WhyNotWritten(const std::error_code& ec);
std::string CannotWriteMessage(const std::string& file, const std::error_code& ec);
inline constexpr int kIdsWriteRefused = 2364;
inline constexpr int kIdsWhyFolderInTheWay = 2366;
inline constexpr int kIdsWhyNoFolder = 2367;
inline constexpr int kIdsWhyDiskFull = 2368;
inline constexpr int kIdsWhyNoRight = 2369;
inline constexpr int kIdsWhyLink = 2370;
inline constexpr int kIdsWhyReadOnly = 1500002;
inline constexpr int kIdsWhyTooLarge = 1500003;
inline constexpr int kIdsWhyNotAFile = 1500004;
inline constexpr int kIdsWhyNameTooLong = 1500005;
inline constexpr int kIdsWhyDiskError = 1500006;
inline constexpr int kIdsWhyOther = 1500007;
inline constexpr int kIdsWhyNamedTwice = 1500008;
// A file of a set that could not be put back after a failed save, and its old version.
inline constexpr int kIdsNotPutBack = 1500201;

// Test hook: called before each atomic write; returning an error makes the write fail as a
// full disk would, after the temporary file was created.
using WriteFaultHook = std::function<std::error_code(const std::filesystem::path&)>;
void SetWriteFaultHookForTesting(WriteFaultHook hook);
