/*
 * Checks how a system name becomes a POSIX object name: a prefix for the effective user, then the
 * name with bytes outside a small kept set written as percent codes. A table pins single
 * encodings, and plain tests cover names that must not collide and the length limit, where an
 * empty result means refusal.
 */
#include "base/ipc/ipc_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

std::string Prefix() { return "/kelmora." + std::to_string(geteuid()) + "."; }

struct NameCase {
    // Also becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* label;
    std::string systemName;
    std::string encoded;  // after the per-user prefix
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }
};

class IpcNameEncoding : public ::testing::TestWithParam<NameCase> {};

TEST_P(IpcNameEncoding, MapsToOnePosixComponent) {
    const NameCase& c = GetParam();
    EXPECT_EQ(IpcName(c.systemName), Prefix() + c.encoded);
}

// Encoding the percent sign itself keeps the mapping one-to-one: "a%20b" becomes "a%2520b", while
// "a b" becomes "a%20b". The literal with the non-ASCII bytes is split because the hex escape
// would otherwise take in the following c.
INSTANTIATE_TEST_SUITE_P(
    Names, IpcNameEncoding,
    ::testing::Values(
        NameCase{"Plain", "Quordll_Quor_SharedInfo", "Quordll_Quor_SharedInfo"},
        NameCase{"Spaces", "Sentrel QUOR Cancel Thread Semaphore",
                 "Sentrel%20QUOR%20Cancel%20Thread%20Semaphore"},
        NameCase{"SlashCannotAddAComponent", "Quordll_Quorbrdg_Mutex_../x/y",
                 "Quordll_Quorbrdg_Mutex_..%2Fx%2Fy"},
        NameCase{"PercentItselfEncoded", "a%20b", "a%2520b"},
        NameCase{"NonAsciiBytes", "br\xC3\xBC" "cke", "br%C3%BCcke"},
        NameCase{"KeptPunctuation", "a.b-c_d", "a.b-c_d"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(IpcName, DistinctNamesStayDistinct) {
    EXPECT_NE(IpcName("a b"), IpcName("a_b"));
    EXPECT_NE(IpcName("a b"), IpcName("a%20b"));
    EXPECT_NE(IpcName("a/b"), IpcName("a%2Fb"));
}

TEST(IpcName, RefusesEmptyAndOverlongNames) {
    EXPECT_EQ(IpcName(""), "");
    const std::size_t room = kMaxIpcNameLength - Prefix().size();
    EXPECT_EQ(IpcName(std::string(room, 'x')).size(), kMaxIpcNameLength);
    // The limit includes the prefix and applies to the encoded form. With room for 240 bytes, 81
    // spaces are refused, as they encode to 243.
    EXPECT_EQ(IpcName(std::string(room + 1, 'x')), "");
    // Encoding triples a byte: a name short in bytes can still be too long.
    EXPECT_EQ(IpcName(std::string(room / 3 + 1, ' ')), "");
}

}  // namespace
