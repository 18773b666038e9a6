#include "base/ipc/shared_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ipc_test_support.h"

namespace {

struct Layout {
    std::uint32_t words[16];
};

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
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first.Data()) % 64, 0u);
    first.As<Layout>()->words[1] = 42;

    NamedSharedMemory second;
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
        area.As<Layout>()->words[3] = 0xDEAD;
    }
    NamedSharedMemory again;
    ASSERT_TRUE(again.Open(name, sizeof(Layout), MarkWith(2), ec)) << ec.message();
    EXPECT_TRUE(again.Created());
    EXPECT_EQ(again.As<Layout>()->words[0], 2u);
    EXPECT_EQ(again.As<Layout>()->words[3], 0u);
}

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
