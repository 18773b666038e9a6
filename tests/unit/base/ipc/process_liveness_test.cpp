#include "base/ipc/process_liveness.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ipc_test_support.h"

namespace {

// A process lives while any of its threads runs: its main thread may end first.
TEST(ProcessLiveness, ProcessWhoseMainThreadEndedLivesUntilItsLastThreadEnds) {
    StepPipe ready;
    StepPipe finish;
    ChildProcess child([&] {
        pthread_t other;
        pthread_create(
            &other, nullptr,
            [](void* pipe) -> void* {
                static_cast<StepPipe*>(pipe)->Await(60000);
                _exit(0);
            },
            &finish);
        ready.Signal();
        // What pthread_exit does in the end, without unwinding into the test's frames.
        syscall(SYS_exit, 0);
        return 1;
    });
    ASSERT_TRUE(ready.Await(10000));
    const std::uint32_t start = ProcessStartTime(child.Pid());
    const ProcessIdentity identity = ProcessIdentity{start} << 32 |
                                     static_cast<std::uint32_t>(child.Pid());
    // Until the main thread is seen to have ended: from then on the question is asked of a
    // thread group without its leader.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(child.Pid()));
    for (int i = 0; i < 1000; ++i) {
        std::FILE* file = std::fopen(path, "re");
        char text[512] = {};
        ASSERT_NE(file, nullptr);
        std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        const char* at = std::strrchr(text, ')');
        if (at != nullptr && at[2] == 'Z') {
            break;
        }
        usleep(10000);
    }
    EXPECT_NE(start, 0u);
    EXPECT_TRUE(IsIdentityAlive(identity));
    EXPECT_EQ(ProcessStartTime(child.Pid()), start);
    finish.Signal();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_FALSE(IsIdentityAlive(identity));
}

// A process that cannot read /proc (here: no descriptor left) cannot tell a live process from
// an ended one, and must not take over what that one holds.
TEST(ProcessLiveness, WhatCannotBeReadCountsAlive) {
    const ProcessIdentity parent = SelfIdentity();
    ChildProcess child([&] {
        rlimit limit = {16, 16};
        setrlimit(RLIMIT_NOFILE, &limit);
        std::vector<int> fds;
        for (int fd = dup(0); fd >= 0; fd = dup(0)) {
            fds.push_back(fd);
        }
        if (errno != EMFILE) {
            return 2;
        }
        return IsIdentityAlive(parent) && ProcessStartTime(getppid()) != 0 ? 0 : 1;
    });
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
