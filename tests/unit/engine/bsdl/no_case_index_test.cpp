/*
 * Checks a string index that ignores letter case by filling it with names and looking them up in
 * other spellings. The values are insertion positions, so a lookup shows which of two equal names
 * was kept. Growth past the announced size and a search without any Reset are covered too.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "engine/bsdl/no_case_index.h"

namespace {

struct LookupCase {
    const char* key;
    int expected;  // -1: absent
};

TEST(NoCaseIndex, FindsWithoutRegardToCaseAndKeepsTheFirstValue) {
    // "tdi" equals "TDI" without case, so its insertion must be refused and value 0 kept. '@'
    // (0x40) and '`' (0x60) differ in just the bit that separates 'A' from 'a', so blind folding
    // of that bit would merge the last two names.
    const std::vector<std::string> names = {"TDI", "tdi", "IO(1)", "", "Io(10)", "A@", "a`"};
    NoCaseIndex<int> index;
    index.Reset(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(index.TryEmplace(names[i], static_cast<int>(i)).second, names[i] != "tdi");
    const LookupCase cases[] = {
        {"TDI", 0}, {"Tdi", 0}, {"io(1)", 2}, {"", 3},    {"IO(10)", 4},
        {"a@", 5},  {"A`", 6},  {"IO(", -1},  {"TD", -1}, {"IO(100)", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const int* value = index.Find(c.key);
        if (c.expected < 0) {
            EXPECT_EQ(value, nullptr);
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, c.expected);
        }
    }
}

TEST(NoCaseIndex, GrowsPastTheCountItWasResetFor) {
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) names.push_back("PORT_NAME_" + std::to_string(i));
    NoCaseIndex<int> index;
    index.Reset(3);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(index.TryEmplace(names[i], static_cast<int>(i)).second);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string upper = names[i];
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const int* value = index.Find(upper);
        ASSERT_NE(value, nullptr) << upper;
        EXPECT_EQ(*value, static_cast<int>(i));
    }
    EXPECT_EQ(index.Find("PORT_NAME_1000"), nullptr);
}

TEST(NoCaseIndex, EmptyIndexFindsNothing) {
    const NoCaseIndex<int> index;
    EXPECT_EQ(index.Find("TDI"), nullptr);
}

}  // namespace
