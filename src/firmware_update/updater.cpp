/*
 * Checks whether the probe's firmware differs from the image files in a folder, and writes the
 * images that need it. PreProcess fills m_entries from the probe; CheckUpdate and Update run it
 * when it has not succeeded yet. CheckImageFile compares one entry with its file and sets the
 * fileLength that the built table needs. RunUpdate keeps a fixed order: identity, status 0, first
 * table part, images, second table part, status 1, reboot. An update cut short in between thus
 * leaves a status that is not complete. The reason for a failing image is gathered in m_why.
 */
#include "firmware_update/updater.h"

#include <algorithm>
#include <cstdio>

#include "base/files.h"
#include "firmware_update/bytes.h"
#include "firmware_update/error_text.h"
#include "firmware_update/image_records.h"

namespace rivetta {

namespace {

// Memory is prepared in slices of this size so that progress can be reported after each.
constexpr std::uint32_t kPrepareSlice = 1048576;
// The number of bytes at the start of an image that WriteMemoryImage writes last.
constexpr std::uint32_t kHead = 16;

std::uint32_t SubKind(std::uint32_t id) {
    return id & 0xFFF;
}
// Stricter than SubKind(id) == 2: 0x1002 has sub kind 2 but fails here.
bool IsSubKind2(std::uint32_t id) {
    return (id & 0xFFFF) == 2;
}

constexpr std::uint64_t kMaxFirmwareFileBytes = 16 * 1024 * 1024;  // images are KBs

std::string Text(std::span<const std::uint8_t> b, std::size_t from, std::size_t to) {
    return TextRun(b.data(), b.size(), from, to);
}

}  // namespace

// Returns what is wrong with the file, or an empty text when no test fails; the first failing test
// decides. It runs once when the file is compared and again just before it is written.
std::string ImageFault(const Updater::Entry& entry, std::span<const std::uint8_t> file) {
    char text[200];
    const std::uint32_t kind = entry.id & kKindMask;
    if (file.empty())
        return "the file is empty";
    // CheckImageFile takes the first imageLength bytes of the file without a test of its own, so
    // it depends on this one.
    if (file.size() < entry.imageLength) {
        std::snprintf(text, sizeof text,
                      "the file holds %zu bytes, the probe's firmware table records %u for it",
                      file.size(), entry.imageLength);
        return text;
    }
    // A storage item's table entry may declare its size; a memory image's always does.
    if ((kind == kMemoryImage || (kind == kStorageImage && entry.prepareSize != 0)) &&
        file.size() > entry.prepareSize) {
        std::snprintf(text, sizeof text,
                      "the file holds %zu bytes, more than the %u its table entry has room for",
                      file.size(), entry.prepareSize);
        return text;
    }
    if (kind == kRecordImage) {
        if (file.size() < 8 || Get32(&file[0]) != 0)
            return "the file does not start with a record at address 0";
        // Records up to the end marker (address 0 or 0xFFFFFFFF) or the file's end.
        for (std::size_t at = 0; at < file.size();) {
            // The size test comes first because a record header needs 8 bytes. Comparing with the
            // bytes left, instead of adding to at, keeps a huge length from wrapping: in a file of
            // 100 bytes, a record at 60 may hold at most 32.
            if (file.size() - at < 8 || Get32(&file[at + 4]) > file.size() - at - 8) {
                std::snprintf(text, sizeof text,
                              "the record at file offset %zu runs past the file's end", at);
                return text;
            }
            const std::uint32_t address = Get32(&file[at]);
            // The first record has address 0 by rule, so offset 0 is left out of the end marker
            // test.
            if (at != 0 && (address == 0 || address == 0xFFFFFFFF))
                break;
            at += 8 + std::size_t{Get32(&file[at + 4])};
        }
    }
    if (kind != kMemoryImage && kind != kRecordImage && kind != kStorageImage) {
        std::snprintf(text, sizeof text, "its table id 0x%08X is of no known kind", entry.id);
        return text;
    }
    return {};
}

// What counts as a difference depends on the sub kind. For 1 and 2 it is the first four bytes and
// some text fields, for 3 it is three text fields, and for the others the whole content. For 1 to
// 3 a change outside these fields goes unnoticed.
bool ImagesDiffer(std::uint32_t id, std::span<const std::uint8_t> file,
                  std::span<const std::uint8_t> probe) {
    const std::uint32_t sub = SubKind(id);
    if (sub == 1 || sub == 2) {
        if (file.size() < 4 || probe.size() < 4 ||
            !std::equal(file.begin(), file.begin() + 4, probe.begin())) {
            return true;
        }
        auto texts = [](std::span<const std::uint8_t> b) {
            return std::pair(Text(b, 11, 15), Text(b, 16, 24) + " " + Text(b, 25, 33));
        };
        return texts(file) != texts(probe);
    }
    if (sub == 3) {
        for (std::size_t from : {0, 16, 32}) {
            if (Text(file, from, from + 15) != Text(probe, from, from + 15))
                return true;
        }
        return false;
    }
    // This form of std::equal also compares the lengths.
    return !std::equal(file.begin(), file.end(), probe.begin(), probe.end());
}

std::optional<std::filesystem::path> Updater::FilePath(const std::string& name,
                                                       const std::filesystem::path& folder) {
    // Names come from the probe: only a plain name inside the folder is opened.
    if (!IsPlainFileName(name))
        return std::nullopt;
    const std::filesystem::path base =
        folder.is_absolute() ? folder : m_platform.HostFolder() / folder;
    return JoinPlainFileName(base, name);
}

// Reads the ids, addresses, sizes and names of the entries from the probe. m_preProcessed is set
// only at the very end, so after a failure halfway the next check or update starts over.
bool Updater::PreProcess(int type) {
    ClearError();
    if (type < 1 || type > 14) {
        SetError("Parameter");
        return false;
    }
    std::vector<std::uint32_t> ids;
    if (!m_probe.IsFirmwareTableSupported() || !m_probe.ReadFirmwareTableIds(type, ids)) {
        return false;
    }
    // Cleared so that a run after a failed one does not add the entries twice.
    m_entries.clear();
    for (std::uint32_t id : ids) {
        Entry e;
        e.id = id;
        std::array<std::uint32_t, 4> r{};
        if (m_probe.Service4(405, {id, 0, 0, 0}, &r) != 0)
            return false;
        e.address = r[0];
        e.prepareSize = r[1];
        e.imageLength = r[2];
        // A failing service 371 is no error: the related id becomes 0, and the name for that id is
        // then read below.
        e.relatedId = m_probe.Service4(371, {id, 0, 0, 0}, &r) == 0 ? r[3] : 0;
        m_entries.push_back(e);
    }
    for (Entry& e : m_entries) {
        if (!m_probe.ReadEntryName(e.id, e.name))
            return false;
        // CheckImageFile compares the two names; when both ids are the same, the second read is
        // saved.
        if (e.relatedId != e.id) {
            if (!m_probe.ReadEntryName(e.relatedId, e.relatedName))
                return false;
        } else {
            e.relatedName = e.name;
        }
        e.fileLength = 0;
    }
    m_preProcessed = true;
    return true;
}

// Returns false when the comparison could not be made, with the reason in m_why; differs has a
// meaning only when the result is true. It also sets the entry's fileLength, so it must run before
// the table is built.
bool Updater::CheckImageFile(Entry& entry, bool& differs, const std::filesystem::path& folder) {
    m_why.clear();
    std::vector<std::uint8_t> file;
    if (!ReadImageFile(entry, folder, file))
        return false;
    m_why = ImageFault(entry, file);
    if (!m_why.empty())
        return false;
    const std::uint32_t kind = entry.id & kKindMask;
    // Only the length recorded on the probe is compared. With imageLength 1000 and a file of 1200
    // bytes, the last 200 are not looked at here, but fileLength carries the 1200 into the built
    // table.
    const std::span<const std::uint8_t> head(file.data(), entry.imageLength);
    std::vector<std::uint8_t> probe;
    if (kind == kMemoryImage || kind == kRecordImage) {
        if (!m_probe.ReadExactly(entry.address, entry.imageLength, probe)) {
            m_why = "the probe's memory of the image could not be read";
            return false;
        }
        differs = ImagesDiffer(entry.id, head, probe);
    } else {
        // A storage item that cannot be read counts as different, while unreadable memory above is
        // an error.
        differs = m_probe.ReadStorage(entry.id, entry.imageLength, probe) != 0 ||
                  ImagesDiffer(entry.id, head, probe);
    }
    if (entry.name != entry.relatedName)
        differs = true;
    entry.fileLength = static_cast<std::uint32_t>(file.size());
    return true;
}

bool Updater::ReadImageFile(const Entry& entry, const std::filesystem::path& folder,
                            std::vector<std::uint8_t>& file) {
    const auto path = FilePath(entry.name, folder);
    if (!path) {
        m_why = "the probe names no plain file name";
        return false;
    }
    std::error_code ec;
    if (!ReadFileBytes(*path, file, kMaxFirmwareFileBytes, ec)) {
        // The second text is for a failure that leaves ec unset.
        m_why = ec ? ec.message() : "the file could not be read whole";
        return false;
    }
    return true;
}

// Makes sure that a failed check leaves an error text: the one set on the way, or "Unknown".
bool Updater::CheckUpdate(std::uint32_t* need, int type, const std::filesystem::path& folder,
                          std::uint32_t* info) {
    const bool ok = EvaluateUpdateNeed(need, info, type, folder);
    if (!ok && !HasError())
        SetError("Unknown");
    return ok;
}

// The result tells whether the check worked; whether an update is needed goes to need. Without
// info the first reason found ends the check. With info it goes on, because bit 0 also depends on
// the entries and the table.
bool Updater::EvaluateUpdateNeed(std::uint32_t* need, std::uint32_t* info, int type,
                                 const std::filesystem::path& folder) {
    if (!m_preProcessed && !PreProcess(type)) {
        SetError("PreProcess");
        return false;
    }
    if (!need)
        return false;
    *need = 0;
    if (info)
        *info = 0;
    // An inhibited update is a successful check with need 0.
    if (m_probe.IsUpdateInhibited())
        return true;
    if (m_probe.IsUpdatePending()) {
        *need = 1;
        if (!info)
            return true;
        *info |= 1;
    }
    if (!IsUpdateComplete() || !IsSameProbe()) {
        *need = 1;
        if (!info)
            return true;
    }
    bool sawSubKind2 = false;
    bool anyDiffers = false;
    for (Entry& e : m_entries) {
        // An entry without a name has no file to compare; it still gets its record in the built
        // table, with length 0.
        if (e.name.empty())
            continue;
        bool differs = false;
        if (!CheckImageFile(e, differs, folder)) {
            SetError(e.name, m_why);
            return false;
        }
        if (IsSubKind2(e.id)) {
            sawSubKind2 = true;
            if (differs && info)
                *info |= 1;
        }
        anyDiffers = anyDiffers || differs;
    }
    if (anyDiffers) {
        *need = 1;
        if (!info)
            return true;
    }
    // An erased, half-written (an update that failed or was cut short) or broken table on
    // the probe cannot be walked: it differs from any built one.
    std::vector<std::uint8_t> region;
    std::uint32_t address = 0;
    if (!ReadTable(region, address))
        return false;
    bool equal = false;
    // For a table that is invalid or cannot be walked, CompareTable is not called, as it would
    // fail; equal then stays false and counts as a difference.
    if (IsTableValid(region) && FlattenTable(region, address) && !CompareTable(equal, 0))
        return false;
    if (!equal) {
        *need = 1;
        if (info && !sawSubKind2)
            *info |= 1;
    }
    return true;
}

// Clears detail first, so it holds a value on every path. The range is checked only when there is
// a callback.
bool Updater::Update(Progress progress, bool withCallback, int start, int end, int type,
                     const std::filesystem::path& folder, std::optional<std::uint32_t> singleId,
                     std::uint32_t* detail) {
    if (detail)
        *detail = 0;
    bool ok = false;
    if (!m_preProcessed && !PreProcess(type)) {
        SetError("PreProcess");
    } else if (withCallback && !(0 <= start && start <= end && end <= 100)) {
        SetError("Parameter");
    } else {
        m_progress = std::move(progress);
        ok = RunUpdate(folder, singleId, detail);
    }
    if (ok) {
        // ok can be true only after RunUpdate, so m_progress already belongs to this call.
        m_progress.Finish();
    } else if (!HasError()) {
        SetError("Unknown");
    }
    return ok;
}

// Compares first and writes afterwards: nothing is stored on the probe before each image file has
// been checked and the table is known to fit. With singleId only that entry is compared and
// written, and the others keep their recorded lengths.
bool Updater::RunUpdate(const std::filesystem::path& folder, std::optional<std::uint32_t> singleId,
                        std::uint32_t* detail) {
    if (m_probe.IsUpdateInhibited())
        return false;
    StateAnswer state;
    if (m_probe.State(0, 1, state) != 0)
        return false;
    if (Get16(&state[20]) != 1) {
        SetError("This probe is already used.");
        return false;
    }
    std::vector<std::uint8_t> region;
    std::uint32_t regionAddress = 0;
    if (!ReadTable(region, regionAddress)) {
        SetError("FirmwareTable");
        return false;
    }
    const bool tableValid = IsTableValid(region);
    // Updating a single entry takes the lengths of the other entries from the probe's table, so
    // that table has to be valid.
    if (singleId && !tableValid) {
        SetError("FirmwareTable");
        return false;
    }
    // Both must be read before the identity and status records are rewritten further down, since
    // they describe the update before this one.
    const bool complete = IsUpdateComplete();
    const bool sameProbe = IsSameProbe();

    // Runs parallel to m_entries. Entries skipped below stay false and are not written.
    std::vector<bool> differs(m_entries.size(), false);
    bool singleFound = false;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        if (e.name.empty())
            continue;
        if (singleId && e.id != *singleId) {
            const auto length = TableLength(region, e.id);
            if (!length) {
                SetError("FirmwareTable");
                return false;
            }
            // The table is built from all entries, so one that is not written needs its length as
            // well.
            e.fileLength = *length;
            continue;
        }
        singleFound = singleFound || (singleId && e.id == *singleId);
        bool d = false;
        if (!CheckImageFile(e, d, folder)) {
            SetError(e.name, m_why);
            return false;
        }
        // An image that compares equal is still written when the table, the status or the identity
        // does not fit: for sub kinds 1 to 3 the comparison covers a few fields only and cannot
        // vouch for the rest.
        differs[i] = d || !tableValid || !complete || !sameProbe;
    }
    if (singleId && !singleFound) {
        SetError("FirmwareTable");
        return false;
    }
    // A memory image counts twice, once for preparing and once for writing: prepareSize 4096 and a
    // file of 3000 bytes give 7096.
    auto share = [](const Entry& e) {
        return std::uint64_t{e.fileLength} +
               ((e.id & kKindMask) == kMemoryImage ? std::uint64_t{e.prepareSize} : 0);
    };
    std::uint64_t total = 0;
    bool allStorage = true;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!differs[i])
            continue;
        total += share(m_entries[i]);
        allStorage = allStorage && (m_entries[i].id & kKindMask) == kStorageImage;
    }
    // The result is dropped: this only finds out, before the first write, whether the table fits
    // the region.
    if (!BuildTable(regionAddress, static_cast<std::uint32_t>(region.size()))) {
        SetError("FirmwareTable");
        return false;
    }
    // No image needs writing. If the table matches too, at most a reboot out of the update state
    // is left to do; otherwise the code goes on and rewrites the table alone.
    if (total == 0) {
        bool equal = false;
        if (tableValid && !CompareTable(equal, 0)) {
            SetError("FirmwareTable");
            return false;
        }
        if (equal) {
            if (m_probe.IsUpdatePending() &&
                !ReconnectProbe(RebootMode::ToNormal, folder, detail)) {
                SetError("RebootSystem for finishing firmware update");
                return false;
            }
            return true;
        }
    }
    // The table may stay as it is only when the last update was complete, nothing but storage
    // items is written and its used bytes match exactly. A comparison that fails counts as no
    // match.
    bool rewriteTable = !allStorage || !complete;
    if (!rewriteTable) {
        bool equal = false;
        rewriteTable = !CompareTable(equal, 1) || !equal;
    }
    // When the identity cannot be determined, the record is empty, and StoreRecord refuses it.
    if (!StoreRecord(kIdentityKey, [&] {
            const auto id = ProbeIdentity();
            return id ? std::vector<std::uint8_t>(id->begin(), id->end())
                      : std::vector<std::uint8_t>();
        }())) {
        SetError("SetProbeUniqueIdOnProbeStrage");
        return false;
    }
    // From here until {1} is stored, IsUpdateComplete returns false, so after an interruption the
    // next run writes the images again.
    if (!StoreRecord(kStatusKey, {0})) {
        SetError("SetInProcessStatusOnProbeStrage");
        return false;
    }
    if (rewriteTable && !PrepareAndWriteFirstPart()) {
        SetError("FirmwareTable");
        return false;
    }
    // True from the start when the probe is already in its update state; WriteImage also sets it
    // for an entry of sub kind 2.
    bool rebootToNormal = m_probe.IsUpdatePending();
    std::uint64_t done = 0;
    // Reports the start of the range. When only the table is rewritten, total is 0 and Report does
    // nothing.
    m_progress.Report(done, total);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!differs[i])
            continue;
        const Entry& e = m_entries[i];
        std::uint64_t before = done;
        // Keeps a reason left by an earlier entry from being reported for this one.
        m_why.clear();
        if (!WriteImage(e, done, total, folder, rebootToNormal, detail)) {
            SetError(e.name, m_why.empty() ? "writing it to the probe failed" : m_why);
            return false;
        }
        // Sets done to exactly this entry's share. WriteMemoryImage leaves the head out of its
        // count, and a record image is counted once by its records and again by the file.
        done = before + share(e);
    }
    if (rewriteTable && !WriteSecondPart()) {
        SetError("FirmwareTable");
        return false;
    }
    if (!StoreRecord(kStatusKey, {1})) {
        SetError("SetCompleteStatusOnProbeStrage");
        return false;
    }
    const RebootMode finish = rebootToNormal ? RebootMode::ToNormal : RebootMode::Restart;
    if (!ReconnectProbe(finish, folder, detail)) {
        SetError("RebootSystem for finishing firmware update");
        return false;
    }
    return true;
}

