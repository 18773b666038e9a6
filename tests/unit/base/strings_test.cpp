/*
 * Checks the text helpers for comparing and searching without regard to case, printf-style
 * formatting and trimming.
 */
#include <gtest/gtest.h>

#include "base/strings.h"

namespace {

TEST(Strings, CaseInsensitiveComparison) {
    EXPECT_TRUE(EqualsNoCase("Unknown", "UNKNOWN"));
    EXPECT_FALSE(EqualsNoCase("Unknown", "Unknow"));
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    EXPECT_EQ(CompareNoCase("abc", "ABC"), 0);
    EXPECT_GT(CompareNoCase("abcd", "ABC"), 0);
    // The seven characters of \"entity \" and four of \"Foo \" put the match at 11.
    EXPECT_EQ(FindNoCase("entity Foo IS", "is"), 11u);
    EXPECT_EQ(FindNoCase("ab", "abc"), std::string_view::npos);
}

TEST(Strings, FormatsPrintfStyleTexts) {
    EXPECT_EQ(Format("QUOR ERROR %lxH", 0x8c01L), "QUOR ERROR 8c01H");
    EXPECT_EQ(Format("%08X", 0x1234ABu), "001234AB");
    EXPECT_EQ(Format("%s Can't open the file.", "/x.cbs"), "/x.cbs Can't open the file.");
    // A long result must come back whole, not cut to some buffer size.
    EXPECT_EQ(Format("%s", std::string(1000, 'z').c_str()).size(), 1000u);
}

// Inner blanks stay, and a text of blanks only becomes empty.
TEST(Strings, Trim) {
    EXPECT_EQ(Trim(" \tab c\t "), "ab c");
    EXPECT_EQ(Trim("   "), "");
}

}  // namespace
