/*
 * Checks the slot claim and atomic word helpers on ordinary local words, then the process identity
 * that packs a start time above a pid. The first three tests use a single thread, so they pin
 * return values and stored words, not behaviour under contention. The last one forks a child to
 * get the identity of a process that has certainly ended.
 */
#include "base/ipc/atomic_words.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

#include "base/ipc/process_liveness.h"
#include "ipc_test_support.h"

namespace {

TEST(ClaimFreeSlot, TakesFreeWordsInOrderAndFailsWhenFull) {
    std::array<std::uint32_t, 3> slots{0, 5, 0};
    EXPECT_EQ(ClaimFreeSlot(slots, 9), 0);
    EXPECT_EQ(ClaimFreeSlot(slots, 9), 2);
    // Index 1 holds 5 and the two claims filled 0 and 2, so no zero word is left.
    EXPECT_EQ(ClaimFreeSlot(slots, 9), -1);
    EXPECT_EQ(slots, (std::array<std::uint32_t, 3>{9, 5, 9}));
    AtomicStore(slots[0], 0);
    EXPECT_EQ(ClaimFreeSlot(slots), 0);
    EXPECT_EQ(slots[0], 1u);
}

TEST(ClaimFreeSlot, ZeroMarkWouldLeaveTheSlotFreeSoItIsRefused) {
    std::array<std::uint32_t, 2> slots{};
    EXPECT_EQ(ClaimFreeSlot(slots, 0), -1);
}

TEST(AtomicWords, ExchangeAndCompareExchangeReportTheOldValue) {
    std::uint32_t word = 3;
    EXPECT_EQ(AtomicExchange(word, 4), 3u);
    std::uint32_t expected = 1;
    EXPECT_FALSE(AtomicCompareExchange(word, expected, 7));
    // The failed exchange put the real value 4 into expected, which is why the same call then
    // succeeds.
    EXPECT_EQ(expected, 4u);
    EXPECT_TRUE(AtomicCompareExchange(word, expected, 7));
    EXPECT_EQ(AtomicLoad(word), 7u);
}

TEST(IsIdentityAlive, TellsALiveProcessFromAnEndedOneAndFromAnotherWithItsPid) {
    const ProcessIdentity self = SelfIdentity();
    EXPECT_EQ(IdentityPid(self), getpid());
    EXPECT_TRUE(IsIdentityAlive(self));
    EXPECT_FALSE(IsIdentityAlive(0));
    // The same pid with another start time is another process.
    EXPECT_FALSE(IsIdentityAlive(self + (ProcessIdentity{2} << 32)));
    ChildProcess child([] { return 0; });
    const pid_t pid = child.Pid();
    // Must be built before Wait: until the child is reaped its pid cannot be reused and its start
    // time can still be read.
    const ProcessIdentity identity = ProcessIdentity{ProcessStartTime(pid)} << 32 |
                                     static_cast<std::uint32_t>(pid);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_FALSE(IsIdentityAlive(identity));
}

}  // namespace
