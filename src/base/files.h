#pragma once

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
// True for an existing regular file (after following links).
bool IsRegularFile(const std::filesystem::path& path);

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
int OpenRegularFileAt(int folder, std::string_view name, std::uint64_t& size, std::error_code& ec);
bool ReadFileBytesAt(int folder, std::string_view name, std::vector<std::uint8_t>& out,
                     std::uint64_t limit, std::error_code& ec);
// The one way the system writes a file: a temporary file in the same folder, written,
// flushed and fsynced, then renamed over the target. On failure the old file is untouched,
// the temporary removed, and the error returned.
bool WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     std::error_code& ec);
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                     std::error_code& ec);
// WriteFileAtomic of a plain name under an open folder; a link at the name is replaced, never
// followed.
bool WriteFileAtomicAt(int folder, std::string_view name, std::string_view bytes,
                       std::error_code& ec);
// The first half of the atomic write: the bytes in a new temporary file beside the name
// (with the mode of a file at the name), written, flushed and fsynced. Its name, or "" with
// ec set and nothing left behind; hookPath is what the test hook sees.
std::string WriteTemporaryFileAt(int folder, const std::string& name,
                                 const std::filesystem::path& hookPath,
                                 std::span<const std::uint8_t> bytes, std::error_code& ec);
// 16 hexadecimal digits from the system's random source (the clock where it has none).
std::string RandomHexText();
// A hidden name beside name for a file of that kind ("tmp", "old"): the writer's process id
// and start time, and a random part, so that no other writer, living or dead, has made it.
std::string TemporaryName(const std::string& name, const char* kind);
// A new file (O_EXCL) under such a name, tried again under a new name when one stands there.
// The descriptor, or -1 with ec set; name receives the name.
int CreateTemporaryFileAt(int folder, const std::string& name, const char* kind, mode_t mode,
                          std::string& created, std::error_code& ec);
// True for a name TemporaryName made (or the earlier form ".NAME.KIND<pid>-<n>") whose writer
// is no longer running.
bool IsLeftoverOfDeadWriter(std::string_view file);
// Removes from the folder the temporary files whose writers are no longer running; every write
// of a temporary file does this first.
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

// Test hook: called before each atomic write; returning an error makes the write fail as a
// full disk would, after the temporary file was created.
using WriteFaultHook = std::function<std::error_code(const std::filesystem::path&)>;
void SetWriteFaultHookForTesting(WriteFaultHook hook);