// Reads the bytes back and compares them; a failed read is reported in the same way as a mismatch.
bool Updater::VerifyMemory(const Entry& entry, std::uint32_t address,
                           std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> back;
    if (!m_probe.ReadExactly(address, static_cast<std::uint32_t>(bytes.size()), back) ||
        !std::equal(bytes.begin(), bytes.end(), back.begin(), back.end())) {
        char text[300];
        std::snprintf(text, sizeof text, "Verify error occurred at %s .", entry.name.c_str());
        SetError(text);
        return false;
    }
    return true;
}

// With report false the caller has already prepared the region and reported the progress, so only
// writing and verifying are left. That is how WriteRecordImage uses it.
bool Updater::WriteMemoryImage(const Entry& entry, const std::vector<std::uint8_t>& file,
                               std::uint64_t& done, std::uint64_t total, bool report) {
    if (file.size() > entry.prepareSize)
        return false;
    if (report) {
        for (std::uint32_t at = 0; at < entry.prepareSize; at += kPrepareSlice) {
            // The last slice is cut to what is left: 2.5 MiB are prepared as 1, 1 and 0.5 MiB.
            const std::uint32_t slice = std::min(kPrepareSlice, entry.prepareSize - at);
            if (m_probe.Service4(36, {entry.address + at, slice, 0, 0}) != 0)
                return false;
            done += slice;
            m_progress.Report(done, total);
        }
    }
    // The head goes last: a probe whose write breaks off holds no valid image.
    const std::size_t head = std::min<std::size_t>(kHead, file.size());
    // Starts behind the head, so a file of 16 bytes or fewer skips this loop and is written by the
    // head write alone.
    for (std::size_t at = head; at < file.size(); at += kChunk) {
        const std::size_t n = std::min<std::size_t>(kChunk, file.size() - at);
        if (m_probe.WriteRegion(entry.address + static_cast<std::uint32_t>(at),
                                {file.data() + at, n}) != 0) {
            return false;
        }
        done += n;
        if (report)
            m_progress.Report(done, total);
    }
    if (head && m_probe.WriteRegion(entry.address, {file.data(), head}) != 0)
        return false;
    // Covers the whole file, including the head just written.
    return VerifyMemory(entry, entry.address, file);
}

