/*
 * Reads probe files, cuts them into transfer chunks and decides whether the ROM's programs or
 * those in the program folder are used. The plans hold offsets, not data, so the file bytes must
 * outlive the plan until they are sent. For the ROM decision the marker files come first; only
 * when they do not settle it are versions and dates read, from the ROM through the callback and
 * from the files at fixed offsets, and passed to CompareVersionDate. Text that cannot be read or
 * is malformed decides for the file.
 */
#include "engine/probe/firmware_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/strings.h"
#include "engine/probe/byte_order.h"
#include "engine/probe/product_table.h"
#include "engine/probe/records.h"

bool ReadProbeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    if (path.empty()) return false;
    constexpr std::uint64_t kMaxProbeFileBytes = 16 * 1024 * 1024;  // probe files are KBs
    std::error_code ec;
    return ReadFileBytes(FindFileNoCase(path.parent_path(), path.filename().string()), bytes,
                         kMaxProbeFileBytes, ec);
}

TransferPlan PlanProgramTransfer(std::span<const std::uint8_t> file) {
    TransferPlan plan;
    std::size_t at = 0;
    // The offset never passes the end of the file, so the unsigned subtraction cannot wrap. A
    // block of 5000 bytes at the start gives chunks of 4096 bytes from offset 8 and 904 bytes from
    // offset 4104, the second with its address raised by 4096.
    while (file.size() - at >= 8) {
        std::uint32_t address = GetU32(file.data(), at);
        std::size_t left = GetU32(file.data(), at + 4);
        at += 8;
        while (left > 0) {
            const std::size_t n = std::min(left, kTransferChunkBytes);
            if (file.size() - at < n) {
                // Chunks planned before the cut stay in the plan, so a caller has to ask
                // Runnable() and not just look for chunks.
                plan.damaged = true;
                return plan;
            }
            plan.chunks.push_back({address, at, n});
            address += static_cast<std::uint32_t>(n);
            at += n;
            left -= n;
        }
    }
    return plan;
}

namespace {

constexpr std::size_t kSpdTextBytes = 16;
constexpr std::size_t kSpdFirstText = 16;
constexpr std::size_t kSpdSecondText = 32;

// The first identifying text of an SPD file: printable characters up to its first zero byte
// or the end of its field, at least one.
bool HasSpdText(std::span<const std::uint8_t> file) {
    // Reads bytes 16 to 31 without a size check; the caller must have made sure that they exist.
    std::size_t n = 0;
    for (; n < kSpdTextBytes && file[kSpdFirstText + n] != 0; ++n)
        if (file[kSpdFirstText + n] < 0x20 || file[kSpdFirstText + n] > 0x7E)
            return false;
    return n > 0;
}

}  // namespace

TransferPlan PlanSpdTransfer(std::span<const std::uint8_t> file) {
    TransferPlan plan;
    // The size test has to stand first: it keeps HasSpdText from reading past the end of a short
    // file.
    plan.damaged = file.size() < kSpdSecondText + kSpdTextBytes || !HasSpdText(file);
    // Chunks are listed even for a damaged file; an empty file gives none.
    for (std::size_t at = 0; at < file.size(); at += kTransferChunkBytes)
        plan.chunks.push_back({0, at, std::min(kTransferChunkBytes, file.size() - at)});
    return plan;
}

double LeadingVersionNumber(const std::string& text) {
    // The number is read by hand: strtod follows the process locale's decimal point.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // For "2.44" the value goes 2, 2.4, 2.44. Reading stops at the first other character, so
    // "2.44.1" also gives 2.44.
    double value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true)
        value = value * 10 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) {
            value += (text[i] - '0') * scale;
            any = true;
        }
    }
    return any ? value : 0;
}

// The small addend makes up for a product that lands just below 244. The text counts as a decimal
// number: "2.5" becomes 250 and passes, "2.10" becomes 210 and does not, and a text without a
// number becomes 0 and fails.
bool IsProbeProgramVersionUsable(const std::string& versionText) {
    // Compared in hundredths so that "2.44" is not lost to binary rounding.
    return LeadingVersionNumber(versionText) * 100 + 1e-6 >= 244;
}

