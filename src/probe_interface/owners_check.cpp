/*
 * Brings the shared table of owners into a usable state before its mutex is used. One path writes
 * the header and mutex of a fresh table; the other checks a kept one, compares its boot id with
 * the current one and frees the records that cannot be real. Neither takes the mutex, so both rely
 * on the caller being the area's only user.
 */
#include "probe_interface/owners_check.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/ipc/robust_mutex.h"
#include "base/messages.h"
#include "probe_interface/layout.h"
#include "probe_interface/owners_layout.h"

namespace quordll {

namespace {

using Table = QuorIdOwnerTable;

// Pids of Linux are below 2^22 (PID_MAX_LIMIT); no answer time-out is longer than 2^31 ms.
constexpr std::uint32_t kPidLimit = 1u << 22;
constexpr std::uint64_t kLongestAnswerMs = std::uint64_t {1} << 31;

// The steady clock counts alike for all processes of one boot, so times stored by one can be
// compared by another.
std::uint64_t NowMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// This boot's id; zeros where it cannot be read.
std::array<char, Table::kBootIdSize> BootId()
{
    std::array<char, Table::kBootIdSize> id = {};
    if (std::FILE* file = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
        const std::size_t read = std::fread(id.data(), 1, id.size(), file);
        std::fclose(file);
        // A short read counts as unreadable, so that part of an id is never stored or compared.
        if (read != id.size()) {
            id = {};
        }
    }
    return id;
}

bool IsPossible(const Table::Record& r, std::uint64_t now)
{
    // A free record must be zero throughout; leftovers make it impossible, and the caller then
    // clears it.
    if (r.pid == 0) {
        return r.startTime == 0 && r.device == 0 && r.quorId == 0 && r.instanceId == 0 &&
               r.answerDueUntil == 0 && r.taker == 0;
    }
    const bool mark = r.quorId == Table::kNoOwnedId || r.quorId == Table::kAcquiring ||
                      r.quorId == Table::kUnsure || r.quorId == Table::kReconciling ||
                      Table::IsGivingBack(r.quorId);
    return r.pid < kPidLimit && r.instanceId >= 1 && r.instanceId <= kMaxInstances &&
           (Table::NamesAnId(r.quorId) || mark) && r.answerDueUntil <= now + kLongestAnswerMs;
}

}  // namespace

// Leaves the records unwritten, so the area must come zeroed for them to count as free.
void InitOwnerTable(std::uint8_t* base)
{
    auto* table = reinterpret_cast<Table*>(base);
    table->layout = Table::kLayoutVersion;
    const auto boot = BootId();
    std::memcpy(table->bootId, boot.data(), boot.size());
    RobustMutex::Init(table->mutex, false);
}

bool KeepOwnerTable(std::uint8_t* base)
{
    auto* table = reinterpret_cast<Table*>(base);
    if (table->layout != Table::kLayoutVersion) {
        return false;
    }
    if (!RobustMutex::Init(table->mutex, false)) {
        return false;
    }
    // Records of an earlier boot name processes that are gone and answers that cannot come
    // (the steady clock began again): only their ids are left to give back.
    const auto boot = BootId();
    // Compared before the next line overwrites the stored id.
    const bool earlierBoot = std::memcmp(table->bootId, boot.data(), boot.size()) != 0;
    std::memcpy(table->bootId, boot.data(), boot.size());
    const std::uint64_t now = NowMs();
    for (auto& record : table->records) {
        // Must come before the check below: a due time of 3,000,000,000 from a long earlier boot
        // exceeds 60,000 + 2^31 shortly after a restart, and the record would be freed with its
        // id.
        if (earlierBoot && record.pid != 0) {
            record.answerDueUntil = 0;
            record.taker = 0;
        }
        if (!IsPossible(record, now)) {
            record = {};
        }
    }
    return true;
}

void ReportDamagedOwnerTable(const SharedArea& area)
{
    static std::once_flag told;
    std::call_once(told, [&] {
        ShowWarning("quordll: the table of QuorId owners " + area.Path() +
                    " is in use, but its lock cannot be taken (it is damaged): no id can be "
                    "acquired or given back until every program of this user that uses the "
                    "probe has ended");
    });
}

}  // namespace quordll
