#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "base/ipc/robust_mutex.h"
#include "probe_interface/shared_area.h"

namespace quordll {

// Which process took which QuorId of which device, kept machine-wide. The
// probe cannot tell the processes on one device apart and keeps an id until it is given back,
// so ids of a process that ended without giving them back are found here and returned to the
// probe by the next process that acquires one.
struct QuorIdOwnerTable {
    static constexpr int kRecords = 128;
    struct Record {
        std::uint32_t pid;  // 0: free
        std::uint32_t startTime;  // the owner's start time in clock ticks, against reused pids
        std::uint64_t device;
        std::uint32_t quorId;
        std::uint32_t instanceId;  // the owner's instance id, written into its commands
        // Until then (steady clock, ms) an answer to the owner's last command may still come.
        std::uint64_t answerDueUntil;
    };
    RobustMutexStorage mutex;
    Record records[kRecords];
};

// The table lives in an area of its own ("Quordll_Quor_QuorIdOwners"), so the layout of the
// areas that other builds of the library share stays as it is. The area keeps its records
// when its last user ends: the ids of a process killed while it was the probe's only user
// go back when the next one acquires an id.
class QuorIdOwners {
public:
    // Without the area every operation does nothing; an area this user does not own is named
    // in a warning.
    void Attach();
    void Detach() { m_area.Unmap(); }

    // Removes and returns the ids of device whose owners have ended.
    std::vector<std::uint16_t> TakeAbandoned(std::uint64_t device);
    // True while an ended owner that used instanceId may still be sent an answer: the
    // instance id must not be taken again before, or that answer, framed with the instance
    // id and a QuorId the probe may have given out again, would look like the new owner's.
    bool IsInstanceHeldBack(int instanceId);
    // This process holds quorId of device now under instanceId; an older record of that id is
    // stale. Record and Forget are false when the table stayed locked by another process past
    // the wait's bound (the holder is noted, NoteHolder) and nothing was written: an id that
    // could not be recorded must not be kept, one that could not be forgotten not given back.
    bool Record(std::uint64_t device, std::uint16_t quorId, int instanceId);
    bool Forget(std::uint64_t device, std::uint16_t quorId);
    // This process's record of old names fresh now, in one step.
    bool Replace(std::uint64_t device, std::uint16_t old, std::uint16_t fresh, int instanceId);
    // A command under quorId was sent; its answer may come for up to ms.
    void NoteAnswerDue(std::uint16_t quorId, int ms);
    // Runs f with the table locked, as every operation does; false as for Record.
    bool WithTableLocked(const std::function<void()>& f);

private:
    // Runs f on the records under the table's lock, taken within the wait's bound (at most
    // 200 ms); false when it was not taken. Without the area, f does not run: true.
    template <class F> bool Locked(F&& f);
    void ForgetDueWritten(std::uint16_t quorId);
    SharedArea m_area;
    // What NoteAnswerDue last wrote, by QuorId: a command stream writes the table about once
    // a second, not for every command.
    std::mutex m_dueMutex;
    std::map<std::uint16_t, std::uint64_t> m_dueWritten;
};

}  // namespace quordll
