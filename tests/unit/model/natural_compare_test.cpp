/*
 * Pins down a name order in which digit runs compare by numeric value and the text between them by
 * character. Compare is used as a less-than predicate, first on chosen pairs, then as the ordering
 * of a std::set and over the triples of a name list, because sorted containers and std::sort rely
 * on a strict weak order. Split is checked for the runs it cuts a text into, and NaturalLess for
 * sorting shared CPort pointers by port name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "model/natural_compare.h"
#include "model/port.h"

namespace {

using NaturalCompare::Compare;

TEST(NaturalCompare, OrdersDigitRunsByValue) {
    struct Case {
        const char* a;
        const char* b;
    };
    // a sorts strictly before b.
    const Case cases[] = {
        {"TDI2", "TDI10"},
        {"TCK", "TDI2"},
        {"A1", "A1B"},
        {"A", "A1"},
        {"P9", "P10"},
        {"B", "a"},
        {"D2X", "D10A"},
        {"12", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_TRUE(Compare(c.a, c.b));
        // The reverse must be false as well, or a predicate that returns true for any pair would
        // pass.
        EXPECT_FALSE(Compare(c.b, c.a));
    }
    EXPECT_FALSE(Compare("TDO", "TDO"));
    EXPECT_FALSE(Compare("", ""));
    EXPECT_TRUE(Compare("", "A"));
}

TEST(NaturalCompare, DigitRunsOfAnyLengthCompareWithoutOverflow) {
    EXPECT_TRUE(Compare("99999999999999999999", "100000000000000000000"));
    EXPECT_TRUE(Compare("X123456789012345678901234", "X123456789012345678901235"));
    EXPECT_FALSE(Compare("X123456789012345678901235", "X123456789012345678901234"));
    // The left number is the largest unsigned 64-bit value, so arithmetic that wrapped would turn
    // the right one into 0 and reverse the order.
    EXPECT_TRUE(Compare("P18446744073709551615", "P18446744073709551616"));
    // Length is no shortcut until leading zeros are skipped: the long run still has the value 10.
    EXPECT_TRUE(Compare("P9", "P0000000000000000000000000010"));
}

TEST(NaturalCompare, LeadingZerosKeepNamesDistinct) {
    EXPECT_NE(Compare("P01", "P1"), Compare("P1", "P01"));
    EXPECT_TRUE(Compare("P01", "P1"));
    EXPECT_EQ(NaturalCompare::Compare3("P01", "P1"), -1);
    // A later run still decides before the leading zeros do.
    EXPECT_TRUE(Compare("1a", "01b"));
    EXPECT_TRUE(Compare("01a", "1b"));
    // A set drops a name it finds equivalent to one it holds, so four entries prove that P1, P01
    // and P001 stay distinct.
    const std::set<std::string, decltype(&Compare)> names({"P1", "P01", "P001", "P2"}, &Compare);
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (std::vector<std::string>{"P001", "P01", "P1", "P2"}));
}

TEST(NaturalCompare, IsAStrictWeakOrder) {
    const std::vector<std::string> names{
        "", "0", "00", "1", "01", "1a", "01b", "1b", "a", "A", "a1", "a01", "a1b", "a10",
        "a2", "b", "-", "-1", "~", "TDI2", "TDI10", "TDI010", "99999999999999999999999",
        "Z9", "Z09a", "Z9a"};
    for (const auto& a : names) {
        EXPECT_FALSE(Compare(a, a)) << a;
        for (const auto& b : names) {
            if (Compare(a, b)) {
                EXPECT_FALSE(Compare(b, a)) << a << " " << b;
            }
            // This asks for more than a strict weak order: two different names are never
            // equivalent.
            if (a != b) {
                EXPECT_TRUE(Compare(a, b) || Compare(b, a)) << a << " " << b;
            }
            for (const auto& c : names) {
                if (Compare(a, b) && Compare(b, c)) {
                    EXPECT_TRUE(Compare(a, c)) << a << " " << b << " " << c;
                }
            }
        }
    }
}

TEST(NaturalCompare, SplitsIntoDigitAndOtherRuns) {
    // The old entry shows that Split replaces the vector's content instead of appending to it.
    std::vector<std::string> runs{"stale"};
    NaturalCompare::Split("TDI10x007", runs);
    EXPECT_EQ(runs, (std::vector<std::string>{"TDI", "10", "x", "007"}));
    NaturalCompare::Split("", runs);
    EXPECT_TRUE(runs.empty());
}

TEST(NaturalCompare, PortsSortByShownName) {
    std::vector<std::shared_ptr<CPort>> ports;
    for (const char* name : {"TDI10", "TDI2", "TCK"}) {
        ports.push_back(std::make_shared<CPort>());
        ports.back()->SetPortName(name);
    }
    std::sort(ports.begin(), ports.end(), NaturalLess);
    EXPECT_EQ(ports[0]->GetPortName(), "TCK");
    EXPECT_EQ(ports[1]->GetPortName(), "TDI2");
    EXPECT_EQ(ports[2]->GetPortName(), "TDI10");
}

}  // namespace
