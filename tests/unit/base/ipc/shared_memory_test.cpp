/*
 * Exercises a shared memory area inside one process, where two objects opened on the same name
 * stand for two users. The first open creates the area and runs the initializer, later ones join
 * it, and closing the last one lets the next open start again. The final test needs a nearly full
 * file system, so it runs in a child process with its own small mount and passes the outcome back
 * as an exit status.
 */
#include "base/ipc/shared_memory.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "base/private_folder.h"
#include "ipc_test_support.h"

namespace {

struct Layout {
    std::uint32_t words[16];
};

// The value lands in word 0, which tells later whose initializer ran. When runs is given it counts
// the calls, and it must outlive the initializer because only the pointer is captured.
NamedSharedMemory::Initializer MarkWith(std::uint32_t value, int* runs = nullptr) {
    return [value, runs](void* data, std::size_t) {
        static_cast<Layout*>(data)->words[0] = value;
        if (runs != nullptr) {
            ++*runs;
        }
        return true;
    };
}

TEST(NamedSharedMemory, SecondOpenSharesTheAreaAndDoesNotInitialiseAgain) {
    TestObjectName name;
    int runs = 0;
    std::error_code ec;
    NamedSharedMemory first;
    ASSERT_TRUE(first.Open(name, sizeof(Layout), MarkWith(7, &runs), ec)) << ec.message();
    EXPECT_TRUE(first.Created());
    EXPECT_EQ(first.Size(), sizeof(Layout));
    // The start of the area must lie on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first.Data()) % 64, 0u);
    first.As<Layout>()->words[1] = 42;

    NamedSharedMemory second;
    // If this initializer ran, word 0 would turn from 7 to 9 and runs would reach 2.
    ASSERT_TRUE(second.Open(name, sizeof(Layout), MarkWith(9, &runs), ec)) << ec.message();
    EXPECT_FALSE(second.Created());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(second.As<Layout>()->words[0], 7u);
    EXPECT_EQ(second.As<Layout>()->words[1], 42u);
    second.As<Layout>()->words[2] = 5;
    EXPECT_EQ(first.As<Layout>()->words[2], 5u);
}

TEST(NamedSharedMemory, AreaStartsAfreshOnceTheLastUserClosedIt) {
    TestObjectName name;
    std::error_code ec;
    {
        NamedSharedMemory area;
        ASSERT_TRUE(area.Open(name, sizeof(Layout), MarkWith(1), ec));
        // Written so that the second open can show a cleared area: MarkWith sets only word 0, so
        // word 3 is 0 only if the old content is gone.
        area.As<Layout>()->words[3] = 0xDEAD;
    }
    NamedSharedMemory again;
    ASSERT_TRUE(again.Open(name, sizeof(Layout), MarkWith(2), ec)) << ec.message();
    EXPECT_TRUE(again.Created());
    EXPECT_EQ(again.As<Layout>()->words[0], 2u);
    EXPECT_EQ(again.As<Layout>()->words[3], 0u);
}

// The size belongs to the area while somebody uses it: 200 bytes asked of a 100-byte area is an
// error, and the second object stays closed.
TEST(NamedSharedMemory, RefusesAnotherSizeWhileInUse) {
    TestObjectName name;
    std::error_code ec;
    NamedSharedMemory area;
    ASSERT_TRUE(area.Open(name, 100, {}, ec));
    NamedSharedMemory other;
    EXPECT_FALSE(other.Open(name, 200, {}, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_FALSE(other.IsOpen());
}

TEST(NamedSharedMemory, FailedInitialiserLeavesTheAreaForTheNextOpenToStart) {
    TestObjectName name;
    std::error_code ec;
    NamedSharedMemory area;
    // An initializer that returns false makes the open fail and leaves the object closed. The same
    // object can then open the name again and counts as the creator.
    EXPECT_FALSE(area.Open(name, sizeof(Layout), [](void*, std::size_t) { return false; }, ec));
    EXPECT_FALSE(area.IsOpen());
    ASSERT_TRUE(area.Open(name, sizeof(Layout), MarkWith(3), ec)) << ec.message();
    EXPECT_TRUE(area.Created());
    EXPECT_EQ(area.As<Layout>()->words[0], 3u);
}

TEST(NamedSharedMemory, RefusesBadNamesAndSizes) {
    std::error_code ec;
    NamedSharedMemory area;
    EXPECT_FALSE(area.Open("", 16, {}, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    TestObjectName name;
    EXPECT_FALSE(area.Open(name, 0, {}, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
}

// Moving hands the mapping over: the source reports closed, and the content stays readable through
// the new object.
TEST(NamedSharedMemory, MovedAreaStaysMapped) {
    TestObjectName name;
    std::error_code ec;
    NamedSharedMemory area;
    ASSERT_TRUE(area.Open(name, sizeof(Layout), MarkWith(4), ec));
    NamedSharedMemory moved(std::move(area));
    EXPECT_FALSE(area.IsOpen());
    ASSERT_TRUE(moved.IsOpen());
    EXPECT_EQ(moved.As<Layout>()->words[0], 4u);
}

}  // namespace

namespace {

// In a child with a mount namespace of its own: the user's folder on a file system of 64 KiB.
// 77 when no such namespace can be made here.
int OnAFullFileSystem(const std::function<int()>& body) {
    // The folder is looked up in the parent, since its path is needed as the mount point.
    const std::string folder = FindAccountPrivateFolder("kelmora-ipc").path;
    if (folder.empty()) {
        return 77;
    }
    ChildProcess child([&] {
        // The order matters. The new namespace comes first, then all mounts in it are made private
        // so that nothing spreads back to the system, and only then is the tmpfs laid over the
        // folder.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
            return 77;
        }
        // Drops the folder remembered from before the mount, so that the body looks it up again.
        ForgetPrivateUserFolders();
        return body();
    });
    return child.Wait();
}

}  // namespace

// An area larger than the space left is refused when it is made, instead of the first write
// to one of its pages ending the program.
TEST(NamedSharedMemory, AreaWithoutTheSpaceForItIsAnErrorWhenItIsMade) {
    const int status = OnAFullFileSystem([] {
        TestObjectName name;
        constexpr std::size_t kSize = 1 << 20;
        std::error_code ec;
        NamedSharedMemory area;
        // The 1 MiB asked for is 16 times the 64 KiB of the file system. Should the open succeed
        // all the same, writing every page brings the missing space to light in the child and not
        // in the test program.
        if (area.Open(name, kSize, nullptr, ec)) {
            std::memset(area.Data(), 1, kSize);
            return 1;
        }
        return ec == std::errc::no_space_on_device ? 0 : 2;
    });
    if (status == 77) {
        GTEST_SKIP() << "no mount namespace of the test's own can be made here";
    }
    EXPECT_EQ(status, 0);
}
