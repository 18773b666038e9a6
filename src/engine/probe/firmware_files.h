#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

// A probe file (program, SPD) read whole through the regular-file check, at most 16 MB; the
// case of the file name is not significant. False when it is missing, not a regular file
// (a FIFO in its place is refused at once) or too large.
bool ReadProbeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);

// One block of a probe transfer: bytes [offset, offset + length) of the file, sent to the
// probe address (program files) or appended (SPD files).
struct TransferChunk {
    std::uint32_t address = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
};

inline constexpr std::size_t kTransferChunkBytes = 4096;

struct TransferPlan {
    std::vector<TransferChunk> chunks;
        // A program file that ends inside a block; an SPD file too short for its identifying
    // texts or without the first of them.
    bool damaged = false;
    // A probe can run what it gets: something to send, and the file whole.
    bool Runnable() const { return !damaged && !chunks.empty(); }
};

// A program (ECP) file: blocks of an 8-byte head (u32 address, u32 length) and that many
// bytes, up to the end of the file; each block goes out in chunks of at most 4096 bytes with
// the address growing by each chunk. Fewer than 8 bytes left end the file.
TransferPlan PlanProgramTransfer(std::span<const std::uint8_t> file);
// An SPD file goes out as it is, in chunks of 4096 bytes. It is runnable when it is long
// enough to carry its two identifying texts (bytes 16..31 and 32..47) and the first is a
// printable text that is not empty.
TransferPlan PlanSpdTransfer(std::span<const std::uint8_t> file);

// The leading decimal number of a version text such as "2.44" (0 when there is none).
double LeadingVersionNumber(const std::string& text);
// A probe program version of at least 2.44 works with this program.
bool IsProbeProgramVersionUsable(const std::string& versionText);

// The name of a program the probe holds matches a program path when it is not empty and
// equals, ignoring case, the same number of characters at the end of the path.
bool NameMatchesPathTail(const std::string& name, const std::string& path);

// 1 when the ROM's copy is at least as new as the file's in version and date and newer in one;
// 0 otherwise and when a text is malformed.
int CompareVersionDate(const std::string& romVersion, const std::string& romDate,
                       const std::string& fileVersion, const std::string& fileDate);
bool IsDateTextBad(const std::string& text);

// Whether the probe should run the common program held in its ROM or the one beside the
// program. Made for one decision by Connect.
class CSnFirmwareManagers {
public:
    static constexpr const char* kCommonFile = "korucomn.ecp";
    static constexpr const char* kOsFile = "koruos.ecp";
    static constexpr const char* kRomMarker = "_USED_COMN_ECP_FROM_KORU_ON_ROM.xtv";
    static constexpr const char* kFolderMarker = "_USED_COMN_ECP_FROM_SN_DIRECTORY.xtv";

    // Reads ROM information (program 1 common, 2 OS; item 1 version, 2 date) into two u32
    // values; returns 0 or a code.
    using RomInfoReader =
        std::function<int(std::uint32_t program, std::uint32_t item, std::uint32_t* a,
                          std::uint32_t* b)>;

    CSnFirmwareManagers(std::filesystem::path programFolder, RomInfoReader readRomInfo);
    virtual ~CSnFirmwareManagers() = default;

    virtual bool ShouldUseRomProgram();
    // Bit 1: the ROM marker exists; bit 2: the folder marker exists.
    int GetSourceMarkers() const;
    int GetRomCommonVersion(std::string& out) { return RomText(1, 1, out); }
    int GetRomCommonDate(std::string& out) { return RomText(1, 2, out); }
    int GetRomOsVersion(std::string& out) { return RomText(2, 1, out); }
    int GetRomOsDate(std::string& out) { return RomText(2, 2, out); }
    bool GetFileCommonVersion(std::string& out) const { return FileText(kCommonFile, true, out); }
    bool GetFileCommonDate(std::string& out) const { return FileText(kCommonFile, false, out); }
    bool GetFileOsVersion(std::string& out) const { return FileText(kOsFile, true, out); }
    bool GetFileOsDate(std::string& out) const { return FileText(kOsFile, false, out); }
    bool IsRomNewer() { return IsRomCommonNewer() || IsRomOsNewer(); }
    bool IsRomCommonNewer() { return IsRomProgramNewer(1, kCommonFile); }
    bool IsRomOsNewer() { return IsRomProgramNewer(2, kOsFile); }

private:
    int RomText(std::uint32_t program, std::uint32_t item, std::string& out);
    bool FileText(const char* file, bool version, std::string& out) const;
    bool IsRomProgramNewer(std::uint32_t program, const char* file);

    std::filesystem::path m_folder;
    RomInfoReader m_readRomInfo;
};
