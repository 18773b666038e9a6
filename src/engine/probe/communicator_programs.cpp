// Probe programs and SPD files: transfers and version queries.
#include <algorithm>
#include <cstring>

#include "base/strings.h"
#include "engine/probe/byte_order.h"
#include "engine/probe/communicator.h"
#include "engine/probe/firmware_files.h"
#include "engine/probe/product_table.h"
#include "base/probe_commands.h"

namespace {

constexpr std::uint16_t kProgramStart = probe_commands::kProgramTransfer;
constexpr std::uint16_t kSpdStart = probe_commands::kSpdTransfer;
constexpr std::uint16_t kBlock = probe_commands::kTransferBlock;
constexpr std::uint32_t kTransferAnswerBytes = 4;

}  // namespace

// State 2 gets no SPD file, nor does a connection whose parameters name none.
bool CQUORCommunicator::SendsSpd(int state) const {
    return (state == 0 || state == 1) && !m_open.spdPath.empty();
}

// The conditions short-circuit, so files that do not apply are neither read nor checked and stay
// empty. State 0 needs the common program, the SPD file if one is named, and the main program;
// state 1 drops the common program; state 2 leaves the main program alone.
int CQUORCommunicator::ReadProgramFiles(int state, ProgramFiles& files) {
    // The common program is checked also where the probe is to run its ROM's copy.
    const bool runnable =
        (state != 0 || (ReadProbeFile(m_open.commonProgramPath, files.common) &&
                        PlanProgramTransfer(files.common).Runnable())) &&
        (!SendsSpd(state) ||
         (ReadProbeFile(m_open.spdPath, files.spd) && PlanSpdTransfer(files.spd).Runnable())) &&
        ReadProbeFile(m_open.mainProgramPath, files.main) &&
        PlanProgramTransfer(files.main).Runnable();
    // An unreadable file and one whose plan is not runnable give the same code.
    return runnable ? 0 : probe_code::kCannotDownload;
}

// A file no probe can run is refused before anything of it is sent.
int CQUORCommunicator::DownloadEcp(std::span<const std::uint8_t> file) {
    // Held for the whole transfer, so that no other command can reuse the buffer between two
    // blocks.
    BusyScope busy(*this);
    if (!busy.Taken()) return probe_code::kLibraryBusy;
    const TransferPlan plan = PlanProgramTransfer(file);
    if (!plan.Runnable()) return probe_code::kCannotDownload;
    m_answerLength = kTransferAnswerBytes;
    std::uint8_t* p = m_buffer.Data();
    PutU16(p, 0, kProgramStart);
    if (SendBegin(2) != 0) {
        Cancel();
        return probe_code::kCannotDownload;
    }
    // Block layout: command word at 0, target address at 2, length at 6, data from 10. A chunk of
    // 256 bytes therefore goes out as a packet of 266.
    for (const auto& chunk : plan.chunks) {
        std::memcpy(p + 10, file.data() + chunk.offset, chunk.length);
        // The header is written again for each block, because answers come back into the same
        // buffer.
        PutU16(p, 0, kBlock);
        PutU32(p, 2, chunk.address);
        PutU32(p, 6, static_cast<std::uint32_t>(chunk.length));
        if (SendBlock(static_cast<int>(chunk.length + 10)) != 0) {
            Cancel();
            return probe_code::kCannotDownload;
        }
    }
    // The result of the end step is returned as it is, whereas a failed begin or block is
    // cancelled and reported as kCannotDownload.
    return SendEnd(false);
}

// Runs the same begin, block and end sequence as DownloadEcp, but the start packet also carries
// kind.
int CQUORCommunicator::DownloadSpd(std::span<const std::uint8_t> file, std::uint16_t kind) {
    BusyScope busy(*this);
    if (!busy.Taken()) return probe_code::kLibraryBusy;
    const TransferPlan plan = PlanSpdTransfer(file);
    if (!plan.Runnable()) return probe_code::kCannotDownload;
    m_answerLength = kTransferAnswerBytes;
    std::uint8_t* p = m_buffer.Data();
    PutU16(p, 0, kSpdStart);
    PutU16(p, 2, kind);
    if (SendBegin(4) != 0) {
        Cancel();
        return probe_code::kCannotDownload;
    }
    // These blocks have no address field: length at 2, data from 6, so a 256-byte chunk makes a
    // packet of 262.
    for (const auto& chunk : plan.chunks) {
        std::memcpy(p + 6, file.data() + chunk.offset, chunk.length);
        PutU16(p, 0, kBlock);
        PutU32(p, 2, static_cast<std::uint32_t>(chunk.length));
        if (SendBlock(static_cast<int>(chunk.length + 6)) != 0) {
            Cancel();
            return probe_code::kCannotDownload;
        }
    }
    return SendEnd(false);
}

// The answer is parsed into m_ecpCache inside Guarded, while the buffer still holds it. A null out
// is allowed and just refreshes the cache.
int CQUORCommunicator::GetEcpVersion(CQUOR2ECPVer* out) {
    const int r = Guarded([&] {
        const int sent = SendWordCommand(probe_commands::kProgramVersion, 290);
        if (sent == 0) m_ecpCache.GetFromBuffer(m_buffer, 2);
        return sent;
    });
    if (r == 0 && out != nullptr) out->Copy(m_ecpCache);
    return r;
}

int CQUORCommunicator::GetSpdVersion(CQUOR2SPDVer* out) {
    const int r = Guarded([&] {
        const int sent = SendWordCommand(probe_commands::kSpdRecord, 194);
        if (sent == 0) m_spdCache.GetFromBuffer(m_buffer, 2);
        return sent;
    });
    if (r == 0 && out != nullptr) out->Copy(m_spdCache);
    return r;
}

// Compares the probe's SPD record with the file by name and by two header texts. A failed query or
// an unreadable file counts as not loaded.
bool CQUORCommunicator::IsSpdLoaded(const std::string& path) {
    CQUOR2SPDVer held;
    if (GetSpdVersion(&held) != 0) return false;
    if (!NameMatchesPathTail(held.Name(), path)) return false;
    std::vector<std::uint8_t> head;
    if (!ReadProbeFile(path, head)) return false;
    // The texts compared below end at byte 32 + 16 = 48; a shorter file is padded with zeros so
    // that reading them stays within the vector.
    head.resize(std::max<std::size_t>(head.size(), 48));
    const std::string first = held.FirstText(), second = held.SecondText();
    // Blank texts in the probe's record prove nothing, so they never count as a match.
    return !first.empty() && !second.empty() &&
           EqualsNoCase(BoundedText(head.data() + 16, 16), first) &&
           EqualsNoCase(BoundedText(head.data() + 32, 16), second);
}

// The verdict comes from the version text alone; if the query fails, that is the text of a newly
// constructed record.
int CQUORCommunicator::CheckEcpVersion(const CQUOR2Open& /*params*/) {
    CQUORHalECPVer running;
    GetEcpVersion(&running);
    return IsProbeProgramVersionUsable(running.VersionText()) ? 0
                                                              : probe_code::kToolVersionTooOld;
}
