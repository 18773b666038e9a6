#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "base/ipc/robust_mutex.h"
#include "probe_interface/owners_layout.h"
#include "probe_interface/shared_area.h"

namespace quordll {

// Which process took which QuorId of which device, kept machine-wide (owners_layout.h). The
// probe cannot tell the processes on one device apart and keeps an id until it is given back,
// so ids of a process that ended without giving them back are found here and returned to the
// probe by the next process that acquires one.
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

    // The ids of device whose owners have ended, marked as this process's to give back; they
    // stay recorded until MarkTakenGivingBack, so a taker that ends before leaves them to the
    // next one. None when the table could not be locked.
    std::vector<std::uint16_t> TakeAbandoned(std::uint64_t device);
    // Right before their give-back, the taken ids become marks as BeginGiveBack makes: the
    // ids marked, which alone may go back (none when the table could not be locked).
    std::vector<std::uint16_t> MarkTakenGivingBack(std::uint64_t device,
                                                   const std::vector<std::uint16_t>& ids);
    // After the give-back of what TakeAbandoned returned: the ids in given went back (their
    // records only hold the instance ids back now); those in notGiven are left to the next
    // taker, or, once marked, to the next reconcile (they may have gone back). Marks of this
    // process on other ids (another handle's) stay.
    void Settle(std::uint64_t device, const std::vector<std::uint16_t>& given,
                const std::vector<std::uint16_t>& notGiven);
    // Before this process gives quorId back: its record of it becomes a mark of the give-back
    // under way, so that nobody else gives it back, before or after. 0 when marked, 0x8C03
    // as for Record, 0xFFFF when no record of this process names it (it must not go back:
    // it may be someone else's now). EndGiveBack after the give-back's send: sent, the mark
    // keeps only the instance id while an answer may come; not sent, the record names the id
    // again.
    int BeginGiveBack(std::uint64_t device, std::uint16_t quorId);
    void EndGiveBack(std::uint64_t device, std::uint16_t quorId, bool given);
    // The instance ids that an ended owner may still be sent an answer under: none of them
    // may be taken again before, or that answer, framed with the instance id and a QuorId the
    // probe may have given out again, would look like the new owner's. False when the table
    // stayed locked past the wait's bound (the holder is noted, NoteHolder): then no instance
    // id can be judged free.
    bool HeldBack(std::vector<int>* instances);
    // This process holds quorId of device now under instanceId; an older record of that id is
    // stale. Record and Replace give 0 when written, 0x8C03 when the table stayed locked by
    // another process past the wait's bound (the holder noted) and 0xFFFF when no record was
    // free; then nothing was written: an id that could not be recorded must not be kept.
    int Record(std::uint64_t device, std::uint16_t quorId, int instanceId);
    // This process's record of old names fresh now, and old is marked as BeginGiveBack does,
    // in one step; EndGiveBack(old) follows its give-back.
    int Replace(std::uint64_t device, std::uint16_t old, std::uint16_t fresh, int instanceId);
    // Before an acquire goes out: it is marked, so that the id the probe gives out is named
    // even before Record or Replace names it (they free the mark). 0 when marked; 0x8C03
    // while the table is held or another process gives unnamed ids back (the holder noted);
    // 0xFFFF when no record was free. The acquire's answer may come for up to answerMs.
    int Announce(std::uint64_t device, int instanceId, int answerMs);
    // The announced acquire ended without an id to keep: the mark is freed, or kept as unsure
    // when the probe may hold an id for it (no answer came, or a fresh id did not go back).
    void EndAnnounce(std::uint64_t device, int instanceId, bool idMayBeHeld);
    // True when the probe may hold ids of device that no record names (marks of ended or
    // unsure acquires, of givers that ended, or, with ranOut, an acquire refused for want of
    // a free id) and nobody can still come to name or give back one (no live acquire or giver
    // is marked): this process is then marked as the one giving them back, and named holds
    // every id the table names. EndReconcile frees the mark, and when complete the marks it
    // settled (a giver's mark only when the giver had ended when the look began).
    bool BeginReconcile(std::uint64_t device, bool ranOut, std::vector<std::uint16_t>* named);
    void EndReconcile(std::uint64_t device, bool complete);
    // Runs giveBack with the table locked when no record names quorId and no live process may
    // be about to name an id (an acquire or a reconcile marked): an id whose acquire's answer
    // came to nobody goes back only while no other process can hold it. False when it did not.
    // The acquire of instanceId, this process's own, is the one whose receive found it.
    bool WhileUnnamed(std::uint16_t quorId, int instanceId, const std::function<void()>& giveBack);
    // A command under quorId goes out now; its answer may come for up to ms. False when the
    // table stayed locked past the wait's bound (the holder noted): the command must not go.
    bool NoteAnswerDue(std::uint16_t quorId, int ms);
    // Runs f with the table locked, as every operation does; false as for Record.
    bool WithTableLocked(const std::function<void()>& f);

private:
    // Runs f on the records under the table's lock, taken within the wait's bound (at most
    // 200 ms); false when it was not taken. Without the area, f does not run: true.
    template <class F> bool Locked(F&& f);
    // Locked, for the writes: f is false when it found no free record.
    template <class F> int Written(F&& f);
    void ForgetDueWritten(std::uint16_t quorId);
    SharedArea m_area;
    // The GivingBack marks of ended givers that the reconcile under way settles.
    std::vector<QuorIdOwnerTable::Record> m_settling;
    // What NoteAnswerDue last wrote, by QuorId: a command stream writes the table about once
    // a second, not for every command.
    std::mutex m_dueMutex;
    std::map<std::uint16_t, std::uint64_t> m_dueWritten;
};

}  // namespace quordll