// Writes the records behind the first to their own addresses and verifies them, then writes the
// file itself to the entry's address. The region there must be prepared before either step.
bool Updater::WriteRecordImage(const Entry& entry, const std::vector<std::uint8_t>& file,
                               std::uint64_t& done, std::uint64_t total,
                               const std::filesystem::path& folder, std::uint32_t* detail) {
    // An image of sub kind 2 is written only in the update state, so the probe is rebooted into it
    // unless an update is already pending.
    if (SubKind(entry.id) == 2 && !m_probe.IsUpdatePending() &&
        !ReconnectProbe(RebootMode::IntoUpdateState, folder, detail)) {
        SetError("RebootSystem for preparing firmware update");
        return false;
    }
    // The region holds the whole new file (the length the rewritten table records), not the
    // length of the image it replaces: a probe updated the first time would else keep no head.
    const auto length = static_cast<std::uint32_t>(file.size());
    if (m_probe.Service4(36, {entry.address, length, 0, 0}) != 0)
        return false;
    const auto records = ParseImageRecords(file);
    if (records.empty() || records.front().address != 0)
        return false;
    // Starts at 1 because the first record, the one at address 0, is not written to its own
    // address. After the loop, written is the index of the end marker or the number of records,
    // and it bounds the verification below.
    std::size_t written = 1;
    for (; written < records.size(); ++written) {
        const ImageRecord& r = records[written];
        if (r.address == 0 || r.address == 0xFFFFFFFF)
            break;
        if (m_probe.WriteRegion(r.address, {file.data() + r.dataOffset, r.length}) != 0) {
            return false;
        }
        // The 8 bytes are the record's header in the file, so the count follows the file's size.
        done += std::uint64_t{r.length} + 8;
        m_progress.Report(done, total);
    }
    for (std::size_t i = 1; i < written; ++i) {
        const ImageRecord& r = records[i];
        if (!VerifyMemory(entry, r.address, {file.data() + r.dataOffset, r.length}))
            return false;
    }
    Entry headEntry = entry;
    // WriteMemoryImage refuses a file larger than prepareSize; the length set here is the one
    // prepared above.
    headEntry.prepareSize = length;
    // Reached only after the records have been verified, so a failure among them leaves the
    // entry's own region without the file.
    return WriteMemoryImage(headEntry, file, done, total, false);
}

