/*
 * Checks that texts are found by number in the language set last, and that an unknown number gives
 * an empty text.
 */
#include <gtest/gtest.h>

#include "base/string_table.h"

namespace {

TEST(StringTable, LooksUpByIdInTheChosenLanguage) {
    SetLanguage(Language::English);
    EXPECT_EQ(LoadString(2008), "%s Can't open the file.");
    EXPECT_EQ(FormatString(2025, "a.cbs"), "a.cbs Can't write the file.");
    EXPECT_EQ(LoadString(-12345), "");
    SetLanguage(Language::Japanese);
    EXPECT_NE(LoadString(2008), "%s Can't open the file.");
    EXPECT_FALSE(LoadString(2008).empty());
    // The language outlasts the test, so put it back.
    SetLanguage(Language::English);
}

}  // namespace
