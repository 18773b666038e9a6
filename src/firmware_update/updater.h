#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "firmware_update/link.h"
#include "firmware_update/probe.h"
#include "firmware_update/progress.h"
#include "firmware_update/table.h"

namespace rivetta {

inline constexpr std::uint32_t kStatusKey = 0xEFFEFFFF;
inline constexpr std::uint32_t kIdentityKey = 0xEFFDFFFF;

// How a reboot is asked for and what state the probe must come back in.
enum class RebootMode { ToNormal = 0, IntoUpdateState = 1, Restart = 2 };

// One check or update: built per call, it reads the probe's firmware table entries for a
// product type, compares them with the image files of a folder and writes what differs.
class Updater {
public:
    Updater(RivettaLink& link, RivettaPlatform& platform) : m_probe(link), m_platform(platform) {}

    bool CheckUpdate(std::uint32_t* need, int type, const std::filesystem::path& folder,
                     std::uint32_t* info = nullptr);
    // singleId: only that table entry is written (the others keep their table lengths).
    bool Update(Progress progress, bool withCallback, int start, int end, int type,
                const std::filesystem::path& folder, std::optional<std::uint32_t> singleId,
                std::uint32_t* detail);

    // Parts of the flow, public for the tests.
    struct Entry {
        std::uint32_t id = 0, address = 0, prepareSize = 0, imageLength = 0, relatedId = 0;
        std::string name, relatedName;
        std::uint32_t fileLength = 0;
    };
    bool PreProcess(int type);
    const std::vector<Entry>& Entries() const { return m_entries; }
    // The file of an image or program name: a plain name inside the folder, which is
    // absolute or relative to the host program's folder. Nothing for any other name.
    std::optional<std::filesystem::path> FilePath(const std::string& name,
                                                  const std::filesystem::path& folder);
    bool CheckImageFile(Entry& entry, bool& differs, const std::filesystem::path& folder);

    // The probe identity text: 16 challenge rounds, ",%08x" each.
    std::optional<std::string> ProbeIdentity();
    bool IsUpdateComplete();
    bool IsSameProbe();
    bool StoreRecord(std::uint32_t key, const std::vector<std::uint8_t>& record);

    bool ReadTable(std::vector<std::uint8_t>& region, std::uint32_t& address);
    std::optional<TableImage> BuildTable(std::uint32_t address, std::uint32_t size) const;
    // mode 1: byte for byte; otherwise logically. equal is set only when the compare ran.
    bool CompareTable(bool& equal, int mode);
    bool PrepareAndWriteFirstPart();
    bool WriteSecondPart();

    bool ReconnectProbe(RebootMode mode, const std::filesystem::path& folder,
                        std::uint32_t* detail);
    bool PrepareProbeProgram(const std::filesystem::path& folder);

private:
    bool EvaluateUpdateNeed(std::uint32_t* need, std::uint32_t* info, int type,
                            const std::filesystem::path& folder);
    bool RunUpdate(const std::filesystem::path& folder, std::optional<std::uint32_t> singleId,
                   std::uint32_t* detail);
    // The entry's file; false with m_why set when it cannot be read.
    bool ReadImageFile(const Entry& entry, const std::filesystem::path& folder,
                       std::vector<std::uint8_t>& file);
    bool WriteImage(const Entry& entry, std::uint64_t& done, std::uint64_t total,
                    const std::filesystem::path& folder, bool& rebootToNormal,
                    std::uint32_t* detail);
    bool WriteMemoryImage(const Entry& entry, const std::vector<std::uint8_t>& file,
                          std::uint64_t& done, std::uint64_t total, bool report);
    bool WriteRecordImage(const Entry& entry, const std::vector<std::uint8_t>& file,
                          std::uint64_t& done, std::uint64_t total,
                          const std::filesystem::path& folder, std::uint32_t* detail);
    bool VerifyMemory(const Entry& entry, std::uint32_t address,
                      std::span<const std::uint8_t> bytes);
    bool RecordEquals(std::uint32_t key, const std::vector<std::uint8_t>& record, bool& read);

    bool WaitProbeBack(const std::string& identity, std::uint32_t productId,
                       std::unique_ptr<ArrivalWatch> watch);
    void SleepWithProgress(int ms);
    bool LoadProbeProgram(const std::filesystem::path& folder);
    bool DownloadProbeProgram(const std::vector<std::uint8_t>& file);

    Probe m_probe;
    RivettaPlatform& m_platform;
    Progress m_progress;
    bool m_preProcessed = false;
    std::vector<Entry> m_entries;
    std::string m_why;  // why the last image file was refused
};

// The kinds of table ids (bits 20-23) and how their images are compared (bits 0-11).
inline constexpr std::uint32_t kKindMask = 0xF00000;
inline constexpr std::uint32_t kMemoryImage = 0;
inline constexpr std::uint32_t kRecordImage = 0x100000;
inline constexpr std::uint32_t kStorageImage = 0x200000;

// Why an image file cannot be the entry's image, empty when it can: an empty file, one shorter
// than the image the probe's firmware table records for it (cut short), a memory image beyond
// its region, a storage item beyond the size its entry declares, a record image that does not
// start with its address-0 record or whose records run past the file's end. Such a file is
// refused before anything is written.
std::string ImageFault(const Updater::Entry& entry, std::span<const std::uint8_t> file);

// Byte for byte, or by the version texts of the images' headers.
bool ImagesDiffer(std::uint32_t id, std::span<const std::uint8_t> file,
                  std::span<const std::uint8_t> probe);

}  // namespace rivetta
