#include "probe_interface/tamrik.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "base/ipc/area_names.h"
#include "base/ipc/process_liveness.h"
#include "base/ipc/step_point.h"
#include "probe_interface/layout.h"
#include "probe_interface/wait_bound.h"

namespace quordll {

std::uint32_t QuorTamrik::SpareOffset(int n)
{
    return static_cast<std::uint32_t>(SharedArea::TrailerOffset(kAreaSize) +
                                      offsetof(Trailer, spares) +
                                      static_cast<std::size_t>(kBlockSize) * n);
}

bool QuorTamrik::IsSpare(std::uint32_t offset)
{
    return offset >= SpareOffset(0) && offset < SpareOffset(kSpareBlocks) &&
           (offset - SpareOffset(0)) % kBlockSize == 0;
}

std::uint32_t& QuorTamrik::Word(int offset) const
{
    return *reinterpret_cast<std::uint32_t*>(m_area.Base() + offset);
}

int QuorTamrik::Attach()
{
    if (m_area.IsMapped()) {
        return 0;
    }
    return m_area.Map(area_names::kPool, kAreaSize, sizeof(Trailer), &Format) ? 0 : kFailure;
}

void QuorTamrik::Detach()
{
    m_area.Unmap();
}

void QuorTamrik::Format(std::uint8_t* base)
{
    // Runs before the area is published: nobody else can see it yet.
    Put32(base + 0, 0);
    Put32(base + kBlockSizeField, kBlockSize);
    Put32(base + kFreeHead, 0);
    Put32(base + kFreeCount, 0);
    for (std::uint32_t n = 0; n < kBlocks; ++n) {
        const std::uint32_t block = BlockOffset(static_cast<int>(n));
        Put32(base + block, Get32(base + kFreeHead));
        Put32(base + kFreeHead, block);
        Put32(base + kFreeCount, Get32(base + kFreeCount) + 1);
        Put32(base + kFormatCounter, n + 1);
    }
    for (int i = 1; i <= kMaxInstances; ++i) {
        Put32(base + MailboxOffset(i), 0);
        Put32(base + MailboxOffset(i) + 4, 0);
    }
    auto* trailer = reinterpret_cast<Trailer*>(base + SharedArea::TrailerOffset(kAreaSize));
    for (int n = 0; n < kBlocks; ++n) {
        trailer->where[n] = Trailer::kFree;
    }
    trailer->spareHead = 0;
    for (int n = 0; n < kSpareBlocks; ++n) {
        Put32(base + SpareOffset(n), trailer->spareHead);
        trailer->spareHead = SpareOffset(n);
        trailer->where[kBlocks + n] = Trailer::kSpareFree;
    }
    trailer->spareFree = kSpareBlocks;
}

bool QuorTamrik::IsBlock(std::uint32_t offset) const
{
    const auto first = static_cast<std::uint32_t>(BlockOffset(0));
    const bool layoutBlock = offset >= first &&
                             offset < static_cast<std::uint32_t>(BlockOffset(kBlocks)) &&
                             (offset - first) % kBlockSize == 0;
    return layoutBlock || IsSpare(offset);
}

bool QuorTamrik::TryLockWord(bool judge, ProcessIdentity* holder, bool* takenOver)
{
    // The holder's identity is set in the one step that takes the lock, so a holder killed at
    // any moment leaves it there, and a waiter takes the lock over in one step once that
    // process has ended; a process that got the holder's pid since is not the holder.
    ProcessIdentity& word = m_area.Trailer<Trailer>()->lockHolder;
    const ProcessIdentity self = SelfIdentity();
    *holder = 0;
    if (::AtomicCompareExchange(word, *holder, self)) {
        return true;
    }
    const ProcessIdentity seen = *holder;
    ProcessIdentity expected = seen;
    *takenOver = judge && seen != self && !IsIdentityAlive(seen) &&
                 ::AtomicCompareExchange(word, expected, self);
    return *takenOver;
}

pid_t QuorTamrik::Holder() const
{
    return Usable() ? IdentityPid(::AtomicLoad(m_area.Trailer<Trailer>()->lockHolder)) : 0;
}

bool QuorTamrik::Lock()
{
    // Held for a few memory accesses: a waiter yields a while, then sleeps, until the bound
    // of the wait (a holder stopped in between holds nobody past it). Whether the holder
    // lives costs a read of /proc: it is judged only of a holder seen holding a while (by
    // this process's failed tries since its last success, looks of no length included), and
    // at the end of each step of a wait.
    using Clock = std::chrono::steady_clock;
    constexpr auto kJudgeAfter = std::chrono::milliseconds(2);
    int tries = 0;
    bool takenOver = false;
    const auto outcome = WaitBound::Current().Wait([&](std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        for (;;) {
            const auto now = Clock::now();
            const bool last = now >= until;
            const ProcessIdentity seen = m_seenHolder.load(std::memory_order_relaxed);
            const Clock::time_point since(
                Clock::duration(m_seenSince.load(std::memory_order_relaxed)));
            const bool judge =
                (last && limit.count() > 0) || (seen != 0 && now - since >= kJudgeAfter);
            ProcessIdentity holder = 0;
            if (TryLockWord(judge, &holder, &takenOver)) {
                m_seenHolder.store(0, std::memory_order_relaxed);  // it was let go since
                return true;
            }
            if (holder != seen) {
                m_seenHolder.store(holder, std::memory_order_relaxed);
                m_seenSince.store(now.time_since_epoch().count(), std::memory_order_relaxed);
            }
            if (last) {
                return false;
            }
            if (tries < 100) {
                ++tries;
                std::this_thread::yield();
                continue;
            }
            std::this_thread::sleep_for(
                std::min<Clock::duration>(until - now, std::chrono::milliseconds(1)));
        }
    });
    if (outcome != WaitBound::Outcome::kTaken) {
        NoteHolder(Holder());
        return false;
    }
    KELMORA_STEP("pool.locked");
    if (takenOver) {
        Repair(true);
    }
    return true;
}

void QuorTamrik::Unlock()
{
    ::AtomicStore(m_area.Trailer<Trailer>()->lockHolder, ProcessIdentity{0});
}

std::uint32_t& QuorTamrik::Where(std::uint32_t block) const
{
    return m_area.Trailer<Trailer>()->where[BlockIndex(block)];
}

bool QuorTamrik::IsTagged(std::uint32_t offset, std::uint32_t tag) const
{
    return IsBlock(offset) && Where(offset) == tag;
}

bool QuorTamrik::PopFree(std::uint32_t* block)
{
    auto* trailer = m_area.Trailer<Trailer>();
    // A head that is no free block of its list: the pool is damaged; repaired, it is sound.
    auto sound = [&] {
        return (Word(kFreeHead) == 0 || IsTagged(Word(kFreeHead), Trailer::kFree)) &&
               (trailer->spareHead == 0 || IsTagged(trailer->spareHead, Trailer::kSpareFree));
    };
    if (!sound()) {
        Repair();
    }
    const std::uint32_t head = Word(kFreeHead);
    if (head != 0) {
        *block = head;
        Word(kFreeHead) = Word(static_cast<int>(head));
        Word(kFreeCount) -= 1;
        Where(head) = Trailer::kInHand;
        return true;
    }
    const std::uint32_t spare = trailer->spareHead;
    if (spare == 0) {
        return false;
    }
    *block = spare;
    trailer->spareHead = Word(static_cast<int>(spare));
    AtomicStore(reinterpret_cast<std::uint8_t*>(&trailer->spareFree), trailer->spareFree - 1);
    Where(spare) = Trailer::kInHand;
    return true;
}

void QuorTamrik::PushFree(std::uint32_t block)
{
    if (IsSpare(block)) {
        auto* trailer = m_area.Trailer<Trailer>();
        Where(block) = Trailer::kSpareFree;
        Word(static_cast<int>(block)) = trailer->spareHead;
        trailer->spareHead = block;
        AtomicStore(reinterpret_cast<std::uint8_t*>(&trailer->spareFree),
                    trailer->spareFree + 1);
    } else {
        Where(block) = Trailer::kFree;
        Word(static_cast<int>(block)) = Word(kFreeHead);
        Word(kFreeHead) = block;
        Word(kFreeCount) += 1;
    }
}

void QuorTamrik::Append(int instanceId, std::uint32_t block)
{
    const int box = MailboxOffset(instanceId);
    const std::uint32_t tag = Trailer::InBox(instanceId);
    if (Word(box) != 0 && (!IsTagged(Word(box), tag) || !IsTagged(Word(box + 4), tag) ||
                           Word(static_cast<int>(Word(box + 4))) != 0)) {
        Repair();  // a head or tail that is no block of this mailbox
    }
    // The block's own link first: a mailbox never runs on into the free list it came from.
    Word(static_cast<int>(block)) = 0;
    Where(block) = tag;
    if (Word(box) == 0) {
        Word(box) = block;
    } else {
        Word(static_cast<int>(Word(box + 4))) = block;
    }
    Word(box + 4) = block;
    m_area.Trailer<Trailer>()->postCount += 1;
}

int QuorTamrik::BlockIndex(std::uint32_t offset)
{
    return IsSpare(offset) ? kBlocks + static_cast<int>((offset - SpareOffset(0)) / kBlockSize)
                           : static_cast<int>((offset - BlockOffset(0)) / kBlockSize);
}

void QuorTamrik::Repair(bool takenOver)
{
    // Every hand-over holds its block only under the lock, so a block on no list is the one
    // a dead holder had in its hands (takenOver), or one that AllocBlock gave out and that
    // stays out. Each list is walked once (at most every block): a link to no block tagged
    // for the list, or to one already seen, ends it. The other blocks on no list go back on
    // their free lists, and the counts and the mailboxes' tails are set from what was walked.
    std::vector<bool> seen(kBlocks + kSpareBlocks, false);
    auto walk = [&](std::uint32_t* head, std::uint32_t tag) {
        int count = 0;
        std::uint32_t last = 0;
        std::uint32_t* link = head;
        while (IsTagged(*link, tag) && !seen[BlockIndex(*link)]) {
            seen[BlockIndex(*link)] = true;
            last = *link;
            ++count;
            link = &Word(static_cast<int>(last));
        }
        *link = 0;
        return std::pair {count, last};
    };
    auto* trailer = m_area.Trailer<Trailer>();
    Word(kFreeCount) = static_cast<std::uint32_t>(walk(&Word(kFreeHead), Trailer::kFree).first);
    const int spareFree = walk(&trailer->spareHead, Trailer::kSpareFree).first;
    AtomicStore(reinterpret_cast<std::uint8_t*>(&trailer->spareFree),
                static_cast<std::uint32_t>(spareFree));
    for (int i = 1; i <= kMaxInstances; ++i) {
        Word(MailboxOffset(i) + 4) = walk(&Word(MailboxOffset(i)), Trailer::InBox(i)).second;
    }
    KELMORA_STEP("pool.repair-walked");
    for (int n = 0; n < kBlocks + kSpareBlocks; ++n) {
        const std::uint32_t block = n < kBlocks ? static_cast<std::uint32_t>(BlockOffset(n))
                                                : SpareOffset(n - kBlocks);
        if (!seen[n] && (takenOver || Where(block) != Trailer::kInHand)) {
            PushFree(block);
        }
    }
}

bool QuorTamrik::PopMail(int instanceId, std::uint32_t* block)
{
    const int box = MailboxOffset(instanceId);
    if (Word(box) != 0 && !IsTagged(Word(box), Trailer::InBox(instanceId))) {
        Repair();  // a head that is no block of this mailbox
    }
    const std::uint32_t head = Word(box);
    if (head == 0) {
        return false;
    }
    *block = head;
    Word(box) = Word(static_cast<int>(head));
    Where(head) = Trailer::kInHand;
    return true;
}

int QuorTamrik::AllocBlock(std::uint32_t* block)
{
    if (!Usable()) {
        return kFailure;
    }
    if (!Lock()) {
        return kHeld;
    }
    const bool taken = PopFree(block);
    Unlock();
    return taken ? 0 : kFailure;
}

int QuorTamrik::FreeBlock(std::uint32_t block)
{
    if (!Usable() || !IsBlock(block)) {
        return kFailure;
    }
    if (!Lock()) {
        return kHeld;
    }
    // Only a block taken out: one freed twice would be on the free list twice.
    const bool inHand = Where(block) == Trailer::kInHand;
    if (inHand) {
        PushFree(block);
    }
    Unlock();
    return inHand ? 0 : kFailure;
}

int QuorTamrik::PostMail(int instanceId, std::uint32_t block)
{
    if (!Usable() || !IsBlock(block) || instanceId < 1 || instanceId > kMaxInstances) {
        return kFailure;
    }
    if (!Lock()) {
        return kHeld;
    }
    const bool inHand = Where(block) == Trailer::kInHand;
    if (inHand) {
        Append(instanceId, block);
    }
    Unlock();
    return inHand ? 0 : kFailure;
}

int QuorTamrik::TakeMail(int instanceId, std::uint32_t* block)
{
    if (!Usable() || instanceId < 1 || instanceId > kMaxInstances) {
        return kFailure;
    }
    if (!Lock()) {
        return kHeld;
    }
    const bool taken = PopMail(instanceId, block);
    Unlock();
    return taken ? 0 : kFailure;
}

int QuorTamrik::PostPacket(int instanceId, const std::uint8_t* packet,
                           std::chrono::steady_clock::time_point staleAt)
{
    if (!Usable() || instanceId < 1 || instanceId > kMaxInstances) {
        return kFailure;
    }
    std::uint32_t block = 0;
    if (!Lock()) {
        return kHeld;
    }
    const bool taken = PopFree(&block);
    if (taken) {
        KELMORA_STEP("pool.post-popped");
    }
    // Just before the packet would become its instance's: a poster stopped anywhere before
    // here posts nothing stale.
    const bool stale = std::chrono::steady_clock::now() >= staleAt;
    if (taken && !stale) {
        std::memcpy(Packet(block), packet, kPacketSize);
        Append(instanceId, block);
    } else if (taken) {
        PushFree(block);
    }
    Unlock();
    return stale ? kStale : taken ? 0 : kFailure;
}

int QuorTamrik::TakePacket(int instanceId, std::uint8_t* packet)
{
    if (!Usable() || instanceId < 1 || instanceId > kMaxInstances) {
        return kFailure;
    }
    std::uint32_t block = 0;
    if (!Lock()) {
        return kHeld;
    }
    const bool taken = PopMail(instanceId, &block);
    if (taken) {
        KELMORA_STEP("pool.take-popped");
        std::memcpy(packet, Packet(block), kPacketSize);
        PushFree(block);
    }
    Unlock();
    return taken ? 0 : kFailure;
}

bool QuorTamrik::FreeOldestMail(int instanceId)
{
    if (!Usable() || instanceId < 1 || instanceId > kMaxInstances || !Lock()) {
        return false;
    }
    std::uint32_t block = 0;
    const bool taken = PopMail(instanceId, &block);
    if (taken) {
        KELMORA_STEP("pool.free-popped");
        PushFree(block);
    }
    Unlock();
    return taken;
}

int QuorTamrik::DrainMailbox(int instanceId)
{
    if (!Usable() || instanceId < 1 || instanceId > kMaxInstances) {
        return 0;
    }
    if (!Lock()) {
        return kHeld;
    }
    // Bounded: a link damaged by a crashed writer must not loop for ever.
    std::uint32_t block = 0;
    for (int n = 0; n < kBlocks + kSpareBlocks && PopMail(instanceId, &block); ++n) {
        KELMORA_STEP("pool.drain-popped");
        PushFree(block);
    }
    Unlock();
    return 0;
}

int QuorTamrik::ReclaimStranded(const SlotTaken& taken)
{
    int freed = 0;
    for (int i = 1; i <= kMaxInstances; ++i) {
        if (taken(i)) {
            continue;
        }
        for (int n = 0; n < kBlocks + kSpareBlocks && FreeOldestMail(i); ++n) {
            ++freed;
        }
    }
    return freed;
}

void QuorTamrik::NoteDropped(int instanceId, std::uint16_t quorId)
{
    if (!Usable() || instanceId < 1 || instanceId > kMaxInstances) {
        return;
    }
    // Without the lock, which a stopped process may hold: the QuorId first, so that the
    // count the owner reads first is never paired with an older QuorId.
    auto* trailer = m_area.Trailer<Trailer>();
    AtomicStore(reinterpret_cast<std::uint8_t*>(&trailer->droppedQuorId[instanceId]), quorId);
    ::AtomicFetchAdd(trailer->drops[instanceId], 1);
}

QuorTamrik::Drops QuorTamrik::DropsFor(int instanceId) const
{
    Drops drops;
    if (!Usable() || instanceId < 1 || instanceId > kMaxInstances) {
        return drops;
    }
    auto* trailer = m_area.Trailer<Trailer>();
    // Read without the lock on every pass of a receive: the count first, so a count that
    // moved is never paired with an older QuorId.
    drops.count = AtomicLoad(reinterpret_cast<std::uint8_t*>(&trailer->drops[instanceId]));
    drops.lastQuorId = static_cast<std::uint16_t>(
        AtomicLoad(reinterpret_cast<std::uint8_t*>(&trailer->droppedQuorId[instanceId])));
    return drops;
}

int QuorTamrik::SpareFreeCount() const
{
    if (!Usable()) {
        return 0;
    }
    return static_cast<int>(
        AtomicLoad(reinterpret_cast<std::uint8_t*>(&m_area.Trailer<Trailer>()->spareFree)));
}

int QuorTamrik::FreeCount() const
{
    return Usable() ? static_cast<int>(AtomicLoad(m_area.Base() + kFreeCount)) : 0;
}

std::uint32_t QuorTamrik::PostCount() const
{
    if (!Usable()) {
        return 0;
    }
    return AtomicLoad(reinterpret_cast<std::uint8_t*>(&m_area.Trailer<Trailer>()->postCount));
}

}  // namespace quordll