// Reads the file again and picks the way of writing by the entry's kind. done advances as bytes
// are written, and RunUpdate corrects it afterwards.
bool Updater::WriteImage(const Entry& entry, std::uint64_t& done, std::uint64_t total,
                         const std::filesystem::path& folder, bool& rebootToNormal,
                         std::uint32_t* detail) {
    std::vector<std::uint8_t> file;
    if (!ReadImageFile(entry, folder, file))
        return false;
    // The file may have changed since it was compared.
    m_why = ImageFault(entry, file);
    if (!m_why.empty())
        return false;
    const std::uint32_t kind = entry.id & kKindMask;
    // This makes RunUpdate finish with a reboot to normal instead of a restart.
    if (SubKind(entry.id) == 2)
        rebootToNormal = true;
    if (kind == kMemoryImage)
        return WriteMemoryImage(entry, file, done, total, true);
    if (kind == kRecordImage)
        return WriteRecordImage(entry, file, done, total, folder, detail);
    if (kind != kStorageImage)
        return false;
    if (m_probe.WriteStorage(entry.id, file) != 0)
        return false;
    done += file.size();
    m_progress.Report(done, total);
    std::vector<std::uint8_t> back;
    // The item must come back with the same length and content as the file.
    if (m_probe.ReadStorage(entry.id, static_cast<std::uint32_t>(file.size()), back) != 0 ||
        back != file) {
        char text[300];
        std::snprintf(text, sizeof text, "Verify error occurred at %s .", entry.name.c_str());
        SetError(text);
        return false;
    }
    return true;
}

}  // namespace rivetta