bool NameMatchesPathTail(const std::string& name, const std::string& path) {
    // The length test also protects the subtraction below, which would wrap for a name longer than
    // the path.
    if (name.empty() || name.size() > path.size()) return false;
    return EqualsNoCase(name, std::string_view(path).substr(path.size() - name.size()));
}

namespace {

// Only the first character is judged, and an empty text passes.
bool TextPasses(const std::string& text, const char* allowed) {
    return text.empty() || std::strchr(allowed, text[0]) != nullptr;
}

}  // namespace

bool IsDateTextBad(const std::string& text) { return !TextPasses(text, "0123456789/"); }

int CompareVersionDate(const std::string& rv, const std::string& rd, const std::string& fv,
                       const std::string& fd) {
    if (!TextPasses(rv, "0123456789.") || !TextPasses(fv, "0123456789.")) return 0;
    if (IsDateTextBad(rd) || IsDateTextBad(fd)) return 0;
    if (fv == rv && fd == rd) return 0;
    // Versions and dates are compared as strings, character by character. ROM "2.50" against file
    // "2.44" with equal dates gives 1; with an older ROM date it gives 0.
    if (fv > rv || fd > rd) return 0;
    return 1;
}

CSnFirmwareManagers::CSnFirmwareManagers(std::filesystem::path programFolder,
                                         RomInfoReader readRomInfo)
    : m_folder(std::move(programFolder)), m_readRomInfo(std::move(readRomInfo)) {}

bool CSnFirmwareManagers::ShouldUseRomProgram() {
    switch (GetSourceMarkers()) {
        case 1: return true;
        case 2: return false;
        // Reached with no marker and also with both (3), since the two then cancel out.
        default: return IsRomNewer();
    }
}

int CSnFirmwareManagers::GetSourceMarkers() const {
    // With an error code exists() does not throw; a folder that cannot be examined counts as
    // having no marker.
    std::error_code ec;
    int markers = 0;
    if (std::filesystem::exists(FindFileNoCase(m_folder, kRomMarker), ec)) markers |= 1;
    if (std::filesystem::exists(FindFileNoCase(m_folder, kFolderMarker), ec)) markers |= 2;
    return markers;
}

int CSnFirmwareManagers::RomText(std::uint32_t program, std::uint32_t item, std::string& out) {
    std::uint32_t a = 0, b = 0;
    const int r = m_readRomInfo(program, item, &a, &b);
    std::uint8_t bytes[8];
    PutU32(bytes, 0, a);
    PutU32(bytes, 4, b);
    // The two words form one run of 8 bytes, of which a version uses the first 4 and a date all 8.
    // The text is set even when the reader failed, so callers must check the result.
    out = BoundedText(bytes, item == 1 ? 4 : 8);
    return r;
}

bool CSnFirmwareManagers::FileText(const char* file, bool version, std::string& out) const {
    std::vector<std::uint8_t> bytes;
    if (!ReadProbeFile(m_folder / file, bytes)) return false;
    // Padding with zeros to 32 bytes keeps both fixed fields, which end at bytes 18 and 31, inside
    // the buffer for a short file.
    bytes.resize(std::max<std::size_t>(bytes.size(), 32));
    out = version ? BoundedText(bytes.data() + 11, 8) : BoundedText(bytes.data() + 16, 16);
    return true;
}

bool CSnFirmwareManagers::IsRomProgramNewer(std::uint32_t program, const char* file) {
    std::string rv, rd, fv, fd;
    if (RomText(program, 1, rv) != 0 || RomText(program, 2, rd) != 0) return false;
    if (!FileText(file, true, fv) || !FileText(file, false, fd)) return false;
    return CompareVersionDate(rv, rd, fv, fd) == 1;
}
