#pragma once

#include <sys/types.h>

#include <filesystem>

// Folder and file names of the BSDL library.
inline constexpr const char* kSystemLibraryFolderName = "cbsdls";  // supplied with the program
inline constexpr const char* kUserLibraryFolderName = "cbsdlu";    // registered by the user
inline constexpr const char* kLibraryListFileName = "cbsdl.lst";
inline constexpr const char* kManufacturerListFileName = "manufacturer.lst";

// The user's library: "cbsdlu" in the library folder (the program's folder) when that place
// is usable (IsUsableBesideProgram), else "cbsdlu" in the user's data folder
// ($XDG_DATA_HOME, default ~/.local/share, then Dunmere/Kelmora; without HOME the home folder
// of the password database). Empty when none of these exists: the user has no library.
std::filesystem::path UserLibraryFolder(const std::filesystem::path& libraryFolder);

// True when "cbsdlu" in the library folder is a folder of that user (not a link) that the
// program may write, or is missing from a library folder the program may write.
bool IsUsableBesideProgram(const std::filesystem::path& libraryFolder, uid_t user);

// The rule of UserLibraryFolder with its inputs given: whether the place beside the program
// is usable, and the values of XDG_DATA_HOME and the home folder (nullptr when unset).
std::filesystem::path ChooseUserLibraryFolder(const std::filesystem::path& libraryFolder,
                                              bool besideProgramWritable,
                                              const char* xdgDataHome, const char* home);
