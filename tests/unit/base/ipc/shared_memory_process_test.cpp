/*
 * Runs a shared memory area through several processes: claiming slots at the same moment, dying
 * while using it, and dying or dawdling inside the initializer. Children signal through pipes when
 * they reach the point under test, and the parent then opens the same name and looks at Created(),
 * the marker and the slot words. Together these tell a fresh area from one taken over. An area
 * opened with Open starts afresh once nobody uses it, while OpenKept hands on the old content if
 * it was finished and has the same size.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "base/ipc/atomic_words.h"
#include "base/ipc/shared_memory.h"
#include "ipc_test_support.h"

namespace {

using std::chrono::milliseconds;

// A control area in the shape of the instance table: slot i at word i, i = 1..100.
struct SlotTable {
    // Word 0 is not part of the claims: they run on a span of 100 words that starts at words + 1,
    // so span index 0 is word 1.
    std::uint32_t words[101];
    std::uint32_t marker;
};

// The initializer sets only the marker, so 0xC0FFEE tells that it ran and 0xBAD tells that a
// child's content survived. The zero slot words that tests expect of a fresh area come from the
// area itself.
bool OpenTable(NamedSharedMemory& area, std::string_view name, bool kept = false) {
    std::error_code ec;
    auto init = [](void* data, std::size_t) {
        static_cast<SlotTable*>(data)->marker = 0xC0FFEE;
        return true;
    };
    return kept ? area.OpenKept(name, sizeof(SlotTable), init, ec)
                : area.Open(name, sizeof(SlotTable), init, ec);
}

TEST(SharedMemoryAcrossProcesses, EightProcessesClaimingSlotsGetDistinctIds) {
    TestObjectName name;
    NamedSharedMemory table;
    ASSERT_TRUE(OpenTable(table, name));
    StepPipe go;
    StepPipe ids;
    constexpr int kProcesses = 8;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(std::make_unique<ChildProcess>([&] {
            NamedSharedMemory mine;
            if (!OpenTable(mine, name)) {
                return 1;
            }
            go.Await();  // all start claiming together
            auto* words = mine.As<SlotTable>()->words;
            // The result is an index into the span, below 0 when the claim fails. The winner's
            // process id is left in the word, so the parent can later match words to children.
            const int index =
                ClaimFreeSlot(std::span(words + 1, 100), static_cast<std::uint32_t>(getpid()));
            ids.Signal(static_cast<char>(index + 1));
            return index < 0 ? 2 : 0;
        }));
    }
    // Gives the children time to open the area and block on go, so that their claims overlap. The
    // expected result does not depend on it.
    std::this_thread::sleep_for(milliseconds(50));
    // Each child awaits go once, so it takes one signal per child to release them all.
    for (int p = 0; p < kProcesses; ++p) {
        go.Signal();
    }
    std::set<int> seen;
    for (int p = 0; p < kProcesses; ++p) {
        char id = 0;
        ASSERT_TRUE(ids.Await(5000, &id));
        seen.insert(id);
    }
    std::set<std::uint32_t> owners;
    // All ids have arrived, so the claims are done. The parent's own mapping keeps the area in use
    // even when children have already exited.
    for (int i = 1; i <= kProcesses; ++i) {
        owners.insert(table.As<SlotTable>()->words[i]);
    }
    for (auto& child : children) {
        // A slot left free would have put 0 into the set, and a foreign value would stay in it
        // too, so an empty set at the end means that words 1 to 8 hold only ids of these children.
        owners.erase(static_cast<std::uint32_t>(child->Pid()));
        EXPECT_EQ(child->Wait(), 0);
    }
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(owners.empty());
    EXPECT_EQ(table.As<SlotTable>()->words[kProcesses + 1], 0u);
}

// A child opens the area, takes a slot, scribbles and is killed.
void LeaveStaleArea(std::string_view name, bool kept = false) {
    StepPipe done;
    ChildProcess crasher([&] {
        NamedSharedMemory area;
        if (!OpenTable(area, name, kept)) {
            return 1;
        }
        ClaimFreeSlot(std::span(area.As<SlotTable>()->words + 1, 100), 1);
        area.As<SlotTable>()->marker = 0xBAD;
        done.Signal();
        raise(SIGKILL);
        return 0;
    });
    ASSERT_TRUE(done.Await());
    EXPECT_EQ(crasher.Wait(), 128 + SIGKILL);
}

// With the child dead the opener is the only user, so the initializer runs again and the claim in
// word 1 is gone.
TEST(SharedMemoryAcrossProcesses, StaleAreaOfAKilledProcessIsReinitialisedByTheOnlyUser) {
    TestObjectName name;
    LeaveStaleArea(name);
    NamedSharedMemory area;
    ASSERT_TRUE(OpenTable(area, name));
    EXPECT_TRUE(area.Created());
    EXPECT_EQ(area.As<SlotTable>()->marker, 0xC0FFEEu);
    EXPECT_EQ(area.As<SlotTable>()->words[1], 0u);
}

// The same death as above, but with OpenKept: the initializer must not run, or the marker would be
// 0xC0FFEE again.
TEST(SharedMemoryAcrossProcesses, KeptAreaOfAKilledProcessReachesTheNextUserAsItWasLeft) {
    TestObjectName name;
    LeaveStaleArea(name, true);
    NamedSharedMemory area;
    ASSERT_TRUE(OpenTable(area, name, true));
    EXPECT_FALSE(area.Created());
    EXPECT_EQ(area.As<SlotTable>()->marker, 0xBADu);
    EXPECT_EQ(area.As<SlotTable>()->words[1], 1u);
}

TEST(SharedMemoryAcrossProcesses, KeptAreaOfAnotherSizeOrUnfinishedStartsAfresh) {
    {
        TestObjectName name;
        LeaveStaleArea(name, true);
        NamedSharedMemory area;
        std::error_code ec;
        // 64 bytes more than the old area makes the kept content unusable. No initializer is
        // given, so a marker of 0 shows that the old 0xBAD was cleared and not merely overwritten.
        ASSERT_TRUE(area.OpenKept(name, sizeof(SlotTable) + 64, {}, ec));
        EXPECT_TRUE(area.Created());
        EXPECT_EQ(area.As<SlotTable>()->marker, 0u);
    }
    TestObjectName name;
    StepPipe initialising;
    ChildProcess creator([&] {
        NamedSharedMemory area;
        std::error_code ec;
        area.OpenKept(name, sizeof(SlotTable),
                      [&](void* data, std::size_t) {
                          static_cast<SlotTable*>(data)->marker = 0xBAD;
                          initialising.Signal();
                          // Dying here leaves 0xBAD written but the initializer unfinished, so
                          // even a kept area must be started again.
                          raise(SIGKILL);
                          return true;
                      },
                      ec);
        return 0;
    });
    ASSERT_TRUE(initialising.Await());
    EXPECT_EQ(creator.Wait(), 128 + SIGKILL);
    NamedSharedMemory area;
    ASSERT_TRUE(OpenTable(area, name, true));
    EXPECT_TRUE(area.Created());
    EXPECT_EQ(area.As<SlotTable>()->marker, 0xC0FFEEu);
}

// The parent's keeper is a user throughout, so the child's death does not leave the area without
// one. The next opener therefore finds the child's writes and does not initialise.
TEST(SharedMemoryAcrossProcesses, AreaStillInUseIsNotReinitialised) {
    TestObjectName name;
    NamedSharedMemory keeper;
    ASSERT_TRUE(OpenTable(keeper, name));
    LeaveStaleArea(name);
    NamedSharedMemory area;
    ASSERT_TRUE(OpenTable(area, name));
    EXPECT_FALSE(area.Created());
    EXPECT_EQ(area.As<SlotTable>()->marker, 0xBADu);
    EXPECT_EQ(area.As<SlotTable>()->words[1], 1u);
}

// The creator is slow to initialise: an opener meanwhile waits and then sees the whole
// initialisation, never a part of it.
TEST(SharedMemoryAcrossProcesses, OpenerNeverSeesAHalfInitialisedArea) {
    TestObjectName name;
    StepPipe initialising;
    ChildProcess creator([&] {
        NamedSharedMemory area;
        std::error_code ec;
        const bool ok = area.Open(name, sizeof(SlotTable),
                                  [&](void* data, std::size_t) {
                                      auto* table = static_cast<SlotTable*>(data);
                                      // The two writes lie 300 ms apart with the signal between
                                      // them, so an opener that did not wait would find word 1 set
                                      // and the marker still missing.
                                      table->words[1] = 1;
                                      initialising.Signal();
                                      std::this_thread::sleep_for(milliseconds(300));
                                      table->marker = 0xC0FFEE;
                                      return true;
                                  },
                                  ec);
        if (!ok || !area.Created()) {
            return 1;
        }
        // The creator must still be a user when the opener gets in. If it left at once, the opener
        // could be the only user and would create the area afresh.
        std::this_thread::sleep_for(milliseconds(500));
        return 0;
    });
    ASSERT_TRUE(initialising.Await());
    NamedSharedMemory area;
    std::error_code ec;
    // With no initializer of its own, this opener can only get the marker from the creator. The
    // limit of 5000 ms leaves ample room for the 300 ms pause.
    ASSERT_TRUE(area.Open(name, sizeof(SlotTable), {}, ec, milliseconds(5000))) << ec.message();
    EXPECT_FALSE(area.Created());
    EXPECT_EQ(area.As<SlotTable>()->marker, 0xC0FFEEu);
    EXPECT_EQ(creator.Wait(), 0);
}

// The creator dies inside its initializer: the waiting opener becomes the only user and
// starts the area itself instead of waiting for ever or using the half-made area.
TEST(SharedMemoryAcrossProcesses, CreatorKilledDuringInitialisationLeavesItToTheNextOpener) {
    TestObjectName name;
    StepPipe initialising;
    ChildProcess creator([&] {
        NamedSharedMemory area;
        std::error_code ec;
        area.Open(name, sizeof(SlotTable),
                  [&](void* data, std::size_t) {
                      static_cast<SlotTable*>(data)->marker = 0xBAD;
                      initialising.Signal();
                      // Far longer than the 100 ms before the kill, so the child dies inside the
                      // initializer.
                      std::this_thread::sleep_for(milliseconds(10000));
                      return true;
                  },
                  ec);
        return 0;
    });
    ASSERT_TRUE(initialising.Await());
    // The kill needs a thread of its own because the open below blocks this one until the creator
    // is dead.
    std::thread killer([&] {
        std::this_thread::sleep_for(milliseconds(100));
        creator.Kill();
    });
    NamedSharedMemory area;
    const bool opened = OpenTable(area, name);
    // Join before the assertion: a failed ASSERT_TRUE returns from the test, and destroying a
    // thread that is still joinable ends the program.
    killer.join();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(area.Created());
    EXPECT_EQ(area.As<SlotTable>()->marker, 0xC0FFEEu);
}

TEST(SharedMemoryAcrossProcesses, OpenGivesUpWhenInitialisationOutlastsTheLimit) {
    TestObjectName name;
    StepPipe initialising;
    StepPipe finish;
    ChildProcess creator([&] {
        NamedSharedMemory area;
        std::error_code ec;
        area.Open(name, sizeof(SlotTable),
                  [&](void*, std::size_t) {
                      initialising.Signal();
                      // Holds the initializer open until the parent has seen its timeout, so the
                      // 100 ms limit is sure to run out first.
                      finish.Await(10000);
                      return true;
                  },
                  ec);
        return 0;
    });
    ASSERT_TRUE(initialising.Await());
    NamedSharedMemory area;
    std::error_code ec;
    EXPECT_FALSE(area.Open(name, sizeof(SlotTable), {}, ec, milliseconds(100)));
    EXPECT_EQ(ec, std::errc::timed_out);
    finish.Signal();
    EXPECT_EQ(creator.Wait(), 0);
}

}  // namespace
