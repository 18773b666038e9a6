#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ipc/process_liveness.h"
#include "base/ipc/robust_mutex.h"

namespace quordll {

// The table of QuorId owners, area "Quordll_Quor_QuorIdOwners", kept when its last user ends.
// Every field is read and written under mutex only. A record is free when pid is 0; one whose
// quorId is kNoOwnedId only holds its instance id back until answerDueUntil.
//
// Steps that change it, each one change under the lock:
//   record   a free record names (pid, startTime, device, quorId, instanceId); older records
//            of that device and id are stale and freed in the same step
//   give     before an id goes back to the probe, the record naming it becomes a
//            GivingBack(id) mark of its giver (taker, or the owner when taker is 0): from
//            then on no record names the id, so nobody gives it back a second time
//   replace  this process's record of an old id names a fresh one, the old one is marked
//            GivingBack(old) in the same step
//   take     the records of ended owners' ids become GivingBack marks of the taker (taker)
//   settle   after the give-back: a mark whose id went back keeps only its instance id
//            (kNoOwnedId), one whose give-back failed becomes kUnsure
//   announce a kAcquiring mark is made before the acquire goes out (refused while a live
//            owner reconciles)
//   unsure   a mark whose acquire ended without a kept id becomes kUnsure
//   reconcile once no live acquire is marked and no marked answer may still come, a process
//            marks itself kReconciling; after the give-back of the probe's unnamed ids it
//            frees its mark and the marks of the ended (one that ends before leaves its mark
//            to the next)
// A giver that ends before it settled leaves its marks to the next reconcile; while it lives
// (even stopped) no reconcile begins, for it may still send its give-back.
struct QuorIdOwnerTable {
    static constexpr int kRecords = 128;
    static constexpr std::uint32_t kNoOwnedId = 0xFFFFFFFF;
    static constexpr std::uint32_t kAcquiring = 0xFFFFFFFE;
    static constexpr std::uint32_t kUnsure = 0xFFFFFFFD;
    static constexpr std::uint32_t kReconciling = 0xFFFFFFFC;
    static constexpr std::uint32_t kGivingBackMark = 0xFFFB0000;
    static constexpr bool NamesAnId(std::uint32_t quorId) { return quorId <= 0xFFFF; }
    static constexpr std::uint32_t GivingBack(std::uint16_t id) { return kGivingBackMark | id; }
    static constexpr bool IsGivingBack(std::uint32_t quorId)
    {
        return (quorId & 0xFFFF0000) == kGivingBackMark;
    }
    struct Record {
        std::uint32_t pid;        // 0: free
        std::uint32_t startTime;  // the owner's start time in clock ticks, against reused pids
        std::uint64_t device;
        std::uint32_t quorId;
        std::uint32_t instanceId;  // the owner's instance id, written into its commands
        // Until then (steady clock, ms) an answer to the owner's last command may still come.
        std::uint64_t answerDueUntil;
        // The process giving the id back for its ended owner (take to settle), 0: nobody.
        ProcessIdentity taker;
    };
    // Kept past its users: a table of another layout (an earlier build) is started afresh.
    // The boot it was last used in: after a restart of the machine no process and no answer
    // of an earlier boot is left (/proc/sys/kernel/random/boot_id, its text).
    static constexpr std::uint32_t kLayoutVersion = 2;
    static constexpr int kBootIdSize = 36;
    std::uint32_t layout;
    char bootId[kBootIdSize];
    RobustMutexStorage mutex;
    Record records[kRecords];
};
static_assert(sizeof(QuorIdOwnerTable::Record) == 40);
static_assert(offsetof(QuorIdOwnerTable, bootId) == 4);
static_assert(offsetof(QuorIdOwnerTable, mutex) == 40);
static_assert(offsetof(QuorIdOwnerTable, records) == 40 + sizeof(RobustMutexStorage));

}  // namespace quordll
