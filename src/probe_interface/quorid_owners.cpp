#include "probe_interface/quorid_owners.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "base/ipc/area_names.h"
#include "base/ipc/process_liveness.h"
#include "base/ipc/step_point.h"
#include "probe_interface/layout.h"
#include "probe_interface/owners_check.h"
#include "probe_interface/wait_bound.h"

namespace quordll {

namespace {

constexpr const char* kAreaName = area_names::kQuorIdOwners;

std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

constexpr std::uint32_t kNoId = QuorIdOwnerTable::kNoOwnedId;

bool IsEnded(const QuorIdOwnerTable::Record& r) {
    return r.pid != 0 && !IsSameProcessAlive(static_cast<pid_t>(r.pid), r.startTime);
}

using Table = QuorIdOwnerTable;

bool IsMine(const Table::Record& r, std::uint64_t device) {
    return r.pid == static_cast<std::uint32_t>(getpid()) && r.startTime == SelfStartTime() &&
           r.device == device;
}

// This handle's mark of an acquire under way.
bool IsMyAcquire(const Table::Record& r, std::uint64_t device, int instanceId) {
    return IsMine(r, device) && r.quorId == Table::kAcquiring &&
           r.instanceId == static_cast<std::uint32_t>(instanceId);
}

// The mark becomes kind (kUnsure or kNoId); where a record of its owner, device and instance
// id is of that kind already, that one takes the later of their times instead. One per owner
// and instance id: a live process that acquires and gives back ids again and again, while its
// answers may come for a minute, fills no table.
void MarkAs(Table::Record* records, Table::Record& mark, std::uint32_t kind) {
    mark.taker = 0;
    for (int i = 0; i < Table::kRecords; ++i) {
        auto& r = records[i];
        if (&r != &mark && r.quorId == kind && r.pid == mark.pid &&
            r.startTime == mark.startTime && r.device == mark.device &&
            r.instanceId == mark.instanceId) {
            r.answerDueUntil = std::max(r.answerDueUntil, mark.answerDueUntil);
            mark = {};
            return;
        }
    }
    mark.quorId = kind;
}

void MakeUnsure(Table::Record* records, Table::Record& mark) {
    MarkAs(records, mark, Table::kUnsure);
}

bool Same(const Table::Record& a, const Table::Record& b) {
    return a.pid == b.pid && a.startTime == b.startTime && a.device == b.device &&
           a.quorId == b.quorId && a.taker == b.taker;
}

// Whoever sends a GivingBack mark's give-back: its taker, else its owner.
bool GiverLives(const Table::Record& r) {
    return r.taker != 0 ? IsIdentityAlive(r.taker) : !IsEnded(r);
}

bool Contains(const std::vector<std::uint16_t>& ids, std::uint32_t quorId) {
    return std::find(ids.begin(), ids.end(), static_cast<std::uint16_t>(quorId)) != ids.end();
}

// A taken id or a GivingBack mark after the give-back: gone back (or gone with the probe's
// earlier session), it keeps only the instance id while an answer may still come; a taken id
// whose give-back did not go out is left to the next taker; a mark whose give-back may not
// have gone back asks for a reconcile.
void SettleMark(Table::Record* records, Table::Record& r, const std::vector<std::uint16_t>& given,
                const std::vector<std::uint16_t>& notGiven) {
    if (Table::NamesAnId(r.quorId) && Contains(notGiven, r.quorId)) {
        r.taker = 0;  // it did not go out: the next user tries
        return;
    }
    if (!Table::NamesAnId(r.quorId) && !Table::IsGivingBack(r.quorId)) {
        return;
    }
    if (Contains(given, r.quorId)) {
        if (r.answerDueUntil <= NowMs()) {
            r = {};
        } else {
            MarkAs(records, r, kNoId);
        }
    } else if (Contains(notGiven, r.quorId)) {
        MakeUnsure(records, r);
    }
}

Table::Record* FreeRecord(Table::Record* records) {
    for (int i = 0; i < Table::kRecords; ++i) {
        if (records[i].pid == 0) {
            return &records[i];
        }
    }
    return nullptr;
}

}  // namespace

void QuorIdOwners::Attach()
{
    if (m_area.IsMapped()) {
        return;
    }
    m_area.Map(kAreaName, sizeof(QuorIdOwnerTable), 0, &InitOwnerTable,
               SharedArea::Lifetime::kKept,
               "the QuorIds of programs that end without giving them back stay taken on the "
               "probe until it is replugged",
               &KeepOwnerTable);
}

template <class F> bool QuorIdOwners::Locked(F&& f)
{
    if (!m_area.IsMapped()) {
        return true;  // nothing is kept, so nothing can be kept wrong
    }
    if (!m_area.IsWhole()) {
        return false;  // cut while in use: named in a warning
    }
    auto* table = reinterpret_cast<QuorIdOwnerTable*>(m_area.Base());
    RobustMutex mutex(&table->mutex);
    // Bookkeeping: a holder stopped in it costs a command at most this much.
    constexpr auto kLongest = std::chrono::milliseconds(200);
    // Each operation leaves the records whole in one step under the lock, so an abandoned
    // table is as its holder left it between two operations.
    const LockOutcome taken = LockWithin(mutex, WaitBound::Current().Within(kLongest));
    if (taken == LockOutcome::kError) {
        ReportDamagedOwnerTable(m_area);
    }
    if (taken != LockOutcome::kOk && taken != LockOutcome::kAbandoned) {
        NoteHolder(mutex.OwnerProcess());
        return false;
    }
    f(table->records);
    mutex.Unlock();
    return true;
}

bool QuorIdOwners::WithTableLocked(const std::function<void()>& f)
{
    return Locked([&](QuorIdOwnerTable::Record*) { f(); });
}

template <class F> int QuorIdOwners::Written(F&& f)
{
    bool written = true;
    if (!Locked([&](QuorIdOwnerTable::Record* records) { written = f(records); })) {
        return kHeld;
    }
    return written ? 0 : kFailure;
}

std::vector<std::uint16_t> QuorIdOwners::TakeAbandoned(std::uint64_t device)
{
    std::vector<std::uint16_t> ids;
    const ProcessIdentity self = SelfIdentity();
    Locked([&](QuorIdOwnerTable::Record* records) {
        for (int i = 0; i < QuorIdOwnerTable::kRecords; ++i) {
            auto& r = records[i];
            if (r.device != device || !Table::NamesAnId(r.quorId) || !IsEnded(r) ||
                (r.taker != 0 && IsIdentityAlive(r.taker))) {
                continue;
            }
            ids.push_back(static_cast<std::uint16_t>(r.quorId));
            r.taker = self;
        }
    });
    KELMORA_STEP("owners.taken");
    return ids;
}

std::vector<std::uint16_t> QuorIdOwners::MarkTakenGivingBack(std::uint64_t device,
                                                             const std::vector<std::uint16_t>& ids)
{
    if (!m_area.IsMapped()) {
        return ids;
    }
    std::vector<std::uint16_t> marked;
    const ProcessIdentity self = SelfIdentity();
    Locked([&](Table::Record* records) {
        for (int i = 0; i < Table::kRecords; ++i) {
            auto& r = records[i];
            if (r.pid != 0 && r.device == device && r.taker == self &&
                Table::NamesAnId(r.quorId) && Contains(ids, r.quorId)) {
                marked.push_back(static_cast<std::uint16_t>(r.quorId));
                r.quorId = Table::GivingBack(static_cast<std::uint16_t>(r.quorId));
            }
        }
    });
    KELMORA_STEP("owners.giving-back");
    return marked;
}

void QuorIdOwners::Settle(std::uint64_t device, const std::vector<std::uint16_t>& given,
                          const std::vector<std::uint16_t>& notGiven)
{
    const ProcessIdentity self = SelfIdentity();
    Locked([&](QuorIdOwnerTable::Record* records) {
        for (int i = 0; i < QuorIdOwnerTable::kRecords; ++i) {
            auto& r = records[i];
            if (r.pid != 0 && r.device == device && r.taker == self) {
                SettleMark(records, r, given, notGiven);
            }
        }
    });
    KELMORA_STEP("owners.settled");
}

int QuorIdOwners::BeginGiveBack(std::uint64_t device, std::uint16_t quorId)
{
    ForgetDueWritten(quorId);
    const int written = Written([&](Table::Record* records) {
        for (int i = 0; i < Table::kRecords; ++i) {
            auto& r = records[i];
            if (IsMine(r, device) && r.quorId == quorId && r.taker == 0) {
                r.quorId = Table::GivingBack(quorId);
                return true;
            }
        }
        return false;
    });
    KELMORA_STEP("owners.giving-back");
    return written;
}

void QuorIdOwners::EndGiveBack(std::uint64_t device, std::uint16_t quorId, bool given)
{
    const std::vector<std::uint16_t> ids {quorId};
    Locked([&](Table::Record* records) {
        for (int i = 0; i < Table::kRecords; ++i) {
            auto& r = records[i];
            if (IsMine(r, device) && r.taker == 0 && r.quorId == Table::GivingBack(quorId)) {
                if (given) {
                    SettleMark(records, r, ids, {});
                } else {
                    r.quorId = quorId;  // not sent: it stays this process's
                }
            }
        }
    });
    KELMORA_STEP("owners.given-back");
}

bool QuorIdOwners::HeldBack(std::vector<int>* instances)
{
    instances->clear();
    const std::uint64_t now = NowMs();
    return Locked([&](QuorIdOwnerTable::Record* records) {
        for (int i = 0; i < QuorIdOwnerTable::kRecords; ++i) {
            auto& r = records[i];
            if (r.pid == 0) {
                continue;
            }
            if (r.answerDueUntil <= now) {
                if (r.quorId == kNoId) {
                    r = {};  // its owner ended, and so did the wait for its last answer
                }
            } else if (IsEnded(r)) {
                instances->push_back(static_cast<int>(r.instanceId));
            }
        }
    });
}

void QuorIdOwners::ForgetDueWritten(std::uint16_t quorId) {
    std::lock_guard<std::mutex> guard(m_dueMutex);
    m_dueWritten.erase(quorId);
}

bool QuorIdOwners::NoteAnswerDue(std::uint16_t quorId, int ms) {
    constexpr std::uint64_t kAhead = 1000;  // written this far beyond the due time
    const auto pid = static_cast<std::uint32_t>(getpid());
    const std::uint64_t due = NowMs() + static_cast<std::uint64_t>(std::max(ms, 0));
    const std::uint64_t until = due + kAhead;
    {
        std::lock_guard<std::mutex> guard(m_dueMutex);
        if (m_dueWritten[quorId] >= due) {
            return true;
        }
    }
    const bool written = Locked([&](QuorIdOwnerTable::Record* records) {
        for (int i = 0; i < QuorIdOwnerTable::kRecords; ++i) {
            auto& r = records[i];
            if (r.pid == pid && r.quorId == quorId) {
                r.answerDueUntil = std::max(r.answerDueUntil, until);
            }
        }
    });
    if (written) {
        std::lock_guard<std::mutex> guard(m_dueMutex);
        m_dueWritten[quorId] = std::max(m_dueWritten[quorId], until);
    }
    return written;
}

int QuorIdOwners::Record(std::uint64_t device, std::uint16_t quorId, int instanceId) {
    ForgetDueWritten(quorId);
    const auto pid = static_cast<std::uint32_t>(getpid());
    const std::uint32_t start = SelfStartTime();
    const std::uint64_t now = NowMs();
    const int written = Written([&](QuorIdOwnerTable::Record* records) {
        QuorIdOwnerTable::Record* free = nullptr;
        for (int i = 0; i < QuorIdOwnerTable::kRecords; ++i) {
            auto& r = records[i];
            if ((r.pid != 0 && r.device == device && r.quorId == quorId) ||
                (r.quorId == kNoId && r.answerDueUntil <= now) ||
                IsMyAcquire(r, device, instanceId)) {
                r = {};
            }
            if (r.pid == 0 && free == nullptr) {
                free = &r;
            }
        }
        if (free == nullptr) {
            return false;
        }
        *free = {pid, start, device, quorId, static_cast<std::uint32_t>(instanceId), 0, 0};
        return true;
    });
    KELMORA_STEP("owners.recorded");
    return written;
}

int QuorIdOwners::Replace(std::uint64_t device, std::uint16_t old, std::uint16_t fresh,
                          int instanceId)
{
    ForgetDueWritten(old);
    ForgetDueWritten(fresh);
    const auto pid = static_cast<std::uint32_t>(getpid());
    const std::uint32_t start = SelfStartTime();
    const int written = Written([&](QuorIdOwnerTable::Record* records) {
        QuorIdOwnerTable::Record* mine = nullptr;
        QuorIdOwnerTable::Record* free = nullptr;
        for (int i = 0; i < QuorIdOwnerTable::kRecords; ++i) {
            auto& r = records[i];
            if ((r.pid != 0 && r.device == device && r.quorId == fresh && fresh != old) ||
                IsMyAcquire(r, device, instanceId)) {
                r = {};  // stale: the probe gave the id out again; or this acquire's mark
            }
            if (IsMine(r, device) && r.quorId == old && r.taker == 0 && mine == nullptr) {
                mine = &r;
            } else if (r.pid == 0 && free == nullptr) {
                free = &r;
            }
        }
        auto* named = mine != nullptr && fresh == old ? mine : free;
        if (named == nullptr) {
            return false;
        }
        if (mine != nullptr && fresh != old) {
            mine->quorId = Table::GivingBack(old);  // it goes back next (EndGiveBack)
        }
        *named = {pid, start, device, fresh, static_cast<std::uint32_t>(instanceId), 0, 0};
        return true;
    });
    KELMORA_STEP("owners.replaced");
    return written;
}

int QuorIdOwners::Announce(std::uint64_t device, int instanceId, int answerMs)
{
    const std::uint64_t until = NowMs() + static_cast<std::uint64_t>(std::max(answerMs, 0));
    pid_t reconciler = 0;
    const int written = Written([&](Table::Record* records) {
        for (int i = 0; i < Table::kRecords; ++i) {
            auto& r = records[i];
            // Of any device: two processes may number one probe apart.
            if (r.pid != 0 && r.quorId == Table::kReconciling && !IsEnded(r)) {
                reconciler = static_cast<pid_t>(r.pid);
                return true;
            }
        }
        for (int i = 0; i < Table::kRecords; ++i) {
            if (IsMyAcquire(records[i], device, instanceId)) {
                MakeUnsure(records, records[i]);  // an earlier mark that could not end
            }
        }
        Table::Record* free = FreeRecord(records);
        if (free == nullptr) {
            return false;
        }
        *free = {static_cast<std::uint32_t>(getpid()), SelfStartTime(), device, Table::kAcquiring,
                 static_cast<std::uint32_t>(instanceId), until, 0};
        return true;
    });
    if (written == 0 && reconciler != 0) {
        NoteHolder(reconciler);
        return kHeld;
    }
    KELMORA_STEP("owners.announced");
    return written;
}

void QuorIdOwners::EndAnnounce(std::uint64_t device, int instanceId, bool idMayBeHeld)
{
    Locked([&](Table::Record* records) {
        for (int i = 0; i < Table::kRecords; ++i) {
            auto& r = records[i];
            if (IsMyAcquire(r, device, instanceId)) {
                if (idMayBeHeld) {
                    MakeUnsure(records, r);
                } else {
                    r = {};
                }
            }
        }
    });
    KELMORA_STEP("owners.announce-ended");
}

bool QuorIdOwners::BeginReconcile(std::uint64_t device, bool ranOut,
                                  std::vector<std::uint16_t>* named)
{
    named->clear();
    bool begun = false;
    std::vector<Table::Record> settling;
    const std::uint64_t now = NowMs();
    // Where it cannot know, it looks no further: an id any record names, of any device (two
    // processes may number one probe apart), is named; any live acquire or look, of any
    // device, may be about to name one.
    Locked([&](Table::Record* records) {
        bool needed = ranOut;
        for (int i = 0; i < Table::kRecords; ++i) {
            const auto& r = records[i];
            if (r.pid == 0 || Table::NamesAnId(r.quorId) || r.quorId == kNoId) {
                continue;
            }
            if (Table::IsGivingBack(r.quorId)) {
                if (GiverLives(r)) {
                    return;  // its give-back may still go out
                }
                if (r.device == device) {
                    needed = true;
                    settling.push_back(r);
                }
                continue;
            }
            const bool ended = IsEnded(r);
            if ((r.quorId == Table::kAcquiring || r.quorId == Table::kReconciling) && !ended) {
                return;
            }
            if (r.device != device) {
                continue;
            }
            if (r.quorId != Table::kReconciling && r.answerDueUntil > now) {
                return;  // the acquire's answer may still come, and its id go back by it
            }
            needed = true;
        }
        Table::Record* free = needed ? FreeRecord(records) : nullptr;
        if (free == nullptr) {
            return;
        }
        for (int i = 0; i < Table::kRecords; ++i) {
            if (records[i].pid != 0 && Table::NamesAnId(records[i].quorId)) {
                named->push_back(static_cast<std::uint16_t>(records[i].quorId));
            }
        }
        *free = {static_cast<std::uint32_t>(getpid()), SelfStartTime(), device,
                 Table::kReconciling, 0, 0, 0};
        begun = true;
    });
    m_settling = begun ? std::move(settling) : std::vector<Table::Record> {};
    if (begun) {
        KELMORA_STEP("owners.reconcile-begun");
    }
    return begun;
}

bool QuorIdOwners::WhileUnnamed(std::uint16_t quorId, int instanceId,
                                const std::function<void()>& giveBack)
{
    if (!m_area.IsMapped()) {
        giveBack();  // nothing is kept that could name it
        return true;
    }
    bool unnamed = true;
    const bool locked = Locked([&](Table::Record* records) {
        for (int i = 0; i < Table::kRecords && unnamed; ++i) {
            const auto& r = records[i];
            if (r.pid == 0) {
                continue;
            }
            if (r.quorId == quorId ||
                ((r.quorId == Table::kAcquiring || r.quorId == Table::kReconciling) &&
                 !IsMyAcquire(r, r.device, instanceId) && !IsEnded(r))) {
                unnamed = false;
            }
        }
        if (unnamed) {
            giveBack();
        }
    });
    return locked && unnamed;
}

void QuorIdOwners::EndReconcile(std::uint64_t device, bool complete)
{
    Locked([&](Table::Record* records) {
        for (int i = 0; i < Table::kRecords; ++i) {
            auto& r = records[i];
            if (r.pid == 0 || r.device != device || Table::NamesAnId(r.quorId) ||
                r.quorId == kNoId) {
                continue;
            }
            if (Table::IsGivingBack(r.quorId)) {
                // Only the marks of givers that had ended when the look began: a later
                // giver's id was named then, so the look left it alone.
                if (complete && std::any_of(m_settling.begin(), m_settling.end(),
                                            [&](const Table::Record& s) { return Same(s, r); })) {
                    SettleMark(records, r, {static_cast<std::uint16_t>(r.quorId)}, {});
                }
                continue;
            }
            const bool mine = IsMine(r, device) && r.quorId == Table::kReconciling;
            // No acquire was announced since the look began: every other mark is settled.
            if (mine || (complete && (r.quorId == Table::kUnsure || IsEnded(r)))) {
                r = {};
            }
        }
    });
    m_settling.clear();
    KELMORA_STEP("owners.reconcile-ended");
}

}  // namespace quordll
