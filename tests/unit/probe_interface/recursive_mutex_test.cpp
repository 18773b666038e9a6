#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "probe_interface/robust_mutex.h"

using quordll::RecursiveMutex;

// A handle may be destroyed while its thread still holds one of its locks (a split answer
// never fetched). The lock's memory must then be left alone by the C library's bookkeeping of
// the thread's robust mutexes, or whatever is given that memory next is written over.
TEST(RecursiveMutexTest, LockFreedWhileHeldLeavesNoWritesInItsMemory)
{
    bool intact = false;
    std::thread([&] {
        RecursiveMutex outer;
        outer.Lock();
        auto* held = new RecursiveMutex;
        held->Lock();
        held->Lock();
        delete held;
        void* reused = ::operator new(sizeof(RecursiveMutex));  // the same memory, as a rule
        std::memset(reused, 0xA5, sizeof(RecursiveMutex));
        outer.Unlock();
        const auto* bytes = static_cast<const unsigned char*>(reused);
        intact = std::all_of(bytes, bytes + sizeof(RecursiveMutex),
                             [](unsigned char b) { return b == 0xA5; });
        ::operator delete(reused);
    }).join();
    EXPECT_TRUE(intact);
}
