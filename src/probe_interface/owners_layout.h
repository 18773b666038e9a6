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
//   forget   this process's record of an id is freed (before the id goes back to the probe)
//   replace  this process's record of an old id names a fresh one
//   take     the ids of ended owners are marked with the taker (taker), still recorded
//   settle   after the give-back: ids that went back lose their quorId, the others their
//            taker, so that the next user gives them back when this one could not
//   announce a kAcquiring mark is made before the acquire goes out (refused while a live
//            owner reconciles)
//   unsure   a mark whose acquire ended without a kept id becomes kUnsure
//   reconcile once no live acquire is marked and no marked answer may still come, a process
//            marks itself kReconciling; after the give-back of the probe's unnamed ids it
//            frees its mark and the marks of the ended (one that ends before leaves its mark
//            to the next)
// A taker that ends between take and settle leaves its marks to the next taker.
struct QuorIdOwnerTable {
    static constexpr int kRecords = 128;
    static constexpr std::uint32_t kNoOwnedId = 0xFFFFFFFF;
    static constexpr std::uint32_t kAcquiring = 0xFFFFFFFE;
    static constexpr std::uint32_t kUnsure = 0xFFFFFFFD;
    static constexpr std::uint32_t kReconciling = 0xFFFFFFFC;
    static constexpr bool NamesAnId(std::uint32_t quorId) { return quorId <= 0xFFFF; }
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
